/*
 * Checks what the sticker picker shows and what it writes back to the settings. The first tests
 * call free functions that turn a library state, a hidden list or a download into row values, so
 * they need no windows. The later ones build a real picker over a library in a temporary
 * directory, with a fake keychain and scripted file panels. Clicks, drops and panel answers go in
 * through the widgets, and results are read from the model's hidden list, the files on disk and
 * the visible labels. Scanning, copying and keychain answers arrive later, so those tests run the
 * event loop until a condition holds.
 */
#include "app/ui/cards/sticker_picker.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEnterEvent>
#include <QFileDialog>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QToolTip>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/model/app_model.h"
#include "app/ui/cards/collage_sets.h"
#include "app/ui/cards/sticker_card.h"
#include "app/ui/cards/sticker_thumbs.h"
#include "app/ui/kit/kit_label.h"
#include "app/ui/kit/kit_menu.h"
#include "app/ui/kit/motion.h"
#include "app/ui/kit/notices.h"
#include "platform/defaults/in_memory_defaults.h"
#include "platform/keychain/keychain.h"
#include "tests/app/light/widget_application.h"
#include "tests/app/model/scratch_model.h"
#include "tests/support/offscreen_gui.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using Source = CollageLibrary::Source;
using Download = CollageLibrary::Download;
using V = std::vector<std::string>;

// Ids run set0, set1 and so on, with the titles "Набор 0", "Набор 1", so a title in a note can be
// traced to its id. The order made here is the library order that the failure note must follow.
std::vector<Source> setsNamed(int n) {
    std::vector<Source> out;
    for (int i = 0; i < n; ++i)
        out.push_back({"set" + std::to_string(i), "Набор " + std::to_string(i), 3, 0});
    return out;
}

// Turns notes into UTF-8 strings so that they compare directly with the literals in the case
// tables.
std::vector<std::string> texts(const std::vector<QString>& notes) {
    std::vector<std::string> out;
    for (const QString& n : notes) out.push_back(n.toStdString());
    return out;
}

// What the picker shows for a library of a given size and switches: badge, box, grid and notes.
TEST(StickerPickerRowsTest, BadgeGridAndNotesFollowTheLibraryAndItsSwitches) {
    // One library state and the rows expected for it. An empty badge means that no badge is shown,
    // and the grid height is compared only when there are sets.
    struct Case {
        const char* name;
        int sets;
        V hidden;
        std::set<std::string> failed;
        std::optional<std::string> badge;
        int grid;
        V notes;
    };
    // One or two sets give a height of 150, three or four give 310, and from five on the tables
    // expect 416 however many there are. The note about the flying limit depends on the sets that
    // are on, not on those present: nine with one off leaves 8, which is not over the limit, so no
    // note appears.
    const std::vector<Case> cases = {
        // A failure of a set that is not in the library names nothing.
        {"empty", 0, {}, {"gone"}, std::nullopt, 0, {}},
        {"one", 1, {}, {}, "1 из 1", 150, {}},
        {"two", 2, {}, {}, "2 из 2", 150, {}},
        {"three", 3, {}, {}, "3 из 3", 310, {}},
        {"four", 4, {}, {}, "4 из 4", 310, {}},
        {"five", 5, {}, {}, "5 из 5", 416, {}},
        {"eight on", 8, {}, {}, "8 из 8", 416, {}},
        {"nine on", 9, {}, {}, "9 из 9", 416, {"Включено 9 — одновременно летают первые 8 по алфавиту."}},
        // Ids of sets that are gone count neither way.
        {"nine, one off, one stale", 9, {"set3", "old"}, {}, "8 из 9", 416, {}},
        {"all off",
         2,
         {"set0", "set1"},
         {},
         "0 из 2",
         150,
         {"Ничего не выбрано — летают встроенные стикеры."}},
        {"failed in library order",
         3,
         {},
         {"set2", "set0"},
         "3 из 3",
         310,
         {"Не удалось прочитать: Набор 0, Набор 2"}},
    };
    for (const Case& c : cases) {
        // Puts the case's name into each failure message below, since the checks themselves don't
        // tell the cases apart.
        SCOPED_TRACE(c.name);
        StickerPickerInput in;
        in.sources = setsNamed(c.sets);
        in.hidden = c.hidden;
        in.failed = c.failed;
        const StickerPickerRows rows = stickerPickerRows(in);
        EXPECT_EQ(rows.badge ? std::optional(rows.badge->toStdString()) : std::nullopt, c.badge);
        EXPECT_EQ(rows.empty, c.sets == 0);
        // An empty library has no grid to measure, so the 0 in its case is a filler and not an
        // expectation.
        if (c.sets > 0) { EXPECT_EQ(rows.gridHeight, c.grid); }
        EXPECT_EQ(texts(rows.notes), c.notes);
        EXPECT_EQ(rows.cards.size(), static_cast<std::size_t>(c.sets));
        EXPECT_FALSE(rows.folderPanel);
    }
    // The note's text above spells out the number 8, so a changed limit has to fail here as well
    // as there.
    EXPECT_EQ(stickerFlyingLimit(), 8);
}

