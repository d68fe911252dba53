#include <gtest/gtest.h>
#include <unistd.h>

#include <QAccessible>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/desktop/artwork/skin_scene.h"
#include "app/desktop/own_wallpapers.h"
#include "app/model/desk_style.h"
#include "app/ui/cards/style_card.h"
#include "app/ui/cards/style_pictures.h"
#include "lab_shell_fixture.h"
#include "platform/dispatch/background_pool.h"
#include "platform/paths/paths.h"
#include "tests/app/light/widget_application.h"
#include "tests/support/offscreen_gui.h"

namespace orvane {
namespace {

using ID = DeskStyle::ID;
namespace fs = std::filesystem;

// The own wallpapers of this suite live in a folder of the build, never the user's: the store's
// folder is read once per process, so every test of the suite shares it and empties it first.
// One folder a process: ctest runs the suite's tests at once, and one emptying the folder under
// another's open pictures ends that one with a bus error.
const fs::path kData = fs::path(ORVANE_BINARY_DIR) / "test-scratch" /
                       ("style-card-actions-" + std::to_string(::getpid()));

// The style card on the controller's own actions and the shared wallpaper store, worked with
// mouse, keys, its context menu and assistive tools as a user would: every change it makes goes
// through the real commands, which rebuild the card's rows from inside the click.
class StyleCardOnController : public testing::LabShellFixture {
protected:
    void SetUp() override {
        // The folders are read once per process, on first use: this suite's are in the build.
        Paths paths;
        paths.home = kData;
        paths.applicationSupport = kData / "data";
        paths.caches = kData / "cache";
        paths.config = kData / "config";
        paths.movies = kData / "movies";
        Paths::install(paths);
        LabShellFixture::SetUp();
        pictures_ = SkinScene::pictures();
        // The desk's scenes draw stand-ins: the card's commands are under test, not the artwork.
        SkinScene::pictures() = [](const WallpaperChoice&, QSizeF, double) { return std::optional<QImage>(); };
        // Never the user's own wallpapers.
        if (store().folder().string().rfind(kData.string(), 0) != 0)
            GTEST_SKIP() << "run this suite on its own: the store's folder is " << store().folder();
        empty();
        fs::create_directories(kData / "sources");
        model().setStyle(ID::office98);
        settle();
    }
    void TearDown() override {
        card.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Imports still running would outlive the application object at the process's end.
        backgroundPool().waitForDone();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
        if (store().folder().string().rfind(kData.string(), 0) == 0) empty();
        SkinScene::pictures() = pictures_;
        LabShellFixture::TearDown();
    }

    static OwnWallpapers& store() { return OwnWallpapers::shared(); }
    static void empty() {
        while (!store().items().empty()) store().remove(store().items().front().id);
    }

    void open() {
        card = std::make_unique<StyleCard>(model(), controller->barActions().style, StyleCardPreview{}, store(),
                                           UserDefaults::standard());
        card->setAttribute(Qt::WA_DontShowOnScreen);
        card->show();
        settle();
    }

