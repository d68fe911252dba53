/*
 * Checks the style card at two levels. The first tests feed a hand-made StyleCardState to free
 * functions such as styleCardRows, wallpaperRowModel and wallpaperRowPlaces and compare the rows,
 * captions and rectangles that come back, with no widget involved. The later ones build real cards
 * over a scratch model, in-memory defaults and an own-wallpaper store in a temporary folder, with
 * callbacks that record what the card asks for instead of carrying it out. Animated values are
 * read by passing a moment taken from motionNow(), so most motion is checked without waiting;
 * where a control has to come to rest or a picture has to load, the event loop is run until it
 * does.
 */
#include "app/ui/cards/style_card.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/desktop/artwork/skin_scene.h"
#include "app/model/app_model.h"
#include "app/ui/cards/galleries.h"
#include "app/ui/cards/style_pictures.h"
#include "app/ui/cards/style_thumbnails.h"
#include "app/ui/kit/kit_label.h"
#include "app/ui/kit/motion.h"
#include "app/ui/kit/offscreen_renderer.h"
#include "platform/defaults/in_memory_defaults.h"
#include "tests/app/light/widget_application.h"
#include "tests/app/model/scratch_model.h"
#include "tests/support/offscreen_gui.h"

namespace orvane {
namespace {

using ID = DeskStyle::ID;
using Note = OwnWallpapers::Note;

// The built-in wallpapers are drawn once into a cache folder of the build, not the user's.
const bool scratchCache = [] {
    ::setenv("XDG_CACHE_HOME", ORVANE_BINARY_DIR "/test-scratch/cache", 1);
    // The value itself is of no interest: it gives the lambda an initialiser that runs with the
    // program's globals, so the variable is set before a test draws its first wallpaper. The last
    // argument of setenv, 1, replaces a value inherited from the shell.
    return true;
}();

// Gives the smallest state the row functions accept: a style and a lookup for its wallpaper. The
// lookup answers with the first of the style's built-in wallpapers, and with nothing when the
// style lists none, since front() on an empty list is undefined. preview.wallpaper stays unset, so
// a test that wants another choice sets it afterwards.
StyleCardState stateFor(ID style) {
    StyleCardState s;
    s.style = style;
    s.wallpaperOf = [](const DeskStyle& d) -> std::optional<WallpaperChoice> {
        const auto words = d.wallpapers();
        return words.empty() ? std::nullopt : WallpaperChoice::fromWord(words.front());
    };
    return s;
}

// Makes n items with fresh ids, so that a test can choose one of them by id and the others stay
// off. No picture is written for them, which is enough for the functions that work out rows and
// places but not for a card that draws.
std::vector<OwnWallpapers::Item> ownItems(int n) {
    std::vector<OwnWallpapers::Item> items;
    for (int i = 0; i < n; ++i) items.push_back({QUuid::createUuid(), "p" + std::to_string(i), 0, ""});
    return items;
}

using testing::click;

// Runs the event loop until `done` holds; the bound only keeps a broken build from hanging.
template <class F>
bool settle(F done, std::chrono::seconds limit = std::chrono::seconds(30)) {
    // The condition is tested before the deadline, so one that already holds succeeds without
    // running an event. Each turn handles events for up to about 10 ms and then sleeps 2 ms, which
    // leaves time to the threads that draw pictures. The steady clock keeps a change of the system
    // time from shortening or stretching the limit.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST(StyleCardRows, TodayShowsNoWallpaperRowAndTheErasStartWithToday) {
    // With the state's world list left empty only the eras make a section. The header value joins
    // the style's name and its period with a dot, and the missing wallpaper row is an empty
    // optional, not a row without swatches.
    const StyleCardRows today = styleCardRows(stateFor(ID::today));
    EXPECT_EQ(today.title, QStringLiteral("Стиль"));
    EXPECT_EQ(today.value, QStringLiteral("Мой стол · сейчас"));
    ASSERT_EQ(today.sections.size(), 1u);  // no worlds in the table: no block at all
    EXPECT_EQ(today.sections[0].title, QStringLiteral("Эпохи"));
    EXPECT_TRUE(today.sections[0].timeMachine);
    std::vector<ID> order;
    for (const StyleTileRow& t : today.sections[0].tiles) order.push_back(t.style.id);
    EXPECT_EQ(order, (std::vector<ID>{ID::today, ID::office98, ID::noughties, ID::glass2007}));
    EXPECT_TRUE(today.sections[0].tiles[0].selected);
    EXPECT_FALSE(today.wallpaper.has_value());
    EXPECT_EQ(today.tagline, QStringLiteral("Твой стол, твои обои и настоящие окна"));

    // Nothing was chosen in this state, so the lit swatch comes from the wallpaperOf lookup in
    // stateFor, which answers with the first of the two.
    const StyleCardRows office = styleCardRows(stateFor(ID::office98));
    ASSERT_TRUE(office.wallpaper.has_value());
    ASSERT_EQ(office.wallpaper->swatches.size(), 2u);
    EXPECT_EQ(office.wallpaper->swatches[0].label, QStringLiteral("Обои 1/2"));
    EXPECT_EQ(office.wallpaper->swatches[1].label, QStringLiteral("Обои 2/2"));
    EXPECT_TRUE(office.wallpaper->swatches[0].on);  // the era's first wallpaper when none was chosen
    EXPECT_EQ(office.sections[0].tiles[1].accessibleName,
              QStringLiteral("Дискета, ") + QString::fromStdString(DeskStyle::named(ID::office98).mark()));
}

TEST(StyleCardRows, StubWorldsAreNeverSelectedOrLitAndApplyingShowsAnEllipsis) {
    StyleCardState s = stateFor(ID::noughties);
    s.preview.worlds = StyleCard::sampleWorlds();
    // Three marks are set on different tiles at once, so that each can be seen to act alone:
    // noughties is both current and hovered, glass2007 is being applied, and the worlds are stubs
    // that must take none of these looks.
    s.preview.applying = ID::glass2007;
    s.hovered = ID::noughties;
    const StyleCardRows rows = styleCardRows(s);
    ASSERT_EQ(rows.sections.size(), 2u);
    EXPECT_EQ(rows.sections[1].title, QStringLiteral("Миры"));
    EXPECT_FALSE(rows.sections[1].timeMachine);
    for (const StyleTileRow& world : rows.sections[1].tiles) {
        EXPECT_TRUE(world.stub);
        EXPECT_FALSE(world.selected || world.lit || world.hoverFill);
    }
    EXPECT_EQ(rows.sections[1].tiles[0].period, QStringLiteral("ад"));
    // The tiles stand in the order today, office98, noughties, glass2007, so index 2 is the
    // selected one and index 3 the one being applied. Selection wins over hovering: tile 2 is lit
    // but gets no hover fill. Tile 1 is checked to show that the ellipsis stays with the style
    // being applied.
    const auto& eras = rows.sections[0].tiles;
    EXPECT_TRUE(eras[2].selected && eras[2].lit && !eras[2].hoverFill);  // hovered but selected
    EXPECT_EQ(eras[3].period, QStringLiteral("…"));
    EXPECT_NE(eras[1].period, QStringLiteral("…"));

    // A style with no period is titled alone.
    DeskStyle plain = StyleCard::sampleWorlds()[0];
    // Works on a copy of the sample world. Without the tag the header value is the bare name, with
    // no separator left dangling after it.
    plain.tag.reset();
    EXPECT_EQ(styleHeaderValue(plain), QStringLiteral("Бесовский"));
}

TEST(StyleCardRows, OwnWallpapersMoveToASecondLineFromFourTiles) {
    // Own wallpapers and those still being imported count together: 3 + 0 stays on one line, while
    // 3 + 1 and 0 + 4 both reach four and break it. The lead is the extra space of 8 between the
    // swatches and the group on a shared line; on a line of its own the group needs none.
    struct Case {
        int own, importing;
        bool twoLines;
        double lead;
    };
    for (const Case& c : {Case{0, 0, false, 8}, Case{3, 0, false, 8}, Case{4, 0, true, 0},
                          Case{3, 1, true, 0}, Case{0, 4, true, 0}, Case{5, 0, true, 0}}) {
        StyleCardState s = stateFor(ID::glass2007);
        s.own = ownItems(c.own);
        s.importing = c.importing;
        const WallpaperRowModel m = wallpaperRowModel(s);
        EXPECT_EQ(m.twoLines, c.twoLines) << c.own << "+" << c.importing;
        EXPECT_EQ(m.lead, c.lead) << c.own << "+" << c.importing;
        EXPECT_EQ(static_cast<int>(m.own.size()), c.own);
        EXPECT_EQ(m.waiting, c.importing);
    }
    // An own choice takes the light from both built-in swatches, so one tile in the whole row is
    // on. The match is by id, and the label counts from one: index 1 of three items reads 2 of 3.
    StyleCardState s = stateFor(ID::office98);
    s.own = ownItems(3);
    s.preview.wallpaper = WallpaperChoice::own(s.own[1].id);
    const WallpaperRowModel m = wallpaperRowModel(s);
    EXPECT_FALSE(m.swatches[0].on || m.swatches[1].on);
    EXPECT_TRUE(m.own[1].on);
    EXPECT_EQ(m.own[1].label, QStringLiteral("Свои обои, 2 из 3"));
}

TEST(StyleCardRows, TheRowEndsAtItsRightEdgeWithTheGroupAfterTheSwatchesOrUnderThem) {
    // 588 wide (the card's 616 less its margins), office98's two swatches, texts 100 wide.
    struct Case {
        // Everything is counted back from the right edge with tiles 62 wide and 4 apart, a step of
        // 66. The add tile starts at 588 - 62 = 526. Three own tiles put the group at 526 - 3 * 66
        // = 328, and the swatches end 4 + 8 before it, so the first starts at 328 - 12 - 62 - 66 =
        // 188. On two lines the swatches go to the end themselves, 588 - 62 - 66 = 460, the group
        // starts at 526 - 4 * 66 = 262, and the second line lies at 38 + 6 = 44, for a height of
        // 44 + 38 = 82.
        int own, importing;
        double swatchX, groupX, groupY, addX, height;
    };
    for (const Case& c : {Case{0, 0, 386, 526, 0, 526, 38}, Case{3, 0, 188, 328, 0, 526, 38},
                          Case{4, 0, 460, 262, 44, 526, 82}, Case{3, 1, 460, 262, 44, 526, 82}}) {
        SCOPED_TRACE(std::to_string(c.own) + "+" + std::to_string(c.importing));
        StyleCardState s = stateFor(ID::office98);
        s.own = ownItems(c.own);
        s.importing = c.importing;
        const WallpaperRowPlaces p = wallpaperRowPlaces(wallpaperRowModel(s), 588, 100);
        ASSERT_EQ(p.swatches.size(), 2u);
        EXPECT_EQ(p.swatches[0], QRectF(c.swatchX, 0, 62, 38));
        EXPECT_EQ(p.swatches[1], QRectF(c.swatchX + 66, 0, 62, 38));
        // The group begins with its first own tile, or with the add tile when there is none. That
        // shortcut holds for this table because no case has imports without own tiles.
        const QRectF first = c.own > 0 ? p.own.front() : p.add;
        EXPECT_EQ(first.topLeft(), QPointF(c.groupX, c.groupY));
        EXPECT_EQ(p.add, QRectF(c.addX, c.groupY, 62, 38));
        ASSERT_EQ(p.waiting.size(), static_cast<std::size_t>(c.importing));
        if (c.importing > 0) {
            // Waiting tiles stand between the own tiles and the add tile, with the usual gap of 4
            // before it. That is why 3 + 1 starts at the same 262 as 4 + 0.
            EXPECT_EQ(p.waiting.back().right() + 4, p.add.left());
        }
        EXPECT_EQ(p.height, c.height);
        EXPECT_EQ(p.texts, QRectF(0, 0, 100, 38));
    }
    // Too narrow a row takes the width its tiles need.
    StyleCardState s = stateFor(ID::office98);
    s.own = ownItems(3);
    // The tiles take 400: two swatches with their gap are 128, the space before the group is 12,
    // three own tiles with gaps are 198 and the add tile is 62. With texts of 100 and a gap of 8
    // the row needs 508, so at 300 it is laid out as if 508 wide and the swatches start right
    // after the texts at 108.
    const WallpaperRowPlaces p = wallpaperRowPlaces(wallpaperRowModel(s), 300, 100);
    EXPECT_EQ(p.minimumWidth, 100 + 8 + 400);
    EXPECT_EQ(p.swatches[0].left(), 108);
}

TEST(StyleCardRows, CaptionTakesTheFirstRuleThatHolds) {
    struct Case {
        bool drop;
        std::optional<Note> note;
        int own;
        const char* text;
        bool warns;
    };
    // The order is drop, then note, then count, then nothing. The first case has all three and
    // shows the drop text without a warning, although its note alone would warn; the second shows
    // that a note hides the count of 2. Of the notes listed here, unreadable and noRoom warn,
    // while already and small are plain remarks.
    const Case cases[] = {
        {true, Note::unreadable, 2, "Отпусти — станут обоями", false},
        {false, Note::already, 2, "Уже есть", false},
        {false, Note::unreadable, 0, "Эту картинку не открыть", true},
        {false, Note::small, 1, "Маленькая — будет мягкой", false},
        {false, Note::noRoom, 1, "Не сохранить — нет места", true},
        {false, std::nullopt, 5, "Свои — 5 из 5", false},
        {false, std::nullopt, 0, "", false},
    };
    for (const Case& c : cases) {
        const WallpaperCaption caption = wallpaperCaption(c.drop, c.note, c.own);
        EXPECT_EQ(caption.text, QString::fromUtf8(c.text));
        EXPECT_EQ(caption.warns, c.warns) << c.text;
    }
    // The store's own note shows unless a preview note stands in for it.
    StyleCardState s = stateFor(ID::office98);
    s.ownNote = Note::already;
    EXPECT_EQ(wallpaperRowModel(s).caption, QStringLiteral("Уже есть"));
    s.preview.note = Note::small;
    EXPECT_EQ(wallpaperRowModel(s).caption, QStringLiteral("Маленькая — будет мягкой"));
    // The drop look is a flag of its own beside the caption, so it is set here even though two
    // notes are present as well.
    s.dropping = true;
    EXPECT_TRUE(wallpaperRowModel(s).dropLook);
}

TEST(StyleCardRows, DropsKeepPictureFilesAndIconsStateFollowsTheFolder) {
    using P = std::filesystem::path;
    // A file is kept by its extension, in upper or lower case, and the order of the drop is
    // preserved. A name with no extension is left out like one of another kind.
    EXPECT_EQ(
        droppedPictures({P("/a/notes.txt"), P("/a/b.png"), P("/a/c.JPG"), P("/a/noext"), P("/a/d.heic")}),
        (std::vector<P>{P("/a/b.png"), P("/a/c.JPG"), P("/a/d.heic")}));
    EXPECT_TRUE(droppedPictures({P("/a/x.pdf")}).empty());

    // The arguments are the chosen folder, whether it is there, and how many icons it holds, and
    // they are judged in that order: no folder, a folder that is gone, one that holds nothing, one
    // with a count. The third path ends in a slash, for which path::filename() is empty, so the
    // name has to come from the last part that is not.
    EXPECT_EQ(iconsState(std::nullopt, false, 0), StyleIconsState::none());
    EXPECT_EQ(iconsState(P("/home/u/Старое"), false, 0), StyleIconsState::missing("Старое"));
    EXPECT_EQ(iconsState(P("/home/u/Пусто/"), true, 0), StyleIconsState::empty("Пусто"));
    EXPECT_EQ(iconsState(P("/home/u/Игры"), true, 7), StyleIconsState::folder("Игры", 7));
}

// Gives each test a model set to office98, an empty own-wallpaper store and callbacks that append
// to the vectors below. As the callbacks change neither the model nor the store, a card stays in
// its state after a click, and a test can act on the same tile several times and count the calls.
class StyleCardTest : public ::testing::Test {
protected:
    // The application has to exist before any widget is built, so it comes first.
    // DeskStyle::persists is a static flag shared by the whole program, hence it is off just
    // around setStyle and on again before the test body runs.
    void SetUp() override {
        testing::widgetApplication();
        model = testing::scratchModel(scratch, defaults);
        DeskStyle::persists = false;
        model->setStyle(ID::office98);
        DeskStyle::persists = true;
        actions.choose = [this](ID id) { chosen.push_back(id); };
        actions.setWallpaper = [this](const WallpaperChoice& c) { set.push_back(c); };
        actions.openTimeMachine = [this] { ++browsers; };
        actions.addWallpapers = [this](const std::vector<std::filesystem::path>& f) { added.push_back(f); };
    }