// Hidden ids, a failed set and a message are all filled in, each of which would show without a
// folder. Their absence below therefore proves that the folder wins over them.
TEST(StickerPickerRowsTest, ACustomFolderReplacesEverythingButTheHeaderTitle) {
    StickerPickerInput in;
    in.sources = setsNamed(3);
    in.hidden = {"set1"};
    in.failed = {"set0"};
    in.message = "Среди них нет картинок или стикеров";
    // The shown name is the last part of the path. "/home/a/Pictures/" ends in a slash, where the
    // standard path's filename() would be empty, yet the name must still be "Pictures".
    for (const auto& [folder, name] : std::vector<std::pair<std::string, std::string>>{
             {"/home/a/Pictures/Фото с очень длинным именем папки", "Фото с очень длинным именем папки"},
             {"/home/a/Pictures/", "Pictures"},
             {"~/Memes", "Memes"}}) {
        in.folder = folder;
        const StickerPickerRows rows = stickerPickerRows(in);
        EXPECT_TRUE(rows.folderPanel);
        EXPECT_EQ(rows.folderName.toStdString(), name);
        EXPECT_FALSE(rows.badge);
        EXPECT_TRUE(rows.cards.empty());
        EXPECT_TRUE(rows.notes.empty());
        EXPECT_FALSE(rows.message);
    }
}

// Switching, "only this" and removing keep the hidden list sorted where they rewrite it whole.
TEST(StickerPickerRowsTest, TheHiddenListRules) {
    // Off and on again: as before, but sorted and without the duplicates of that id.
    const V hidden = {"z", "memes", "a", "memes"};
    // An id that is in the list is switched on by dropping each copy of it: {z, memes, a, memes}
    // loses both "memes", and the remaining {z, a} is sorted to {a, z}.
    EXPECT_EQ(stickerToggled(hidden, "memes"), (V{"a", "z"}));
    // "mine" is not in the list, so the first call adds it and the second takes it out. "memes"
    // stays there twice, because duplicates are dropped for the toggled id alone.
    EXPECT_EQ(stickerToggled(stickerToggled(hidden, "mine"), "mine"), (V{"a", "memes", "memes", "z"}));
    EXPECT_EQ(stickerToggled({}, "mine"), V{"mine"});
    // Only this: exactly the other present sets; stale ids go.
    const std::vector<Source> sources = {{"mine", "", 1, 0}, {".", "", 1, 0}, {"telegram/cats", "", 1, 0}};
    // The function isn't given the old hidden list, which is why stale ids cannot survive it: the
    // result is built from the present sources alone.
    EXPECT_EQ(collageOnly(sources, "mine"), (V{".", "telegram/cats"}));
    // Removing takes out every copy of the id and keeps the order of the rest.
    EXPECT_EQ(stickerRemoved({"z", "mine", "a", "mine"}, "mine"), (V{"z", "a"}));
}

// The rule is the exact id "mine" or a "telegram/" prefix with its slash. "mine2" and
// "telegramcats" are there to catch a looser prefix match, which would offer to delete sets that
// must stay.
TEST(StickerPickerRowsTest, OnlyOwnPicturesAndPacksCanBeRemoved) {
    for (const auto& [id, removable] : std::vector<std::pair<std::string, bool>>{{".", false},
                                                                                 {"memes", false},
                                                                                 {"mine", true},
                                                                                 {"telegram/cats", true},
                                                                                 {"telegramcats", false},
                                                                                 {"mine2", false}}) {
        StickerPickerInput in;
        in.sources = {{id, "t", 1, 0}};
        EXPECT_EQ(stickerPickerRows(in).cards.at(0).removable, removable) << id;
    }
}

