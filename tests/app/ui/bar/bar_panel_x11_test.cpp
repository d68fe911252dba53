// The bar's panel on a private X server, bare and under a window manager. Qt picks its
// platform once per process and the other tests of this binary run offscreen, so the scenario
// runs in a child process of this same binary.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QDir>
#include <QMouseEvent>
#include <QScreen>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>
#include <thread>

#include "app/model/app_model.h"
#include "app/model/app_screen.h"
#include "app/model/model_config.h"
#include "app/stage/window_level.h"
#include "app/ui/bar/bar_panel.h"
#include "app/ui/control_bar_actions.h"
#include "app/ui/kit/glass.h"
#include "platform/defaults/in_memory_defaults.h"
#include "platform/log/log.h"
#include "tests/app/model/scratch_model.h"
#include "tests/support/app_process.h"
#include "tests/support/display_server.h"
#include "tests/support/eventually.h"
#include "tests/support/qt_x_server.h"
#include "tests/support/x_application.h"

extern char** environ;

namespace orvane {
namespace {

constexpr const char* kBarChildVariable = "ORVANE_BAR_X_CHILD";

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(BarPanelX, ClicksPassTheMarginsAndADragIsRememberedWithAndWithoutAWindowManager) {
    if (std::getenv(kBarChildVariable)) GTEST_SKIP() << "the scenario itself runs in the child";
    testing::XvfbServer x(1280, 720);
    ASSERT_TRUE(x.ok()) << x.error();
    const auto run = [](const char* where, bool compositing = false) {
        const auto [status, output] = testing::runTestChild("BarPanelXChild.Scenario", kBarChildVariable);
        EXPECT_EQ(status, 0) << where << "\n" << output;
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << where << "\n" << output;
        // Without a compositing manager the panel is cut to its plate, said once.
        EXPECT_EQ(count(output, "glass: no compositing manager"), compositing ? 0u : 1u) << where << "\n"
                                                                                         << output;
        EXPECT_NE(output.find("bar: home, low in the middle of "), std::string::npos) << where << "\n"
                                                                                      << output;
    };
    ::unsetenv("ORVANE_BAR_X_WM");
    run("bare");
    testing::WindowManagerProcess openbox;
    ASSERT_TRUE(openbox.ok()) << openbox.error();
    ::setenv("ORVANE_BAR_X_WM", "openbox", 1);
    run("openbox");
    // With a compositing manager too, where one is installed.
    pid_t compositor = -1;
    char name[] = "xcompmgr";
    char* argv[] = {name, nullptr};
    if (posix_spawnp(&compositor, name, nullptr, nullptr, argv, environ) == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ::setenv("ORVANE_BAR_X_WM", "openbox_xcompmgr", 1);
        run("openbox and xcompmgr", true);
        ::kill(compositor, SIGTERM);
        ::waitpid(compositor, nullptr, 0);
    }
    ::unsetenv("ORVANE_BAR_X_WM");
}

using Ground = testing::ClickGround;

TEST(BarPanelXChild, Scenario) {
    if (!std::getenv(kBarChildVariable)) GTEST_SKIP() << "started by BarPanelX";
    testing::xApplication();
    Log::enable();
    testing::QtXServer x;
    ASSERT_TRUE(x.ok());
    ModelConfig::install({});
    auto defaults = std::make_shared<InMemoryDefaults>();
    UserDefaults::setStandard(defaults);
    QTemporaryDir folder;
    const auto scratch = testing::scratchModel(folder, defaults);
    AppModel& model = *scratch;

    Ground ground;
    ground.setGeometry(0, 0, 1280, 720);
    WindowStacking::showAtLevel(&ground, WindowLevel{2});

    // What the layout will be: the bar's plate 600 by 48 at the top centre of the panel.
    auto bar = std::make_unique<ControlBar>(model, ControlBar::Actions{});
    auto* hosting = new QWidget;
    auto* plate = new BarGlass(bar->state().size().radius, false, hosting);
    plate->setGeometry(24, 16, 600, 48);
    bar->setContent(hosting, [](int, bool) { return 600.0; });
    bar->state().setBarFrame(QRectF(24, 16, 600, 48));
    bar->show();
    QWidget& panel = *bar->panel();
    ASSERT_TRUE(testing::eventually(
        [&] {
            testing::settle();
            return panel.isVisible() && x.origin(panel) == QPoint(640 - 324, 720 - 40 - 112);
        },
        std::chrono::seconds(20)))
        << x.origin(panel).x() << "," << x.origin(panel).y();

    // Only the bar takes clicks; without a compositing manager the window is also cut to it,
    // with one its margins stay (translucent) and only the input shape lets clicks through.
    EXPECT_EQ(x.shape(panel, XCB_SHAPE_SK_INPUT), std::vector<QRect>{QRect(23, 15, 602, 50)});
    QRect bounding;
    for (const QRect& r : x.shape(panel, XCB_SHAPE_SK_BOUNDING)) bounding = bounding.united(r);
    EXPECT_EQ(bounding, WindowStacking::compositing() ? QRect(0, 0, 648, 112) : QRect(24, 16, 600, 48));

    const QPoint at = x.origin(panel);
    const QString out = QStringLiteral(ORVANE_BINARY_DIR) + QStringLiteral("/test-output");
    QDir().mkpath(out);
    const char* wm = std::getenv("ORVANE_BAR_X_WM");
    const QString name = out + QStringLiteral("/bar_panel_x11_") + QString::fromUtf8(wm ? wm : "bare");
    QGuiApplication::primaryScreen()->grabWindow(0).save(name + QStringLiteral(".png"));

    // A click in the panel's transparent margin lands on the window below.
    x.moveTo(at + QPoint(8, 100));
    x.button(true);
    x.button(false);
    EXPECT_TRUE(testing::eventually(
        [&] {
            testing::settle();
            return ground.presses == 1;
        },
        std::chrono::seconds(10)));
    // A drag of the plate moves the bar, and the place is stored once the button is up.
    x.moveTo(at + QPoint(300, 40));
    x.button(true);
    testing::settle();
    for (int i = 1; i <= 10; ++i) {
        x.moveTo(at + QPoint(300 - 20 * i, 40 - 30 * i));
        testing::settle();
    }
    x.button(false);
    const QPoint dropped = at + QPoint(-200, -300);
    EXPECT_TRUE(testing::eventually(
        [&] {
            testing::settle();
            return x.origin(panel) == dropped && defaults->getData(ControlBar::kPlaceKey).has_value();
        },
        std::chrono::seconds(20)))
        << x.origin(panel).x() << "," << x.origin(panel).y();
    EXPECT_EQ(ground.presses, 1) << "the press on the plate stays with the bar";
    const auto data = defaults->getData(ControlBar::kPlaceKey);
    ASSERT_TRUE(data);
    const auto place = BarPlace::decode(std::string(data->begin(), data->end()));
    ASSERT_TRUE(place);
    const auto screen = AppScreen::current();
    ASSERT_TRUE(screen);
    EXPECT_EQ(place->display, AppScreen::id(*screen).value_or(""));
    EXPECT_EQ(place->dx, -200);
    EXPECT_EQ(place->dy, 72 + 300);
    QGuiApplication::primaryScreen()->grabWindow(0).save(name + QStringLiteral("_dragged.png"));
}

}  // namespace
}  // namespace orvane
