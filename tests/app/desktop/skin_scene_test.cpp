#include "app/desktop/artwork/skin_scene.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUuid>
#include <QWidget>
#include <atomic>
#include <filesystem>
#include <fstream>

#include "app/desktop/desktop_icons.h"
#include "app/desktop/era_taskbar.h"
#include "app/desktop/pdf_first_page.h"
#include "app/desktop/wallpaper_choice.h"
#include "platform/dispatch/main_queue.h"
#include "platform/screens/screens_fake.h"
#include "tests/app/desktop/desktop_application.h"
#include "tests/support/eventually.h"
#include "tests/support/pdf_files.h"

namespace orvane {
namespace {

using Name = WindowSkin::Name;

// Scenes on a fake 1440 × 900 screen at backing scale 2, with a wallpaper that cannot load
// (an own wallpaper that was never imported), so no picture files are drawn or read.
class SkinSceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::desktopApplication();
        screen.frame = Rect(0, 0, 1440, 900);
        screen.visibleFrame = screen.frame;
        screen.scale = 2;
        screen.name = "stage";
        screens.screens = {screen};
        screens.layout.primary = Rect(0, 0, 1440, 900);
        before_ = Screens::setShared(&screens);
        SkinScene::now() = [this] { return time; };
    }
    void TearDown() override {
        SkinScene::now() = [] { return QDateTime::currentDateTime(); };
        Screens::setShared(before_);
    }

    std::unique_ptr<SkinScene> make(const WindowSkin& skin, SkinScene::Parts parts = {},
                                    Rect region = Rect(0, 0, 1440, 900)) {
        parts.icons = false;  // the icon grid is not what these tests look at
        return std::make_unique<SkinScene>(skin, screen, region, missing, parts);
    }

    ScreenInfo screen;
    FakeScreens screens;
    QDateTime time = QDateTime(QDate(2026, 12, 14), QTime(9, 5, 10));
    const WallpaperChoice missing = WallpaperChoice::own(QUuid::createUuid());

private:
    Screens* before_ = nullptr;
};

TEST_F(SkinSceneTest, TaskbarAndClockSitAtTheBottomOfTheRegionOnTheFrontPanel) {
    // A square take frame in the middle of the screen, 900 points a side.
    const auto scene = make(WindowSkin::twoThousandOne(), {}, Rect(270, 0, 900, 900));
    const SkinScene::Layers& l = scene->layers();
    EXPECT_EQ(scene->wallpaperFrame(), Rect(270, 0, 900, 900));
    EXPECT_EQ(l.wallpaper->frame(), Rect(270, 0, 900, 900));
    // The front panel is moved over the bar; the bar and clock fill it from its left.
    EXPECT_EQ(l.taskbar->frame(), Rect(0, 0, 900, 30));
    EXPECT_EQ(l.clock->frame(), Rect(900 - 110, 0, 110, 30));
    const std::vector<QWidget*> panels = scene->panels();
    ASSERT_EQ(panels.size(), 2u);
    EXPECT_EQ(panels[0]->geometry(), QRect(0, 0, 1440, 900));
    EXPECT_EQ(panels[1]->geometry(), QRect(270, 870, 900, 30));
    // The bar is drawn at the screen's scale for a vector era.
    EXPECT_EQ(l.taskbar->contents().size(), QSize(1800, 60));

    // A region of a screen's top-left part is at the top in layer space (y up).
    const auto top = make(WindowSkin::glass(), {}, Rect(0, 0, 720, 450));
    EXPECT_EQ(top->wallpaperFrame(), Rect(0, 450, 720, 450));
    EXPECT_EQ(top->panels()[1]->geometry(), QRect(0, 410, 720, 40));
}

TEST_F(SkinSceneTest, PixelEraDrawsHardPixelsAtScaleOneButTheWallpaperSmoothly) {
    const auto scene = make(WindowSkin::ninetyEight());
    const SkinScene::Layers& l = scene->layers();
    EXPECT_EQ(scene->scale(), 1);
    EXPECT_EQ(scene->screenScale(), 2);
    EXPECT_EQ(l.taskbar->contents().size(), QSize(1440, 28));
    EXPECT_EQ(l.taskbar->magnificationFilter(), ContentsFilter::nearest);
    EXPECT_EQ(l.clock->magnificationFilter(), ContentsFilter::nearest);
    EXPECT_EQ(l.icons->magnificationFilter(), ContentsFilter::nearest);
    EXPECT_EQ(l.wallpaper->magnificationFilter(), ContentsFilter::linear);
    EXPECT_EQ(l.wallpaper->contentsScale(), 2);
    EXPECT_EQ(l.wallpaper->contentsGravity(), ContentsGravity::resizeAspectFill);
}