// The word form follows the last two digits: 1, 21 and 101 take the singular, 3, 22 and 24 the
// second form, while 11, 14 and 112 take the third although they end in 1, 4 and 2. Zero takes the
// third form too. The id decides the noun: packs under "telegram/" count stickers, the others
// count pictures.
TEST(StickerPickerRowsTest, CountsTakeTheRussianPluralAndPacksCountStickers) {
    for (const auto& [id, n, text] : std::vector<std::tuple<std::string, int, std::string>>{
             {"mine", 1, "1 картинка"},
             {"mine", 3, "3 картинки"},
             {"mine", 11, "11 картинок"},
             {"mine", 0, "0 картинок"},
             {"memes", 112, "112 картинок"},
             {".", 101, "101 картинка"},
             {"telegram/a", 21, "21 стикер"},
             {"telegram/a", 24, "24 стикера"},
             {"telegram/a", 22, "22 стикера"},
             {"telegram/a", 14, "14 стикеров"},
         }) {
        EXPECT_EQ(collageCountText({id, "t", n, 0}), text) << id << " " << n;
    }
    const StickerCardRow pack{"telegram/a", "a", "22 стикера", 3, true, true};
    EXPECT_EQ(pack.animatedTooltip().toStdString(), "Анимированных: 3");
    // A default row has nothing animated, and an empty text means no tooltip instead of one that
    // says zero.
    EXPECT_TRUE(StickerCardRow{}.animatedTooltip().isEmpty());
}