    // Lets the queue, the workers and the deferred deletions run for a moment.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            queue.drain();
            testing::runEventsUntil([] { return false; }, 10);
        }
        queue.drain();
    }
    // Waits until every import has ended.
    void imported() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (store().importing() > 0 && std::chrono::steady_clock::now() < end) settle();
        settle();
        ASSERT_EQ(store().importing(), 0);
    }

    fs::path picture(int n) {
        const fs::path file = kData / "sources" / ("picture-" + std::to_string(n) + ".png");
        QImage image(320, 180, QImage::Format_RGB32);
        image.fill(QColor::fromHsv((n * 47) % 360, 200, 60 + (n * 13) % 180));
        EXPECT_TRUE(image.save(QString::fromStdString(file.string())));
        return file;
    }

    // The wallpaper the current era shows, as stored.
    std::optional<WallpaperChoice> stored() {
        const auto word = DeskStyle::named(model().style()).wallpaper(*defaults, [](std::string_view id) {
            const auto uuid = WallpaperChoice::parseId(id);
            return uuid && WallpaperChoice::own(*uuid).exists(store().folder());
        });
        return word ? WallpaperChoice::fromWord(*word) : std::nullopt;
    }

    std::vector<OwnWallpaperTile*> tiles() {
        std::vector<OwnWallpaperTile*> shown;
        for (OwnWallpaperTile* tile : card->findChildren<OwnWallpaperTile*>())
            if (tile->isVisible()) shown.push_back(tile);
        return shown;
    }
    std::vector<WallpaperSwatchButton*> swatches() {
        std::vector<WallpaperSwatchButton*> shown;
        for (WallpaperSwatchButton* swatch : card->findChildren<WallpaperSwatchButton*>())
            if (swatch->isVisible()) shown.push_back(swatch);
        return shown;
    }

    // The card shows the store's wallpapers in its order and rings the one the desk shows.
    void expectCardFollows(const std::string& step) {
        ASSERT_TRUE(card->rows().wallpaper) << step;
        std::vector<QUuid> want;
        for (const auto& item : store().items()) want.push_back(item.id);
        std::vector<QUuid> shown;
        for (OwnWallpaperTile* tile : tiles()) shown.push_back(tile->id());
        EXPECT_EQ(shown, want) << step;
        const auto current = stored();
        EXPECT_EQ(card->rows().wallpaper->current, current) << step;
        int rings = 0;
        for (OwnWallpaperTile* tile : tiles()) {
            EXPECT_EQ(tile->isOn(), current == WallpaperChoice::own(tile->id())) << step;
            rings += tile->isOn();
        }
        for (WallpaperSwatchButton* swatch : swatches()) {
            EXPECT_EQ(swatch->isOn(), current == swatch->swatch().wallpaper()) << step;
            rings += swatch->isOn();
        }
        EXPECT_EQ(rings, 1) << step;
    }

    void removeByCornerButton(OwnWallpaperTile& tile) {
        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
        QApplication::sendEvent(&tile, &enter);
        ASSERT_NE(tile.removeButton(), nullptr);
        ASSERT_TRUE(tile.removeButton()->isVisible());
        testing::click(*tile.removeButton());
    }
    void removeByDeleteKey(OwnWallpaperTile& tile) {
        QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QApplication::sendEvent(&tile, &del);
    }
    // Opens the tile's context menu as a right click does and picks "Убрать" with the keys.
    void removeByMenu(OwnWallpaperTile& tile) {
        bool picked = false;
        QTimer::singleShot(50, [&picked] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            EXPECT_EQ(menu->actions().front()->text(), QStringLiteral("Убрать"));
            menu->setActiveAction(menu->actions().front());
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(menu, &enter);
            picked = true;
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20), tile.mapToGlobal(QPoint(20, 20)));
        QApplication::sendEvent(&tile, &event);
        EXPECT_TRUE(picked) << "the menu opened";
    }
    void removeByAssistiveTool(OwnWallpaperTile& tile) {
        QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(&tile);
        ASSERT_NE(spoken, nullptr);
        ASSERT_NE(spoken->actionInterface(), nullptr);
        spoken->actionInterface()->doAction(QStringLiteral("Убрать"));
    }

    std::unique_ptr<StyleCard> card;
    SkinScene::Pictures pictures_;
    int pictures = 0;
};

TEST_F(StyleCardOnController, EveryWayOfChoosingAndRemovingAnOwnWallpaperKeepsTheCardWhole) {
    open();
    // A drop imports through the store; the new picture becomes the era's wallpaper and the
    // card rings it.
    ASSERT_TRUE(card->drop({picture(1), picture(2), picture(3)}));
    imported();
    ASSERT_EQ(store().items().size(), 3u);
    EXPECT_EQ(stored(), WallpaperChoice::own(store().items().back().id));
    expectCardFollows("after the import");

    // A click on an own tile and on a swatch: each rebuilds the row's rings from its click.
    testing::click(*tiles().front(), QPointF(30, 20));
    settle();
    EXPECT_EQ(stored(), WallpaperChoice::own(store().items().front().id));
    expectCardFollows("an own tile chosen");
    testing::click(*swatches().back(), QPointF(30, 20));
    settle();
    EXPECT_EQ(stored(), swatches().back()->swatch().wallpaper());
    expectCardFollows("a swatch chosen");
    testing::click(*tiles().back(), QPointF(30, 20));
    settle();
    expectCardFollows("the newest chosen again");

    // Four ways of removing: the corner button, Delete, the menu and the assistive action.
    removeByCornerButton(*tiles().back());
    settle();
    ASSERT_EQ(store().items().size(), 2u);
    expectCardFollows("removed by its corner button");
    removeByDeleteKey(*tiles().front());
    settle();
    ASSERT_EQ(store().items().size(), 1u);
    expectCardFollows("removed by Delete");
    ASSERT_TRUE(card->drop({picture(4)}));
    imported();
    expectCardFollows("one more imported");
    removeByMenu(*tiles().front());
    settle();
    ASSERT_EQ(store().items().size(), 1u);
    expectCardFollows("removed from its menu");
    removeByAssistiveTool(*tiles().front());
    settle();
    EXPECT_TRUE(store().items().empty());
    expectCardFollows("removed by an assistive tool");
}