TEST_F(SkinSceneTest, WallpaperThatCannotLoadFallsBackByEra) {
    const auto office = make(WindowSkin::ninetyEight());
    EXPECT_TRUE(office->layers().wallpaper->contents().isNull());
    EXPECT_EQ(office->wallpaperColor(), QColor(0, 128, 128));
    const QImage plain = office->wallpaperImage();
    EXPECT_EQ(plain.size(), QSize(4, 4));
    EXPECT_EQ(plain.pixel(1, 1), QColor(0, 128, 128).rgb());

    // The drawn stand-ins, at half the region's size: a blue sky over green hills, dark water.
    const QImage hills = make(WindowSkin::twoThousandOne())->wallpaperImage();
    ASSERT_EQ(hills.size(), QSize(720, 450));
    const QColor sky = hills.pixelColor(360, 5), grass = hills.pixelColor(360, 440);
    EXPECT_GT(sky.blue(), sky.green());
    EXPECT_GT(grass.green(), grass.blue() + 40);
    const QImage aero = make(WindowSkin::glass())->wallpaperImage();
    ASSERT_EQ(aero.size(), QSize(720, 450));
    const QColor water = aero.pixelColor(5, 5);
    EXPECT_LT(water.lightness(), 80);
    EXPECT_GT(water.blue(), water.red());
}

// An own wallpaper and a folder of icons are the user's files, of any size: a worker reads them
// while the scene shows its stand-in, and they come in through the main queue.
TEST_F(SkinSceneTest, OwnWallpaperAndIconsAreReadAwayFromTheMainThread) {
    QTemporaryDir icons;
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(icons.path() + "/red.png"));
    DesktopIcons::setFolder(std::filesystem::path(icons.path().toStdString()));
    const SkinScene::Pictures before = SkinScene::pictures();
    std::atomic<bool> readOnMain = true;
    QImage magenta(40, 25, QImage::Format_RGB32);
    magenta.fill(Qt::magenta);
    SkinScene::pictures() = [&](const WallpaperChoice&, QSizeF, double) {
        readOnMain = MainQueue::isMainThread();
        return std::optional<QImage>(magenta);
    };
    const auto restore = qScopeGuard([&] {
        SkinScene::pictures() = before;
        DesktopIcons::setFolder(std::nullopt);
    });

    SkinScene::Parts parts;
    parts.icons = true;
    const auto scene =
        std::make_unique<SkinScene>(WindowSkin::ninetyEight(), screen, Rect(0, 0, 1440, 900), missing, parts);
    EXPECT_TRUE(scene->layers().wallpaper->contents().isNull());
    EXPECT_TRUE(scene->layers().icons->sublayers().empty());
    EXPECT_TRUE(testing::eventually([&] {
        QCoreApplication::processEvents();
        return !scene->layers().icons->sublayers().empty();
    }));
    EXPECT_FALSE(readOnMain);
    EXPECT_EQ(scene->wallpaperImage().pixel(2, 2), QColor(Qt::magenta).rgb());
}