    // The order of the members matters. The store's folder is built from scratch.path(), so
    // scratch has to be constructed before it; and as members are destroyed in reverse, the
    // temporary folder is removed after the store and the model that use it are gone.
    QTemporaryDir scratch;
    std::shared_ptr<InMemoryDefaults> defaults = std::make_shared<InMemoryDefaults>();
    std::unique_ptr<AppModel> model;
    OwnWallpapers own{std::nullopt, nullptr,
                      std::filesystem::path(scratch.path().toStdString()) / "Wallpapers"};
    StyleCardActions actions;
    std::vector<ID> chosen;
    std::vector<WallpaperChoice> set;
    std::vector<std::vector<std::filesystem::path>> added;
    int browsers = 0;
};

TEST_F(StyleCardTest, TilesChooseOtherErasAndTheButtonOpensTheBrowser) {
    // The card is rendered before it is measured or clicked, so that its layout has run and the
    // tiles have their final sizes. The tiles are then found by the exact size of 141 by 118, and
    // the assertion on their number guards the indexes used after it.
    StyleCard card(*model, actions, {}, own, defaults);
    renderOffscreen(card);
    EXPECT_EQ(card.width(), 616);
    QList<QWidget*> tiles;
    for (QWidget* w : card.findChildren<QWidget*>())
        if (w->size() == QSize(141, 118)) tiles.push_back(w);
    ASSERT_EQ(tiles.size(), 4);
    EXPECT_EQ(tiles[0]->accessibleName().left(8), QStringLiteral("Мой стол"));
    click(*tiles[1], QPointF(70, 60));  // office98, the current one
    EXPECT_TRUE(chosen.empty());
    click(*tiles[3], QPointF(70, 60));
    EXPECT_EQ(chosen, std::vector<ID>{ID::glass2007});

    for (QWidget* w : card.findChildren<QWidget*>())
        if (w->accessibleName() == QStringLiteral("Машина времени")) click(*w, QPointF(10, 10));
    // A count of exactly one also shows that no second widget of that name answered the click.
    EXPECT_EQ(browsers, 1);

    // While a style is applied its period reads "…", and its mark again after.
    model->setStyleApplying(ID::noughties);
    // Both calls to setStyleApplying are followed at once by a read of the rows, with no event
    // loop between, so the card has to take the change in directly. Index 2 is noughties.
    EXPECT_EQ(card.rows().sections[0].tiles[2].period, QStringLiteral("…"));
    model->setStyleApplying(std::nullopt);
    EXPECT_EQ(card.rows().sections[0].tiles[2].period,
              QString::fromStdString(DeskStyle::named(ID::noughties).mark()));

    // The model's change moves the selection in place.
    model->setStyle(ID::glass2007);
    EXPECT_TRUE(card.rows().sections[0].tiles[3].selected);
    // The header is checked besides the row data, because rows() could be right while the label
    // still showed the old text. The last label of the header is the one with the value.
    EXPECT_EQ(card.findChild<CardHeader*>()->findChildren<KitLabel*>().back()->text(), card.rows().value);
}

TEST_F(StyleCardTest, ChoosingTheCurrentWallpaperDoesNothingAndAnotherRaisesTheTick) {
    StyleCard card(*model, actions, {}, own, defaults);
    renderOffscreen(card);
    // Teal is the first wallpaper of office98 and so the current one, although nobody picked it:
    // the comparison is with the wallpaper in effect, not with a stored choice. Such a choice
    // reaches neither the callback nor the tick. Sky does both, and the tick is part of
    // StylePicture::key, so a raised tick asks for a picture under a new key.
    card.choose(WallpaperChoice::builtIn(BuiltInWallpaper::teal));
    EXPECT_TRUE(set.empty());
    EXPECT_EQ(card.wallpaperTick(), 0);
    card.choose(WallpaperChoice::builtIn(BuiltInWallpaper::sky));
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0], WallpaperChoice::builtIn(BuiltInWallpaper::sky));
    EXPECT_EQ(card.wallpaperTick(), 1);

