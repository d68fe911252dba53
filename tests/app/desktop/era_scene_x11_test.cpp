// The era scene's panels on a private X server. Qt picks its platform once per process and the
// other tests of this binary run offscreen, so the scenario runs in a child process of this
// same binary that talks to the Xvfb server.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QGuiApplication>
#include <QScreen>
#include <QUuid>
#include <cstdlib>

#include "app/desktop/artwork/skin_scene.h"
#include "tests/support/app_process.h"
#include "tests/support/display_server.h"
#include "tests/support/x_application.h"

namespace orvane {
namespace {

constexpr const char* kChildVariable = "ORVANE_ERA_SCENE_X_CHILD";

TEST(EraSceneOnX, TaskbarAndClockShowAtTheBottomOfTheScreen) {
    if (std::getenv(kChildVariable)) GTEST_SKIP() << "the scenario itself runs in the child";
    testing::XvfbServer x(1280, 720);
    ASSERT_TRUE(x.ok()) << x.error();
    const auto [status, output] = testing::runTestChild("EraSceneOnXChild.*", kChildVariable);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 2 tests"), std::string::npos) << output;
}

class EraSceneOnXChild : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv(kChildVariable)) GTEST_SKIP() << "runs in the child of EraSceneOnX";
        testing::xApplication();
        const auto screens = Screens::shared().list();
        ASSERT_FALSE(screens.empty());
        screen = screens.front();
        SkinScene::now() = [] { return QDateTime(QDate(2026, 12, 14), QTime(9, 5)); };
        // Nothing drawn or read from the user's folders: the era's stand-in wallpaper shows.
        SkinScene::pictures() = [](const WallpaperChoice&, QSizeF, double) {
            return std::optional<QImage>();
        };
    }

    // The whole screen, once the server has the panels' pictures.
    QImage shot() {
        testing::settle();
        return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(
            QImage::Format_RGB32);
    }

    std::unique_ptr<SkinScene> show(const WindowSkin& skin) {
        SkinScene::Parts parts;
        parts.icons = false;
        auto scene =
            std::make_unique<SkinScene>(skin, screen, Rect(0, 0, screen.frame.width(), screen.frame.height()),
                                        WallpaperChoice::own(QUuid::createUuid()), parts);
        scene->show();
        return scene;
    }

    ScreenInfo screen;
};

TEST_F(EraSceneOnXChild, OfficeBarOverTheTealDesktopWithItsClock) {
    ASSERT_EQ(screen.frame.width(), 1280);
    const auto scene = show(WindowSkin::ninetyEight());
    const QImage s = shot();
    ASSERT_EQ(s.size(), QSize(1280, 720));
    EXPECT_EQ(s.pixel(640, 300), qRgb(0, 128, 128)) << "the teal desktop";
    // The bar's 28 rows: light top edge, grey face, the start button's dark bevel at (2, 3).
    EXPECT_EQ(s.pixel(640, 720 - 28), qRgb(0xDF, 0xDF, 0xDF));
    EXPECT_EQ(s.pixel(640, 719), qRgb(0xC0, 0xC0, 0xC0));
    EXPECT_EQ(s.pixel(10, 719 - 3), qRgb(0x0A, 0x0A, 0x0A));
    // "09:05" in the clock, its last column ending 10 points from the screen's right edge
    // (right of the tray's icons, which end at x 1239).
    int right = -1, left = 1280;
    for (int y = 720 - 28; y < 720; ++y)
        for (int x = 1241; x < 1280; ++x)
            if (s.pixel(x, y) == qRgb(0, 0, 0)) {
                right = std::max(right, x);
                left = std::min(left, x);
            }
    EXPECT_EQ(right, 1280 - 11);
    EXPECT_EQ(left, 1280 - 11 - 24);
    scene->hide();
    EXPECT_NE(shot().pixel(640, 719), qRgb(0xC0, 0xC0, 0xC0)) << "hidden panels leave the screen";
}

TEST_F(EraSceneOnXChild, LunaBarOverTheDrawnHills) {
    const auto scene = show(WindowSkin::twoThousandOne());
    const QImage s = shot();
    EXPECT_EQ(s.pixel(640, 720 - 30), qRgb(0x6A, 0xA6, 0xFF)) << "the bar's light top line";
    EXPECT_EQ(s.pixel(1280 - 110, 705), qRgb(0x0A, 0x4F, 0xB5)) << "the tray's edge";
    const QColor sky = s.pixelColor(640, 10), hill = s.pixelColor(640, 650);
    EXPECT_GT(sky.blue(), sky.red() + 60);
    EXPECT_GT(hill.green(), hill.blue() + 40);
}

}  // namespace
}  // namespace orvane