// The tooltip depends on where the pointer is: over the play label it tells the animated count,
// elsewhere it is the card's ordinary one. The spinner needs two things at once, a card that is
// shown and a pile that is still missing, and the steps below switch these one by one.
TEST(StickerCardLookTest, ThePlayLabelTellsHowManyAreAnimatedAndTheLoadingRingTurns) {
    // Widgets can't be created before the application object exists.
    testing::widgetApplication();
    StickerCard pack(StickerCardRow{"telegram/a", "a", "22 стикера", 3, true, true}, {});
    // No layout sizes this card, so it gets its size by hand before its label's rectangle is asked
    // for.
    pack.resize(194, int(StickerCard::kHeight));
    const QRectF play = pack.playLabelRect();
    ASSERT_FALSE(play.isEmpty());
    QHelpEvent over(QEvent::ToolTip, play.center().toPoint(), pack.mapToGlobal(play.center().toPoint()));
    QApplication::sendEvent(&pack, &over);
    EXPECT_EQ(QToolTip::text().toStdString(), "Анимированных: 3");
    QHelpEvent elsewhere(QEvent::ToolTip, QPoint(20, 20), pack.mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(&pack, &elsewhere);
    EXPECT_EQ(QToolTip::text(), pack.toolTip());
    // The tooltip is shared by the whole application, so it is put away here and not left to later
    // tests.
    QToolTip::hideText();
    // With no animated stickers there is no play label, and its rectangle is empty.
    EXPECT_TRUE(StickerCard(StickerCardRow{"mine", "m", "3 картинки", 0, true, true}, {}).playLabelRect().isEmpty());

    // Without its pile the card shows a ring that turns while it is on screen.
    EXPECT_NE(StickerCard::spinnerAngle(10.0), StickerCard::spinnerAngle(10.25));
    // The pile is missing here as well, but the card has not been shown yet, so nothing has to
    // turn.
    EXPECT_FALSE(pack.spinning());
    // Lets show() make the card visible to Qt without a window appearing on the screen.
    pack.setAttribute(Qt::WA_DontShowOnScreen);
    pack.show();
    EXPECT_TRUE(pack.spinning());
    QImage one(8, 8, QImage::Format_ARGB32_Premultiplied);
    one.fill(Qt::red);
    // One picture is enough to count as a pile and stop the ring, although the card is still
    // shown.
    pack.setPile({one});
    EXPECT_FALSE(pack.spinning());
}

// The arguments are the picture's index, the number of pictures and the hover amount from 0 to 1.
// The result holds the slot, the sideways shift and the angle.
TEST(StickerPickerRowsTest, PilesFanOutOnHover) {
    // Two pictures lie in the middle slots; hovering spreads and turns them.
    EXPECT_EQ(stickerPileSpot(0, 2, 0), (StickerPileSpot{1, -16, 5}));
    EXPECT_EQ(stickerPileSpot(1, 2, 0), (StickerPileSpot{2, 16, -4}));
    // Full hover multiplies the shift by 1.08, so 16 becomes 17.28, and the angle by 1.3, so 5
    // becomes 6.5 and -4 becomes -5.2. The signs stay, so the two pictures move apart.
    const StickerPileSpot a = stickerPileSpot(0, 2, 1), b = stickerPileSpot(1, 2, 1);
    EXPECT_NEAR(a.shift, -17.28, 1e-9);
    EXPECT_NEAR(a.angle, 6.5, 1e-9);
    EXPECT_NEAR(b.shift, 17.28, 1e-9);
    EXPECT_NEAR(b.angle, -5.2, 1e-9);
    // One takes slot 1, three slots 0 to 2, four all.
    EXPECT_EQ(stickerPileSpot(0, 1, 0).slot, 1);
    EXPECT_EQ((std::vector<int>{stickerPileSpot(0, 3, 0).slot, stickerPileSpot(2, 3, 0).slot}),
              (std::vector<int>{0, 2}));
    EXPECT_EQ(stickerPileSpot(3, 4, 0).slot, 3);
}

// A running download with a total of 0 has not found its pack yet and says that it is searching.
// Real numbers appear only in the row with a known total.
TEST(StickerPickerRowsTest, DownloadRowsByState) {
    using I = StickerDownloadLine::Indicator;
    struct Case {
        Download download;
        I indicator;
        std::string text;
        int done;
        int total;
    };
    // Outside a counted download the bar values are 0 of 1, even for the finished 30 of 30, so the
    // total is never 0 in these rows.
    const std::vector<Case> cases = {
        {{"cats", "cats", 0, 0, Download::State::queued, ""}, I::clock, "«cats» — в очереди", 0, 1},
        {{"cats", "cats", 0, 0, Download::State::downloading, ""}, I::progress, "Ищу «cats»…", 0, 1},
        {{"cats", "Котики", 7, 30, Download::State::downloading, ""},
         I::progress,
         "«Котики»: 7 из 30",
         7,
         30},
        {{"cats", "Котики", 30, 30, Download::State::finished, ""}, I::check, "«Котики» добавлен", 0, 1},
        {{"cats", "cats", 0, 0, Download::State::failed, "Не скачалось: timeout"},
         I::warning,
         "«cats»: Не скачалось: timeout",
         0,
         1},
    };
    for (const Case& c : cases) {
        const StickerDownloadLine line = stickerDownloadLine(c.download);
        EXPECT_EQ(line.indicator, c.indicator) << c.text;
        EXPECT_EQ(line.text.toStdString(), c.text);
        EXPECT_EQ(line.done, c.done) << c.text;
        EXPECT_EQ(line.total, c.total) << c.text;
    }
    Download queued{"a", "a", 0, 0, Download::State::queued, ""};
    Download running{"b", "b", 1, 5, Download::State::downloading, ""};
    // Queued and running downloads leave nothing to clear. One ended download is enough, whether
    // it finished or failed, and below it stands between the others so that looking at the first
    // or last entry would not do.
    EXPECT_FALSE(stickerShowsClearFinished({queued, running}));
    for (auto ended : {Download::State::finished, Download::State::failed})
        EXPECT_TRUE(stickerShowsClearFinished({queued, {"c", "c", 0, 0, ended, "x"}, running}));
}

// One byte under a picture's or sticker's name is enough where the library just has to list a set.
// The stream is a temporary, so the file is written and closed before the function returns.
void touch(const fs::path& file, const std::string& bytes = "x") {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// Writes an image that really decodes, for the tests that pass files through an add. A failed
// ASSERT leaves only this helper, and the calling test runs on.
void writePicture(const fs::path& file) {
    // QImage::save does not create missing directories.
    fs::create_directories(file.parent_path());
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(QString::fromStdString(file.string())));
}

// Holds everything that a picker borrows, and the recorders for what it asks of the outside world.
// A test first lays out files and hidden ids, then calls makePicker(), which builds the library on
// demand and waits for its first scan. The picker is a local of the test, so it is gone before the
// members it points to.
class StickerPickerTest : public ::testing::Test {
protected:
    // The application comes first because the rest relies on it. The model starts in collage mode,
    // since leaving that mode is what closes a picker.
    void SetUp() override {
        testing::widgetApplication();
        root = fs::path(folder.path().toStdString()) / "Collage";
        model = testing::scratchModel(folder);
        model->setMode(AppModel::Mode::collage);
    }

    // Settings go to memory and the keychain is the fixture's fake, so a test leaves nothing on
    // the machine. The last call waits out the library's first keychain query, so that tests start
    // from a known token state.
    void makeLibrary() {
        CollageLibrary::Environment e;
        e.root = root;
        e.defaults = std::make_shared<InMemoryDefaults>();
        e.keychain = keychain;
        e.announce = [](const std::string&) {};
        library = std::make_unique<CollageLibrary>(std::move(e));
        thumbs = std::make_unique<StickerThumbs>(root);
        keychainAnswered();
    }

    // The library asks the keychain on a thread of its own.
    void keychainAnswered() {
        // The answer is delivered through the event loop, so simply sleeping would never see the
        // count reach zero.
        ASSERT_TRUE(testing::runEventsUntil([&] { return library->keychainPending() == 0; }, 10000));
    }

    // The argument is the number of sets expected from the files already on disk. Waiting for it
    // here lets the tests ask for cards straight away.
    std::unique_ptr<StickerPicker> makePicker(std::size_t sets) {
        // Building the library this late means that the files a test has laid out exist before the
        // first scan.
        if (!library) makeLibrary();
        StickerPickerServices s;
        s.library = library.get();
        s.thumbs = thumbs.get();
        s.libraryFolder = root;
        // Read through the fixture at every call, so a test can change the failures while the
        // picker is running.
        s.failedSources = [this] { return failed; };
        s.reveal = [this](const fs::path& p) { revealed.push_back(p); };
        // The scripted panels answer before they return, so a test can check the result right
        // after chooseFolder(). An empty optional stands for a cancelled panel.
        s.chooseFolder = [this](QWidget*, std::function<void(std::optional<fs::path>)> done) {
            done(chosenFolder);
        };
        s.choosePictures = [this](QWidget*, std::function<void(std::vector<fs::path>)> done) {
            done(chosenFiles);
        };
        // Closing is only counted and the picker stays alive, so one test can close it more than
        // once.
        auto picker = std::make_unique<StickerPicker>(
            *model, [this] { ++closed; }, std::move(s));
        // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value.
        EXPECT_TRUE(testing::runEventsUntil([&] { return library->sources().size() == sets; }, 10000));
        return picker;
    }

    const CollageSettings& collage() const { return model->motion().effects.collage; }
    // Replaces the hidden list through a full copy of the motion settings, so the other settings
    // stay as they were and the model gets the change through its setter.
    void setHidden(V hidden) {
        MotionSettings look = model->motion();
        look.effects.collage.hidden = std::move(hidden);
        model->setMotion(std::move(look));
    }

    // isVisibleTo() tells whether a label would be seen if the given widget were shown, so this
    // works for a picker that was never put on screen. Inside, the parameter hides the fixture's
    // path of the same name.
    std::vector<std::string> shownTexts(QWidget& root) {
        std::vector<std::string> out;
        for (KitLabel* l : root.findChildren<KitLabel*>())
            if (l->isVisibleTo(&root)) out.push_back(l->text().toStdString());
        return out;
    }
    // Compares whole label texts, so a note with one more name in it does not match.
    bool shows(QWidget& w, const std::string& text) {
        const auto all = shownTexts(w);
        return std::find(all.begin(), all.end(), text) != all.end();
    }

    // Declared first so that it is destroyed last: the directory has to outlive the model, the
    // library and the thumbnails that work in it.
    QTemporaryDir folder;
    fs::path root;
    std::unique_ptr<AppModel> model;
    // Shared with the library, so a test can read back what the library stored.
    std::shared_ptr<FakeKeychain> keychain = std::make_shared<FakeKeychain>();
    std::unique_ptr<CollageLibrary> library;
    std::unique_ptr<StickerThumbs> thumbs;
    std::set<std::string> failed;
    std::vector<fs::path> revealed;
    std::optional<fs::path> chosenFolder;
    std::vector<fs::path> chosenFiles;
    int closed = 0;
};

// While files are dragged over it the picker is tinted with the accent, faintly: the cards stay in sight.
TEST_F(StickerPickerTest, TheDropHighlightTintsTheCardsWithoutHidingThem) {
    touch(root / "memes" / "1.png");
    touch(root / "mine" / "1.png");
    auto picker = makePicker(2);
    // The picker has no parent to lay it out, so its height is fixed to what it asks for before it
    // is drawn.
    picker->setFixedHeight(picker->sizeHint().height());
    const QImage plain = picker->grab().toImage();
    picker->setDropping(true);
    const QImage tinted = picker->grab().toImage();
    picker->setDropping(false);
    ASSERT_EQ(plain.size(), tinted.size());
    // Away from the highlight's label in its middle.
    const QPoint middle(plain.width() / 4, plain.height() / 4);
    const QColor before = plain.pixelColor(middle);
    // For a white pixel, red should go from 255 to 255 + 0.08 * (10 - 255) = 235.4. The tolerance
    // of 3 leaves room for rounding while a much stronger tint would still fail.
    const QColor after = tinted.pixelColor(middle);
    // Accent at 0.08 over what was there: each channel moves by at most a tenth of the way.
    for (const auto& [was, is, accent] :
         {std::tuple{before.red(), after.red(), 10}, std::tuple{before.green(), after.green(), 132},
          std::tuple{before.blue(), after.blue(), 255}})
        EXPECT_NEAR(is, was + 0.08 * (accent - was), 3);
}

// A click on a card switches its set; a pill runs only its own action; the bin and "Удалить"
// are offered for the own pictures and packs only.
TEST_F(StickerPickerTest, CardsSwitchTheirSetsAndOfferRemovalOnlyWhereItIsAllowed) {
    touch(root / "memes" / "1.png");
    touch(root / "mine" / "1.png");
    touch(root / "telegram" / "cats" / "1.webm");
    // A picture lying directly in the library folder makes the set with the id ".", which brings
    // the count to four.
    touch(root / "loose.png");
    // "zzz" is a set that doesn't exist. A plain toggle must leave it alone, while "only this"
    // must drop it.
    setHidden({"zzz", "memes"});
    auto picker = makePicker(4);
    picker->setFixedHeight(picker->sizeHint().height());
    picker->show();

    StickerCard* memes = picker->card("memes");
    ASSERT_NE(memes, nullptr);
    EXPECT_FALSE(memes->row().on);
    testing::click(*memes);
    // Switching on removes just "memes". Switching it off again adds it and sorts, so "zzz" ends
    // up last although it was first.
    EXPECT_EQ(collage().hidden, V{"zzz"});
    testing::click(*memes);
    EXPECT_EQ(collage().hidden, (V{"memes", "zzz"}));

    for (const auto& [id, removable] : std::vector<std::pair<std::string, bool>>{
             {".", false}, {"memes", false}, {"mine", true}, {"telegram/cats", true}}) {
        StickerCard* card = picker->card(id);
        ASSERT_NE(card, nullptr) << id;
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        // The clock is read before the event, so the fade can't have begun earlier. pillOpacity()
        // takes a time, which lets the end of the fade be checked at +0.2 without waiting for it.
        const double entered = motionNow();
        QApplication::sendEvent(card, &enter);
        EXPECT_TRUE(card->onlyPill()->isVisibleTo(card)) << id;
        EXPECT_LT(card->pillOpacity(entered), 0.1) << id << ": the pills fade in";
        EXPECT_DOUBLE_EQ(card->pillOpacity(entered + 0.2), 1) << id;
        EXPECT_EQ(card->binPill()->isVisibleTo(card), removable) << id;
        std::vector<std::string> items;
        const std::unique_ptr<QMenu> menu = card->menu();
        for (QAction* a : menu->actions())
            items.push_back(a->isSeparator() ? "—" : a->text().toStdString());
        // The first entry offers the opposite of the card's state: "memes" is hidden at this point
        // and gets "Включить", the other three get "Выключить".
        V expected = {card->row().on ? "Выключить" : "Включить", "Только этот", "Показать в папке"};
        if (removable) expected.insert(expected.end(), {"—", "Удалить"});
        EXPECT_EQ(items, expected) << id;
        for (QAction* a : menu->actions())
            EXPECT_EQ(KitMenu::isDestructive(*a), a->text() == "Удалить") << id << " " << a->text().toStdString();
        // The pills fade out with the hover: inert at once, gone once faded.
        QEvent leave(QEvent::Leave);
        const double left = motionNow();
        QApplication::sendEvent(card, &leave);
        // A pill that is still fading must not catch a click meant for the card beneath it.
        EXPECT_TRUE(card->onlyPill()->testAttribute(Qt::WA_TransparentForMouseEvents)) << id;
        EXPECT_DOUBLE_EQ(card->pillOpacity(left + 0.2), 0) << id;
        EXPECT_TRUE(testing::runEventsUntil([&] { return !card->onlyPill()->isVisibleTo(card); }, 5000)) << id;
    }

    // "Только этот" through its pill: every other present set off, the stale id gone, and the
    // card's own toggle not run.
    StickerCard* mine = picker->card("mine");
    // The pills appear with the hover, so the pointer has to enter before one can be clicked.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(mine, &enter);
    testing::click(*mine->onlyPill());
    // Had the click also reached the card, its toggle would have put "mine" itself into this list.
    EXPECT_EQ(collage().hidden, (V{".", "memes", "telegram/cats"}));

    // "Показать в папке" opens the set's folder.
    const std::unique_ptr<QMenu> looseMenu = picker->card(".")->menu();
    for (QAction* a : looseMenu->actions())
        if (a->text() == "Показать в папке") a->trigger();
    // The "." set has no folder of its own, so the library folder is what gets revealed.
    EXPECT_EQ(revealed, std::vector<fs::path>{root});

    // The bin deletes the pack at once and takes its id out of the list.
    StickerCard* cats = picker->card("telegram/cats");
    QApplication::sendEvent(cats, &enter);
    testing::click(*cats->binPill());
    EXPECT_EQ(collage().hidden, (V{".", "memes"}));
    // The files are gone by the time the click returns, but the library's list follows later,
    // hence the wait below.
    EXPECT_FALSE(fs::exists(root / "telegram" / "cats"));
    ASSERT_TRUE(testing::runEventsUntil([&] { return library->sources().size() == 3; }, 10000));
    EXPECT_EQ(picker->card("telegram/cats"), nullptr);
}

// Setting the mode that is already active must not count as leaving. In the loop each departure
// closes once and each return adds nothing, which makes two.
TEST_F(StickerPickerTest, LeavingTheCollageModeClosesThePicker) {
    auto picker = makePicker(0);
    model->setMode(AppModel::Mode::collage);
    EXPECT_EQ(closed, 0);
    for (auto mode : {AppModel::Mode::motion, AppModel::Mode::glyphs}) {
        model->setMode(AppModel::Mode::collage);
        model->setMode(mode);
    }
    EXPECT_EQ(closed, 2);
}

// The failure note is read from the loader every second and names the sets in library order;
// a custom folder hides the sets and stops the reading.
TEST_F(StickerPickerTest, FailuresShowWithinASecondAndAFolderReplacesTheSets) {
    touch(root / "memes" / "1.png");
    touch(root / "mine" / "1.png");
    auto picker = makePicker(2);
    EXPECT_FALSE(shows(*picker, "Не удалось прочитать: Мемы"));
    // "gone" is not in the library, so the expected note names "Мемы" alone.
    failed = {"memes", "gone"};
    ASSERT_TRUE(testing::runEventsUntil([&] { return shows(*picker, "Не удалось прочитать: Мемы"); }, 5000));
    // A set that could not be read still counts as switched on.
    EXPECT_TRUE(shows(*picker, "2 из 2"));

    const fs::path photos = fs::path(folder.path().toStdString()) / "Фото";
    fs::create_directories(photos);
    chosenFolder = photos;
    picker->chooseFolder();
    EXPECT_EQ(collage().folder, photos.string());
    EXPECT_TRUE(shows(*picker, "Фото"));
    EXPECT_FALSE(shows(*picker, "2 из 2"));
    // The failures are still set at this point, so the note disappears because of the folder and
    // not because they were resolved.
    EXPECT_FALSE(shows(*picker, "Не удалось прочитать: Мемы"));
    // A cancelled panel, or a folder that is not there (any more), changes nothing.
    for (std::optional<fs::path> answer : {std::optional<fs::path>(), std::optional(photos / "gone")}) {
        chosenFolder = answer;
        picker->chooseFolder();
        EXPECT_EQ(collage().folder, photos.string());
    }
}

// One dialog takes pictures and folders together: a selected folder is taken, not opened, and
// the accept button keeps its title.
TEST_F(StickerPickerTest, TheOwnPicturesDialogTakesFilesAndFolders) {
    const fs::path outside = fs::path(folder.path().toStdString()) / "outside";
    writePicture(outside / "a.png");
    writePicture(outside / "more" / "b.png");
    // Without a parent nobody else deletes the dialog, so the test owns it.
    std::unique_ptr<QFileDialog> dialog(makePicturesDialog(nullptr));
    dialog->setDirectory(QString::fromStdString(outside.string()));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept).toStdString(), "Добавить");
    // This is the object name of the input inside Qt's own widget dialog, so the lookup depends on
    // the dialog not being a native one.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    // Several names are typed as quoted strings, which is how Qt's dialog reads a multiple
    // selection.
    name->setText(QStringLiteral("\"a.png\" \"more\""));
    // Runs what the dialog posted in response to the new text, so a late change of the button's
    // title would show in the next check.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept).toStdString(), "Добавить");
    // As the accept button does.
    static_cast<QDialog*>(dialog.get())->accept();
    // accept() is reached through QDialog, where it is public, and being virtual it still runs the
    // file dialog's version. Stepping into "more" instead of taking it would leave the dialog
    // without this result.
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    QStringList chosen = dialog->selectedFiles();
    // The order of the selection doesn't matter here, so it is made fixed for the comparison.
    chosen.sort();
    EXPECT_EQ(chosen, (QStringList{QString::fromStdString((outside / "a.png").string()),
                                   QString::fromStdString((outside / "more").string())}));
}