    // Dropped files: pictures only, and nothing at all when none is one.
    EXPECT_TRUE(card.drop({"/tmp/a.txt", "/tmp/b.png"}));
    // The result tells whether the drop held any files at all, not whether one was used: a lone
    // text file still answers true without calling addWallpapers, and an empty list answers false.
    // So the two drops above leave a single recorded call, with just the PNG in it.
    EXPECT_TRUE(card.drop({"/tmp/a.txt"}));
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0], std::vector<std::filesystem::path>{"/tmp/b.png"});
    EXPECT_FALSE(card.drop({}));
}

TEST_F(StyleCardTest, AnOwnWallpaperIsChosenByItsTileAndRemovedByItsCornerButtonOrDelete) {
    const std::filesystem::path source = std::filesystem::path(scratch.path().toStdString()) / "mine.png";
    QImage picture(400, 225, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(QString::fromStdString(source.string())));
    own.addNow({source});
    ASSERT_EQ(own.items().size(), 1u);
    const QUuid id = own.items()[0].id;
    std::vector<QUuid> removed;
    // This callback refers to a local vector, which is declared before the card and so outlives
    // it. It has to be in the actions before the card is built from them.
    actions.removeWallpaper = [&removed](QUuid r) { removed.push_back(r); };
    StyleCard card(*model, actions, {}, own, defaults);
    renderOffscreen(card);
    EXPECT_EQ(card.rows().wallpaper->caption, QStringLiteral("Свои — 1 из 5"));
    OwnWallpaperTile* tile = card.findChild<OwnWallpaperTile*>();
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->accessibleName(), QStringLiteral("Свои обои, 1 из 1"));
    ASSERT_NE(tile->removeButton(), nullptr);
    EXPECT_FALSE(tile->removeButton()->isVisibleTo(&card));  // only under the pointer
    // There is no real pointer here, so the enter event is made by hand. The button exists from
    // the start and is just hidden, and isVisibleTo asks about it relative to the card, which
    // works although the card itself was not put on screen.
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QApplication::sendEvent(tile, &enter);
    EXPECT_TRUE(tile->removeButton()->isVisibleTo(&card));
    click(*tile->removeButton(), QPointF(8, 8));
    EXPECT_EQ(removed, std::vector<QUuid>{id});
    // A click on the corner button must not reach the tile beneath it as well, or removing a
    // wallpaper would first set it.
    EXPECT_TRUE(set.empty());

    // The recorded removal left the item in the store, so the same tile is still there to take the
    // key, then the click, and later the spoken actions; the removals add up to 1, 2 and 3.
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(tile, &del);
    EXPECT_EQ(removed.size(), 2u);
    click(*tile, QPointF(30, 20));
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0], WallpaperChoice::own(id));

    // Assistive tools press the tile to choose it and run its "Убрать" to remove it.
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(tile);
    ASSERT_NE(spoken, nullptr);
    QAccessibleActionInterface* acts = spoken->actionInterface();
    ASSERT_NE(acts, nullptr);
    EXPECT_TRUE(acts->actionNames().contains(QStringLiteral("Убрать")));
    EXPECT_TRUE(acts->actionNames().contains(QAccessibleActionInterface::pressAction()));
    acts->doAction(QStringLiteral("Убрать"));
    EXPECT_EQ(removed.size(), 3u);
    acts->doAction(QAccessibleActionInterface::pressAction());
    // The removal above was counted straight after doAction, whereas a press is posted and arrives
    // here. It is the second choice of the same wallpaper and still counts, because the recording
    // callback never made it the current one.
    QCoreApplication::sendPostedEvents();  // the press runs on the next turn
    EXPECT_EQ(set.size(), 2u);
}

