// The area editor as a window on a private X server, driven through XTEST: a held corner drag
// follows Shift at once, without the pointer moving. Qt picks its platform once per process and
// the other tests of this binary run offscreen, so the scenario runs in a child process of this
// same binary.

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>

#include "app/model/app_model.h"
#include "app/ui/picker/area_editor.h"
#include "tests/app/model/scratch_model.h"
#include "tests/support/app_process.h"
#include "tests/support/display_server.h"
#include "tests/support/qt_x_server.h"
#include "tests/support/x_application.h"

namespace orvane {
namespace {

constexpr const char* kChildVariable = "ORVANE_AREA_EDITOR_X_CHILD";

TEST(AreaEditorOnX, ShiftFreesAndLocksAHeldCornerDrag) {
    if (std::getenv(kChildVariable)) GTEST_SKIP() << "the scenario itself runs in the child";
    testing::XvfbServer x(1920, 1080);
    ASSERT_TRUE(x.ok()) << x.error();
    const auto [status, output] =
        testing::runTestChild("AreaEditorOnXChild.ShiftDuringADrag", kChildVariable);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

template <class F>
bool until(F done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        testing::settle();
    }
    return true;
}

double ratioOf(const Rect& r) { return r.width() / r.height(); }

TEST(AreaEditorOnXChild, ShiftDuringADrag) {
    if (!std::getenv(kChildVariable)) GTEST_SKIP() << "started by AreaEditorOnX";
    testing::xApplication();
    testing::QtXServer input;
    ASSERT_TRUE(input.ok());

    QTemporaryDir folder;
    const auto model = testing::scratchModel(folder);
    RecordSettings s = model->recordSettings();
    s.setFrame(RecordSettings::Frame::vertical);
    s.area = Rect(0.4, 0.2, 0.2, 0.5);
    model->setRecordSettings(s);
    int reports = 0;
    AreaEditor editor(*model, {1920, 1080}, 1, [&](std::optional<Rect>) { ++reports; });
    editor.setWindowFlags(Qt::FramelessWindowHint);
    editor.setGeometry(0, 0, 1920, 1080);
    editor.show();
    testing::settle();

    const Rect area = editor.shownRect();
    const QPointF corner(area.maxX() - 1, area.maxY() - 1);
    input.moveTo(corner);
    testing::settle();
    EXPECT_EQ(editor.cursor().shape(), Qt::SizeFDiagCursor);
    input.button(true);
    for (int i = 1; i <= 4; ++i) {
        input.moveTo(corner + QPointF(-25 * i, -50 * i));
        testing::settle();
    }
    ASSERT_TRUE(until([&] { return editor.edit().moving() && editor.edit().moving()->height() < 500; }));
    EXPECT_NEAR(ratioOf(*editor.edit().moving()), 0.5625, 1e-9);

    // Shift alone, the pointer still: the drag runs again free.
    ASSERT_TRUE(input.key(0xffe1, true));  // Shift_L
    ASSERT_TRUE(until([&] { return editor.edit().shape() == RecordSettings::Frame::free; }));
    EXPECT_NEAR(ratioOf(*editor.edit().moving()), 204.0 / 340, 1e-9);
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const QString out = QStringLiteral(ORVANE_BINARY_DIR) + QStringLiteral("/test-output");
    QDir().mkpath(out);
    EXPECT_TRUE(screen.save(out + QStringLiteral("/area-editor-x11.png")));

    ASSERT_TRUE(input.key(0xffe1, false));
    ASSERT_TRUE(until([&] { return !editor.edit().shape(); }));
    EXPECT_NEAR(ratioOf(*editor.edit().moving()), 0.5625, 1e-9);

    const int before = reports;
    input.button(false);
    ASSERT_TRUE(until([&] { return !editor.edit().editing(); }));
    EXPECT_EQ(reports, before + 1);  // none at the end
    EXPECT_EQ(model->recordSettings().frame, RecordSettings::Frame::vertical);
    EXPECT_NE(model->recordSettings().area, s.area);
}

}  // namespace
}  // namespace orvane