// A folder chosen while a read without icons is under way is read on a worker too: the main
// thread, which places that read's result, never draws the folder's documents itself.
TEST_F(SkinSceneTest, FolderChosenDuringAReadIsNotReadOnTheMainThread) {
    namespace fs = std::filesystem;
    QTemporaryDir dir;
    const fs::path folder = fs::path(dir.path().toStdString()) / "icons", marks = dir.path().toStdString();
    fs::create_directories(folder);
    testing::writeBytes(folder / "letter.pdf", testing::plainPdf(Qt::white));
    QImage page(20, 10, QImage::Format_RGB32);
    page.fill(Qt::white);
    ASSERT_TRUE(page.save(QString::fromStdString((marks / "page.png").string())));
    // The helper answers only once the main thread, free to run this test's loop, says so.
    const fs::path helper = marks / "helper";
    std::ofstream(helper) << "#!/bin/sh\ncd '" << marks.string()
                          << "'\ntouch started\ni=0\nwhile [ ! -e go ] && [ $i -lt 3000 ]; do sleep 0.01; "
                             "i=$((i+1)); done\n[ -e go ] || exit 1\ntouch answered\ncat page.png\n";
    fs::permissions(helper, fs::perms::owner_all);
    PdfFirstPage::drawWith(PdfFirstPage::Drawer{helper, {.wallSeconds = 20}});

    const SkinScene::Pictures before = SkinScene::pictures();
    std::atomic<bool> release = false;
    SkinScene::pictures() = [&](const WallpaperChoice&, QSizeF, double) {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return std::optional<QImage>();
    };
    const auto restore = qScopeGuard([&] {
        release = true;
        SkinScene::pictures() = before;
        DesktopIcons::setFolder(std::nullopt);
        PdfFirstPage::drawWith(std::nullopt);
    });

    SkinScene::Parts parts;
    parts.icons = true;
    DesktopIcons::setFolder(std::nullopt);
    const auto scene =
        std::make_unique<SkinScene>(WindowSkin::ninetyEight(), screen, Rect(0, 0, 1440, 900), missing, parts);
    DesktopIcons::setFolder(folder);
    release = true;
    EXPECT_TRUE(testing::eventually(
        [&] {
            QCoreApplication::processEvents();
            if (fs::exists(marks / "started") && !fs::exists(marks / "go")) std::ofstream(marks / "go");
            return fs::exists(marks / "answered");
        },
        std::chrono::seconds(60)));
}

TEST_F(SkinSceneTest, BackdropReplacesTheWallpaperAndTheTaskbarCanStayAway) {
    QImage picture(8, 8, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::yellow);
    SkinScene::Parts parts;
    parts.taskbar = false;
    parts.backdrop = SkinScene::Backdrop{QColor(0, 177, 64), picture};
    const auto scene = make(WindowSkin::glass(), parts);
    EXPECT_EQ(scene->rootColor(), QColor(0, 177, 64));
    EXPECT_EQ(scene->wallpaperImage().pixel(2, 2), QColor(Qt::yellow).rgb());
    ASSERT_EQ(scene->panels().size(), 1u);
    scene->show();
    EXPECT_TRUE(scene->panels()[0]->isVisible());
    EXPECT_FALSE(scene->layers().frontRoot->sublayers().empty());
    scene->hide();
    EXPECT_FALSE(scene->panels()[0]->isVisible());
}

TEST_F(SkinSceneTest, ShownPanelsGoToTheirLevelsAndTheClockRedrawsOnlyForANewMinute) {
    std::vector<std::pair<QWidget*, int>> shown;
    std::vector<QWidget*> hidden;
    SkinScene::stacking() =
        SkinScene::Stacking{.show = [&](QWidget* w, int level) { shown.emplace_back(w, level); },
                            .hide = [&](QWidget* w) { hidden.push_back(w); },
                            .compositing = {},
                            .cut = {}};
    {
        const auto scene = make(WindowSkin::ninetyEight());
        scene->show();
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[0], std::make_pair(scene->panels()[0], 2));
        EXPECT_EQ(shown[1], std::make_pair(scene->panels()[1], 5));
        EXPECT_EQ(scene->shownTime(), "09:05");
        EXPECT_EQ(scene->clockDraws(), 1);
        time = time.addSecs(20);
        scene->updateClock();
        EXPECT_EQ(scene->clockDraws(), 1) << "same minute";
        time = time.addSecs(40);
        scene->updateClock();
        EXPECT_EQ(scene->shownTime(), "09:06");
        EXPECT_EQ(scene->clockDraws(), 2);
        // The office clock's last pixel column ends 10 points from the bar's right end.
        const QImage clock = scene->layers().clock->contents();
        int right = -1;
        for (int x = 0; x < clock.width(); ++x)
            for (int y = 0; y < clock.height(); ++y)
                if (clock.pixel(x, y) == 0xFF000000u) right = std::max(right, x);
        EXPECT_EQ(right, 89);
    }
    EXPECT_EQ(hidden.size(), 2u) << "a scene that goes takes its panels off the screen";
    SkinScene::stacking() = {};
}

}  // namespace
}  // namespace orvane