// The panel's files and folders go to the library in one add; what is no longer there is left out.
TEST_F(StickerPickerTest, ChosenFoldersAreCopiedAndMissingOnesLeftOut) {
    const fs::path outside = fs::path(folder.path().toStdString()) / "outside";
    writePicture(outside / "a.png");
    writePicture(outside / "more" / "b.png");
    // Hiding "mine" first gives the test a signal: the list becomes empty once an add has copied
    // something.
    setHidden({"mine"});
    auto picker = makePicker(0);
    chosenFiles = {outside / "a.png", outside / "more", outside / "gone"};
    picker->choosePictures();
    ASSERT_TRUE(testing::runEventsUntil([&] { return collage().hidden.empty(); }, 10000));
    // b.png comes from inside "more" yet lands directly in "mine", so the chosen folder's own
    // level is not kept.
    ASSERT_TRUE(testing::runEventsUntil([&] { return fs::exists(root / "mine" / "b.png"); }, 10000));
    EXPECT_TRUE(fs::exists(root / "mine" / "a.png"));
    EXPECT_FALSE(shows(*picker, "Среди них нет картинок или стикеров"));
}

// Own pictures: an add that copies something switches "mine" on; one that copies nothing
// shows the library's message. A drop adds file by file.
TEST_F(StickerPickerTest, AddedPicturesSwitchTheOwnSetOnAndANonPictureSaysSo) {
    const fs::path outside = fs::path(folder.path().toStdString()) / "outside";
    writePicture(outside / "a.png");
    writePicture(outside / "b.png");
    touch(outside / "notes.txt", "hello");
    setHidden({"memes", "mine"});
    auto picker = makePicker(0);

    EXPECT_TRUE(
        picker->drop({QUrl::fromLocalFile(QString::fromStdString((outside / "notes.txt").string()))}));
    ASSERT_TRUE(testing::runEventsUntil([&] { return shows(*picker, "Среди них нет картинок или стикеров"); },
                                        10000));
    // Nothing was copied, so the own set must stay off. The drop above still returned true,
    // because a local file is accepted first and judged by the library afterwards.
    EXPECT_EQ(collage().hidden, (V{"memes", "mine"}));

    // A web address is not a local file, so the drop is refused outright.
    EXPECT_FALSE(picker->drop({QUrl(QStringLiteral("https://example.com/a.png"))}));
    EXPECT_TRUE(picker->drop({QUrl::fromLocalFile(QString::fromStdString((outside / "a.png").string())),
                              QUrl::fromLocalFile(QString::fromStdString((outside / "b.png").string()))}));
    ASSERT_TRUE(testing::runEventsUntil([&] { return collage().hidden == V{"memes"}; }, 10000));
    // With files added one by one, the set may be switched on after the first, so the second needs
    // a wait of its own.
    ASSERT_TRUE(testing::runEventsUntil([&] { return fs::exists(root / "mine" / "b.png"); }, 10000));
    ASSERT_TRUE(testing::runEventsUntil(
        [&] { return !shows(*picker, "Среди них нет картинок или стикеров"); }, 10000));

    // The panel's choice is one add.
    setHidden({"mine"});
    // The drop above has already put an a.png into "mine", so this second copy meets a taken name.
    chosenFiles = {outside / "a.png"};
    picker->choosePictures();
    ASSERT_TRUE(testing::runEventsUntil([&] { return collage().hidden.empty(); }, 10000));
    // The taken name gets a number and the earlier picture is not overwritten.
    EXPECT_TRUE(fs::exists(root / "mine" / "a-2.png"));
}