TEST_F(StyleCardTest, AStylePictureIsKeyedByStyleWallpaperAndTick) {
    // The parts are joined with dashes: the style's word, the wallpaper's word, here 98-teal, and
    // the tick. A missing wallpaper leaves its part empty, which gives the double dash. The pulse
    // below runs from 0.11 down to 0.06 at 0.7 s and is back at 1.4 s, its full period.
    EXPECT_EQ(StylePicture::key(ID::office98, WallpaperChoice::builtIn(BuiltInWallpaper::teal), 3),
              "office98-98-teal-3");
    EXPECT_EQ(StylePicture::key(ID::today, std::nullopt, 0), "today--0");
    EXPECT_NEAR(WaitingTile::opacity(0), 0.11, 1e-9);
    EXPECT_NEAR(WaitingTile::opacity(0.7), 0.06, 1e-9);
    EXPECT_NEAR(WaitingTile::opacity(1.4), 0.11, 1e-9);
}

// An era's wallpaper can take seconds to draw the first time: until the picture is in, the
// placeholder pulses, so the tile says its picture is coming.
TEST_F(StyleCardTest, APictureOnItsWayPulsesItsPlaceholderUntilItIsIn) {
    StyleThumbnails::forget();
    const SkinScene::Pictures before = SkinScene::pictures();
    // The flag is shared because the worker may still be reading it when the test body has ended;
    // the picture source below holds its own reference. letGo points at nothing, but a shared_ptr
    // given a deleter runs it even for null, so the flag is raised on an early return too.
    auto release = std::make_shared<std::atomic<bool>>(false);
    // The worker is let go however the test ends.
    const std::shared_ptr<void> letGo(nullptr, [release](void*) { *release = true; });
    // Replaces the program-wide source of wallpaper pictures with one that blocks until released,
    // so the time in which the picture is on its way lasts as long as the test needs.
    SkinScene::pictures() = [release](const WallpaperChoice&, QSizeF, double) -> std::optional<QImage> {
        while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        QImage wallpaper(64, 36, QImage::Format_ARGB32_Premultiplied);
        wallpaper.fill(Qt::darkCyan);
        return wallpaper;
    };
    QWidget owner;
    const QSizeF size(129, 72);
    StylePicture picture(owner, DeskStyle::named(ID::office98), std::nullopt, size, 0);
    // Paints the picture as it looks at a given moment onto a clear image and reads the opacity in
    // the middle, pixel (64, 36) of 129 by 72. As the image starts fully transparent, the alpha is
    // what the paint left there.
    const auto placeholder = [&](double at) {
        QImage image(size.toSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        picture.paint(p, QRectF(QPointF(), size), Scheme::dark, at);
        p.end();
        return qAlpha(image.pixel(64, 36));
    };
    for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(picture.waiting());
    EXPECT_TRUE(picture.moving(motionNow()));
    const double now = motionNow();
    // Two moments 0.7 s apart are compared by handing them in, so the pulse shows without waiting
    // for it.
    EXPECT_NE(placeholder(now), placeholder(now + 0.7));

    *release = true;
    ASSERT_TRUE(settle([&] { return !picture.image().isNull(); }));
    EXPECT_FALSE(picture.waiting());
    // The original source goes back first and the thumbnails are forgotten after it, so the plain
    // test picture is not handed to a later test.
    SkinScene::pictures() = before;
    StyleThumbnails::forget();
}

TEST(StyleCardGallery, TenCardsWithEraPicturesAndNothingOfTheUsersTouched) {
    testing::widgetApplication();
    const auto before = UserDefaults::standard();
    auto user = std::make_shared<InMemoryDefaults>();
    // The standard defaults are swapped for an empty in-memory store before any card exists.
    // Whatever the gallery writes there would show up in allValues() near the end, where it has to
    // be empty still.
    UserDefaults::setStandard(user);
    const bool persisted = DeskStyle::persists;

    QTemporaryDir scratch;
    std::unique_ptr<QWidget> gallery = makeStyleCardSamples(makeStyleSamples(scratch.path().toStdString()));
    for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents();  // the era pictures
    const QList<StyleCard*> cards = gallery->findChildren<StyleCard*>();
    ASSERT_EQ(cards.size(), 10);
    // Two cards of 616 side by side, 24 between and around them.
    renderOffscreen(*gallery);
    EXPECT_EQ(gallery->width(), 24 + 616 + 24 + 616 + 24);

    std::vector<DeskStyle::ID> styles;
    for (StyleCard* card : cards) styles.push_back(card->state().style);
    EXPECT_EQ(styles,
              (std::vector<ID>{ID::office98, ID::today, ID::glass2007, ID::noughties, ID::office98,
                               ID::noughties, ID::glass2007, ID::office98, ID::noughties, ID::office98}));
    // Cards 3 and 4 are the ones given worlds, which adds the second section; the rest show the
    // eras alone.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(cards[i]->rows().sections.size(), i == 3 || i == 4 ? 2u : 1u) << i;
    // The three-store and the five-store, shared by their cards, named after their sources.
    const auto three = cards[5]->state().own;
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three[0].name, "macos-dawn-16x9.jpg");
    EXPECT_EQ(three[1].name, "neutral-night-16x9.jpg");
    EXPECT_EQ(three[2].name, "macos-sand-16x9.jpg");
    EXPECT_EQ(cards[6]->state().own, three);
    EXPECT_EQ(cards[8]->state().own.size(), 5u);
    EXPECT_EQ(cards[8]->state().own[4].name, "macos-graphite-16x9.jpg");
    EXPECT_TRUE(cards[5]->rows().wallpaper->own[2].on);
    EXPECT_TRUE(cards[8]->rows().wallpaper->twoLines);
    EXPECT_EQ(cards[7]->rows().wallpaper->caption, QStringLiteral("Эту картинку не открыть"));
    EXPECT_EQ(cards[2]->rows().sections[0].tiles[3].period, QStringLiteral("…"));

    // Every era tile gets its picture, and the swatches theirs.
    auto pictures = [&] {
        // Ready when no swatch is still without an image and at least three thumbnails are cached.
        // One missing image ends the check early, and settle asks again on its next turn. The
        // picture saved below is rendered after this, so it shows the wallpapers and not their
        // placeholders.
        for (StyleCard* card : cards)
            for (QWidget* w : card->findChildren<QWidget*>())
                if (auto* swatch = dynamic_cast<WallpaperSwatchButton*>(w);
                    swatch && swatch->swatch().image().isNull())
                    return false;
        return StyleThumbnails::cached() >= 3;
    };
    EXPECT_TRUE(settle(pictures));
    const QImage picture = renderOffscreen(*gallery);
    const QString out = QStringLiteral(ORVANE_BINARY_DIR) + QStringLiteral("/test-output");
    QDir().mkpath(out);
    EXPECT_TRUE(picture.save(out + QStringLiteral("/style-cards.png")));

    // The copies live in the scratch folder the caller gave, not among the user's wallpapers.
    const QList<OwnWallpapers*> stores = gallery->findChildren<OwnWallpapers*>();
    ASSERT_FALSE(stores.isEmpty());
    const std::filesystem::path folder = stores.front()->folder();
    EXPECT_EQ(folder.parent_path(), std::filesystem::path(scratch.path().toStdString()));
    EXPECT_TRUE(std::filesystem::exists(folder));
    EXPECT_TRUE(user->allValues().empty());
    EXPECT_EQ(DeskStyle::persists, persisted);
    // The gallery is destroyed while the in-memory defaults are still the standard ones, so
    // nothing it does on its way out can touch the user's. It also has to go before the scratch
    // folder, which is removed when the test returns.
    gallery.reset();
    UserDefaults::setStandard(before);
}