// Removing the wallpaper an era shows also takes it out of every era's stored entry: the
// settings never name a picture that is gone.
TEST_F(StyleCardOnController, RemovingAnEraWallpaperDropsItFromTheSettings) {
    open();
    ASSERT_TRUE(card->drop({picture(1)}));
    imported();
    ASSERT_EQ(store().items().size(), 1u);
    const WallpaperChoice own = WallpaperChoice::own(store().items().front().id);
    ASSERT_EQ(stored(), own);
    DeskStyle::setWallpaper(own.word(), ID::glass2007, *UserDefaults::standard());
    DeskStyle::setWallpaper("2001-hill", ID::noughties, *UserDefaults::standard());

    removeByAssistiveTool(*tiles().front());
    settle();
    EXPECT_TRUE(store().items().empty());
    const auto eras = UserDefaults::standard()->getDictionary("eraWallpapers");
    ASSERT_TRUE(eras.has_value());
    EXPECT_EQ(eras->size(), 1u);
    EXPECT_TRUE(eras->contains("noughties"));
    for (const auto& [era, word] : *eras) EXPECT_NE(word.ifString(), nullptr) << era;
    EXPECT_EQ(stored(), WallpaperChoice::builtIn(BuiltInWallpaper::teal));
    expectCardFollows("the era's wallpaper removed");
}

// Quick random runs of adding, choosing, removing and switching the era, as the fault showed in
// 4 to 36 steps, one run for each seed; ORVANE_SEED picks another run, and a failing run names
// its seed.
class StyleCardRandomRuns : public StyleCardOnController, public ::testing::WithParamInterface<unsigned> {};

TEST_P(StyleCardRandomRuns, AddingChoosingAndRemovingKeepTheCardWhole) {
    const unsigned seed =
        std::getenv("ORVANE_SEED") ? static_cast<unsigned>(std::atoi(std::getenv("ORVANE_SEED"))) : GetParam();
    std::mt19937 random(seed);
    SCOPED_TRACE("ORVANE_SEED=" + std::to_string(seed));
    open();
    double now = 0;
    const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    for (int step = 0; step < 40; ++step) {
        const std::size_t what = pick(8);
        std::string said = "step " + std::to_string(step) + ": ";
        const auto own = tiles();
        if (what == 0 || own.empty()) {
            said += "add";
            std::vector<fs::path> files;
            for (std::size_t k = 0, n = 1 + pick(2); k < n; ++k) files.push_back(picture(++pictures));
            ASSERT_TRUE(card->drop(files));
            imported();
        } else if (what == 1) {
            said += "choose own";
            testing::click(*own[pick(own.size())], QPointF(30, 20));
        } else if (what == 2) {
            said += "choose swatch";
            const auto built = swatches();
            testing::click(*built[pick(built.size())], QPointF(30, 20));
        } else if (what == 3) {
            said += "remove by the corner button";
            removeByCornerButton(*own[pick(own.size())]);
        } else if (what == 4) {
            said += "remove by Delete";
            removeByDeleteKey(*own[pick(own.size())]);
        } else if (what == 5) {
            said += "remove from the menu";
            removeByMenu(*own[pick(own.size())]);
        } else if (what == 6) {
            said += "remove by an assistive tool";
            removeByAssistiveTool(*own[pick(own.size())]);
        } else {
            // Another era and back through today's desk, whose card has no wallpaper row: the
            // card changes its blocks under the pointer.
            said += "switch the era";
            const ID to = model().style() == ID::office98 ? ID::glass2007 : ID::office98;
            for (ID id : {ID::today, to}) {
                controller->switchStyle(id);
                for (int k = 0; k < 20; ++k) {
                    now += 0.1;
                    clock.setMediaTime(now);
                    settle();
                }
                ASSERT_EQ(model().style(), id) << said;
            }
        }
        settle();
        expectCardFollows(said);
        if (HasFatalFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, StyleCardRandomRuns, ::testing::Values(1u, 2u, 5u, 9u));

// The card comes back on a wallpaper set while it was away: an import's picture becomes the
// era's wallpaper after the store has told of the new item.
TEST_F(StyleCardOnController, AReopenedCardRingsTheWallpaperAnImportSet) {
    open();
    ASSERT_TRUE(card->drop({picture(1)}));
    imported();
    card->hide();
    ASSERT_TRUE(card->drop({picture(2)}));
    imported();
    EXPECT_EQ(stored(), WallpaperChoice::own(store().items().back().id));
    card->show();
    settle();
    expectCardFollows("reopened");
    // The era's picture on its tile is drawn with that wallpaper too.
    for (const StyleTileRow& tile : card->rows().sections.front().tiles) {
        if (tile.style.id == model().style()) {
            EXPECT_EQ(tile.wallpaper, stored());
        }
    }
}

}  // namespace
}  // namespace orvane