// Without a token the pack mode asks for one in a masked field; a saved token goes to the key
// store, leaves the field empty and brings the link field. Return in the empty link field still
// asks the library, which says what a link looks like.
TEST_F(StickerPickerTest, ThePackModeTakesATokenThenLinks) {
    // The fake keychain starts without a token, which is why the field opens with the token form
    // and not the link form.
    auto picker = makePicker(0);
    StickerPackField* field = picker->packField();
    EXPECT_FALSE(field->isVisibleTo(picker.get()));
    picker->flipAddingPack();
    EXPECT_TRUE(field->isVisibleTo(picker.get()));
    ASSERT_FALSE(field->linkForm());
    QLineEdit* token = field->tokenField()->editor();
    EXPECT_EQ(token->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(field->saveButton()->isEnabled());
    token->setText("123:secret");
    // setText() does not emit textEdited, which Qt keeps for typing by the user, so the signal is
    // sent by hand to let the save button follow.
    emit token->textEdited(token->text());
    EXPECT_TRUE(field->saveButton()->isEnabled());
    testing::click(*field->saveButton());
    // Saving runs on the library's keychain thread, so both the stored value and the switch to the
    // link form have to be waited for.
    keychainAnswered();
    EXPECT_EQ(keychain->read(CollageLibrary::keychainService, CollageLibrary::keychainAccount), "123:secret");
    EXPECT_TRUE(token->text().isEmpty());
    ASSERT_TRUE(field->linkForm());
    EXPECT_FALSE(field->addButton()->isEnabled());
    // Nothing shows the token anywhere in the picker.
    for (const std::string& t : shownTexts(*picker)) EXPECT_EQ(t.find("secret"), std::string::npos) << t;

    // Return is taken even though the add button is disabled for an empty link. The library
    // answers with a message and queues no download.
    emit field->linkField()->editor()->returnPressed();
    EXPECT_TRUE(library->message().has_value());
    EXPECT_TRUE(shows(*picker, *library->message()));
    EXPECT_TRUE(library->downloads().empty());

    picker->flipAddingPack();
    EXPECT_FALSE(field->isVisibleTo(picker.get()));
}

}  // namespace
}  // namespace orvane