// A change of the own list moves every control of the row to its new place on the row's spring,
// also when the group goes to a second line; without motion they jump.
TEST_F(StyleCardTest, TheWholeRowGlidesOnTheSpringWhenTheOwnListChanges) {
    // Each number gives a hue 60 degrees further on, so the files are different pictures; the
    // store has a note for one it already holds.
    const auto picture = [&](int i) {
        const std::filesystem::path file =
            std::filesystem::path(scratch.path().toStdString()) / ("own" + std::to_string(i) + ".png");
        QImage image(400, 225, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(i * 60, 200, 200));
        EXPECT_TRUE(image.save(QString::fromStdString(file.string())));
        return file;
    };
    for (int i = 0; i < 3; ++i) own.addNow({picture(i)});
    for (const bool reduce : {false, true}) {
        SCOPED_TRACE(reduce ? "less motion" : "motion");
        // The setting is forced before the card is built and applies to the whole program, so the
        // last line of the test lifts it again with nullopt. Both passes begin with three own
        // wallpapers, the largest number that shares a line with the swatches.
        ReducedMotion::setForTesting(reduce);
        while (own.items().size() > 3) own.remove(own.items().back().id);
        StyleCard card(*model, actions, {}, own, defaults);
        // The card counts as shown, so its visibility and animations behave as usual, but no
        // window appears.
        card.setAttribute(Qt::WA_DontShowOnScreen);
        card.show();
        QCoreApplication::processEvents();
        auto* add = card.findChild<AddWallpaperTile*>();
        const QList<WallpaperSwatchButton*> swatches = card.findChildren<WallpaperSwatchButton*>();
        ASSERT_NE(add, nullptr);
        ASSERT_EQ(swatches.size(), 2);
        // Whether the control is seen on its way in the second from `from`: a coordinate of its place
        // strictly between `low` and `high`. Sampled, since on a loaded machine the glide may start
        // well after the change; a jump is never seen between.
        const auto seenOnTheWay = [&](const QWidget* control, double from, auto coordinate, double low,
                                      double high) {
            // wallpaperPlace works out the place for any moment it is given, so this looks at 200
            // moments of the coming second without waiting for them.
            for (double t = from; t < from + 1; t += 0.005) {
                const double c = coordinate(*card.wallpaperPlace(control, t));
                if (c > low && c < high) return true;
            }
            return false;
        };
        const auto x = [](QPointF p) { return p.x(); };
        const auto y = [](QPointF p) { return p.y(); };
        const double before = motionNow();
        const QPointF addFrom = *card.wallpaperPlace(add, before);
        const QPointF swatchFrom = *card.wallpaperPlace(swatches[0], before);
        EXPECT_EQ(addFrom.y(), 0);
        EXPECT_EQ(add->pos(), addFrom.toPoint());

        // A fourth own wallpaper: the group goes to a second line, the swatches to the right end.
        own.addNow({picture(3)});
        QCoreApplication::processEvents();
        // The add tile ends the group on either line, so its x stays and just y changes, from 0 to
        // 44. Ten seconds after the change stands for the resting place, long after the spring is
        // done.
        const QPointF addTo(addFrom.x(), 44);
        const QPointF swatchTo = *card.wallpaperPlace(swatches[0], before + 10);
        EXPECT_EQ(*card.wallpaperPlace(add, before + 10), addTo);
        EXPECT_GT(swatchTo.x(), swatchFrom.x());
        const double after = motionNow();
        if (reduce) {
            // With less motion there is no glide to look up, so even the moment before the change
            // answers with the new place. With motion the same question gives the old place, since
            // the spring had not started then.
            EXPECT_EQ(*card.wallpaperPlace(add, before), addTo);
            EXPECT_EQ(*card.wallpaperPlace(swatches[0], before), swatchTo);
            EXPECT_EQ(add->pos(), addTo.toPoint());
        } else {
            // Where they were when the change came, on the way after it, and there within a
            // second.
            EXPECT_EQ(*card.wallpaperPlace(add, before), addFrom);
            EXPECT_EQ(*card.wallpaperPlace(swatches[0], before), swatchFrom);
            // The bounds keep 5 clear of the start and 2 clear of the end of the way from 0 to 44.
            // On the way back they are mirrored to 2 and 39, so the 1.0 of unrest allowed at the
            // start cannot pass for movement.
            EXPECT_TRUE(seenOnTheWay(add, before, y, 5, 42));
            EXPECT_TRUE(seenOnTheWay(swatches[0], before, x, swatchFrom.x() + 5, swatchTo.x() - 5));
            const QPointF end = *card.wallpaperPlace(add, after + 1);
            EXPECT_NEAR(end.x(), addTo.x(), 0.5);
            EXPECT_NEAR(end.y(), addTo.y(), 0.5);
        }
        // On screen the controls follow and come to rest there.
        EXPECT_TRUE(settle([&] { return add->pos() == addTo.toPoint() && swatches[0]->pos() == swatchTo.toPoint(); }));
        // The new tile comes in where it stands; it does not glide.
        const QList<OwnWallpaperTile*> tiles = card.findChildren<OwnWallpaperTile*>();
        for (OwnWallpaperTile* tile : tiles)
            if (tile->id() == own.items().back().id) {
                EXPECT_EQ(*card.wallpaperPlace(tile, before), *card.wallpaperPlace(tile, before + 10));
            }

        // Back to three: the group glides back up to the first line, the swatches to the left.
        const double back = motionNow();
        own.remove(own.items().back().id);
        QCoreApplication::processEvents();
        EXPECT_EQ(*card.wallpaperPlace(add, back + 10), addFrom);
        EXPECT_EQ(*card.wallpaperPlace(swatches[0], back + 10), swatchFrom);
        // Taken after the events have run, so the second allowed for settling is counted from a
        // moment at which the change has surely arrived.
        const double removed = motionNow();
        if (reduce) {
            EXPECT_EQ(*card.wallpaperPlace(add, back), addFrom);
            EXPECT_EQ(*card.wallpaperPlace(swatches[0], back), swatchFrom);
        } else {
            // Where they stood when the change came: the spring there may still be settling, within
            // the point the controls were seen to rest at.
            EXPECT_NEAR(card.wallpaperPlace(add, back)->y(), addTo.y(), 1.0);
            EXPECT_NEAR(card.wallpaperPlace(swatches[0], back)->x(), swatchTo.x(), 1.0);
            EXPECT_TRUE(seenOnTheWay(add, back, y, 2, 39));
            EXPECT_TRUE(seenOnTheWay(swatches[0], back, x, swatchFrom.x() + 5, swatchTo.x() - 5));
            EXPECT_NEAR(card.wallpaperPlace(add, removed + 1)->y(), addFrom.y(), 0.5);
        }
        EXPECT_TRUE(settle(
            [&] { return add->pos() == addFrom.toPoint() && swatches[0]->pos() == swatchFrom.toPoint(); }));
    }
    ReducedMotion::setForTesting(std::nullopt);
}

TEST_F(StyleCardTest, OwnTilesComeInGrowingAndTheirCornerButtonFades) {
    const auto picture = [&](const char* name, Qt::GlobalColor colour) {
        const std::filesystem::path file = std::filesystem::path(scratch.path().toStdString()) / name;
        QImage image(400, 225, QImage::Format_RGB32);
        image.fill(colour);
        EXPECT_TRUE(image.save(QString::fromStdString(file.string())));
        return file;
    };
    own.addNow({picture("first.png", Qt::darkCyan)});
    StyleCard card(*model, actions, {}, own, defaults);
    card.setAttribute(Qt::WA_DontShowOnScreen);
    card.show();
    OwnWallpaperTile* first = card.findChild<OwnWallpaperTile*>();
    ASSERT_NE(first, nullptr);
    // Tiles built together with the card are fully present at once; growing is for those that join
    // later. Without that a card would replay the entrance of its whole row each time it opens.
    EXPECT_DOUBLE_EQ(first->presence(motionNow()), 1) << "there from the start";
    // The row is as high as its tiles.
    EXPECT_EQ(first->height(), 38);
    EXPECT_EQ(first->parentWidget()->height(), 38);

    // The moment is taken before the wallpaper is added, so the new tile is asked about a time at
    // or before its entrance. Comparing the two booleans checks both sides at once: the added tile
    // must be below 0.2 and the older one must not.
    const double t = motionNow();
    own.addNow({picture("second.png", Qt::darkRed)});
    QCoreApplication::processEvents();
    const auto tiles = card.findChildren<OwnWallpaperTile*>();
    ASSERT_EQ(tiles.size(), 2);
    for (OwnWallpaperTile* tile : tiles) {
        const bool added = tile->id() == own.items().back().id;
        EXPECT_EQ(tile->presence(t) < 0.2, added) << "only the new tile comes in";
        EXPECT_NEAR(tile->presence(t + 3), 1, 1e-3);
    }

    // The corner button fades in under the pointer and out after it, taking clicks only meanwhile.
    OwnWallpaperTile* tile = tiles[0];
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    const double in = motionNow();
    QApplication::sendEvent(tile, &enter);
    EXPECT_TRUE(tile->removeButton()->isVisible());
    EXPECT_FALSE(tile->removeButton()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_LT(tile->removeOpacity(in), 0.1);
    EXPECT_DOUBLE_EQ(tile->removeOpacity(in + 0.2), 1);
    QEvent leave(QEvent::Leave);
    const double out = motionNow();
    QApplication::sendEvent(tile, &leave);
    // The button stops taking the mouse as soon as the pointer leaves, although it can still be
    // seen while it fades. It is really hidden later, once the fade has run in real time, which is
    // why the last check needs the event loop.
    EXPECT_TRUE(tile->removeButton()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_DOUBLE_EQ(tile->removeOpacity(out + 0.2), 0);
    EXPECT_TRUE(testing::runEventsUntil([&] { return !tile->removeButton()->isVisible(); }, 5000));
}

// The caption is one line that fades between its texts, and the add tile keeps its place and
// replaces its symbol: a drag over the row changes both in place.
TEST_F(StyleCardTest, TheCaptionFadesBetweenItsTextsAndTheAddTileReplacesItsSymbol) {
    StyleCard card(*model, actions, {}, own, defaults);
    card.setAttribute(Qt::WA_DontShowOnScreen);
    card.show();
    auto* caption = card.findChild<WallpaperCaptionLabel*>();
    auto* add = card.findChild<AddWallpaperTile*>();
    ASSERT_NE(caption, nullptr);
    ASSERT_NE(add, nullptr);
    EXPECT_TRUE(caption->text().isEmpty());
    EXPECT_FALSE(caption->isVisible()) << "no own wallpapers, no note: no caption";
    EXPECT_EQ(add->symbol(), QStringLiteral("plus"));

    // The moment comes before the change, so progress is still near 0 there; kFade + 0.01 later is
    // just past the end of the fade. The pointers are compared with a fresh lookup to show that
    // the card changed the two widgets and did not replace them.
    double t = motionNow();
    card.setDropping(true);
    EXPECT_EQ(card.findChild<WallpaperCaptionLabel*>(), caption);
    EXPECT_EQ(card.findChild<AddWallpaperTile*>(), add);
    EXPECT_EQ(caption->text(), QStringLiteral("Отпусти — станут обоями"));
    EXPECT_TRUE(caption->isVisible());
    EXPECT_LT(caption->progress(t), 0.2) << "fading in";
    EXPECT_DOUBLE_EQ(caption->progress(t + WallpaperCaptionLabel::kFade + 0.01), 1);
    EXPECT_TRUE(add->isOn());
    EXPECT_EQ(add->symbol(), QStringLiteral("arrow.down"));
    EXPECT_EQ(add->swappingFrom(t), QStringLiteral("plus"));
    EXPECT_EQ(add->swappingFrom(t + 3), std::nullopt);

    // The drag leaves: the text fades out where it stood, then the line is given back.
    ASSERT_TRUE(testing::runEventsUntil([&] { return caption->progress(motionNow()) >= 1; }, 5000));
    // The fade in was awaited above, so the text leaves from full strength. text() is empty
    // straight away, while leaving() still holds the old words to draw, and the label stays
    // visible until they are gone; hiding it at once would cut the fade off.
    t = motionNow();
    card.setDropping(false);
    EXPECT_TRUE(caption->text().isEmpty());
    EXPECT_EQ(caption->leaving(t), QStringLiteral("Отпусти — станут обоями"));
    EXPECT_TRUE(caption->isVisible());
    EXPECT_EQ(add->swappingFrom(t), QStringLiteral("arrow.down"));
    EXPECT_FALSE(add->isOn());
    EXPECT_TRUE(testing::runEventsUntil([&] { return !caption->isVisible(); }, 5000));

    // An own wallpaper brings the count in, on the same line.
    const std::filesystem::path source = std::filesystem::path(scratch.path().toStdString()) / "mine.png";
    QImage picture(400, 225, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(QString::fromStdString(source.string())));
    own.addNow({source});
    // No events are run after addNow, so the caption has to follow the store's change directly.
    // The label that was hidden a moment ago is the same one, shown again and still fading in.
    EXPECT_EQ(card.findChild<WallpaperCaptionLabel*>(), caption);
    EXPECT_EQ(caption->text(), QStringLiteral("Свои — 1 из 5"));
    EXPECT_TRUE(caption->isVisible());
    EXPECT_LT(caption->progress(motionNow()), 1);
}

// Between today's desk and an era the card changes its blocks, on screen or away: every block
// of the new set shows, its header row first.
TEST_F(StyleCardTest, SwitchingBetweenTodayAndAnEraKeepsEveryBlockShown) {
    StyleCard card(*model, actions, {}, own, defaults);
    card.setAttribute(Qt::WA_DontShowOnScreen);
    card.show();
    const auto whole = [&](const char* step) {
        const auto header = card.findChildren<CardHeader*>();
        int shown = 0;
        // Adds one for each header that would be seen with the card. More than one may exist while
        // blocks are exchanged, so it is the visible ones that are counted: none would mean a lost
        // block, two an old one left behind.
        for (CardHeader* h : header) shown += h->isVisibleTo(&card);
        EXPECT_EQ(shown, 1) << step;
        EXPECT_EQ(card.rows().value, styleHeaderValue(DeskStyle::named(model->style()))) << step;
    };
    // The card starts on office98, so each of these steps crosses between a set of blocks with the
    // wallpaper row and one without it, in both directions.
    for (ID style : {ID::today, ID::office98, ID::today}) {
        DeskStyle::persists = false;
        model->setStyle(style);
        DeskStyle::persists = true;
        QCoreApplication::processEvents();
        whole("on screen");
    }
    card.hide();
    DeskStyle::persists = false;
    // The last step on screen ended with today, so this change has to bring the wallpaper row back
    // while the card is hidden. The check comes after it is shown again, when nothing from before
    // may be left on view.
    model->setStyle(ID::glass2007);
    DeskStyle::persists = true;
    card.show();
    QCoreApplication::processEvents();
    whole("changed while away");
    EXPECT_TRUE(card.rows().wallpaper.has_value());
}

}  // namespace
}  // namespace orvane
