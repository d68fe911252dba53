/*
 * Checks the collage controls from their rows down to the files, keychain entries and requests
 * behind them. The fixture keeps one section over the model and, for the tests that need it, a
 * library in a temporary folder with a fake keychain, made before the first build. A test changes
 * the look, the probes or the library, builds the rows again, and reads them or works the widgets
 * they make. The library answers later from work of its own, so the tests run the event loop until
 * a condition holds instead of reading at once.
 */
#include "app/ui/panel/collage_controls.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/collage/collage_library.h"
#include "app/ui/panel/collage_views.h"
#include "app/ui/panel/control_panel.h"
#include "app/ui/panel/sections.h"
#include "platform/defaults/in_memory_defaults.h"
#include "platform/keychain/keychain.h"
#include "tests/app/collage/sticker_test_server.h"
#include "tests/app/ui/panel/panel_testing.h"

namespace orvane::collage_controls_test {

namespace fs = std::filesystem;
using panel::FormSection;
using panel::Row;
using panel::RowKind;
using Collage = CollageSettings;
using Download = CollageLibrary::Download;

// Makes the parent folders and a file of one byte. It is no real picture, so it fits tests in
// which just the file's place and name count.
void touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
}

// The custom row's widget, made and shown as the form would.
template <class View>
std::unique_ptr<View> viewOf(const Row& row) {
    std::unique_ptr<QWidget> w(row.makeView());
    row.updateView(w.get());
    auto* view = dynamic_cast<View*>(w.get());
    EXPECT_NE(view, nullptr) << row.id;
    // Ownership passes to the returned pointer only when the cast succeeds. Otherwise `w` still
    // deletes the widget, the expectation has failed, and the caller gets null.
    if (view) w.release();
    return std::unique_ptr<View>(view);
}

class CollageControlsTest : public testing::PanelTest {
protected:
    void SetUp() override {
        // Only the path is set here; the folder comes into being when a test puts a file into it
        // or creates it.
        root = fs::path(folder.path().toStdString()) / "Collage";
        // The probes read the fixture's fields at the time of the call, so a test can change
        // depthInstalled, failed or loading and have the next build or poll see it.
        probes.depthInstalled = [this] { return depthInstalled; };
        probes.failedSources = [this] { return failed; };
        probes.loadingSource = [this] { return loading; };
        services.pickFolder = [this](const std::string& message, const std::string& prompt,
                                     std::function<void(std::optional<fs::path>)> done) {
            // Logs both texts as "message|prompt" and answers at once, without a dialog. An empty
            // chosenFolder stands for a cancelled choice.
            folderAsked.push_back(message + "|" + prompt);
            done(chosenFolder);
        };
    }

    // A library over the temporary folder; `server` makes packs fetchable through it.
    void makeLibrary(std::optional<std::string> server = std::nullopt) {
        CollageLibrary::Environment e;
        e.root = root;
        // Settings in memory and the fake keychain keep the library away from the user's own
        // settings and tokens.
        e.defaults = std::make_shared<InMemoryDefaults>();
        e.keychain = keychain;
        e.stickersUrlVariable = server;
        // Limits of a few seconds let a transfer that gets no answer fail instead of holding up
        // the test run.
        e.http.connectTimeout = std::chrono::seconds(5);
        e.http.transferTimeout = std::chrono::seconds(5);
        e.announce = [](const std::string&) {};
        library = std::make_unique<CollageLibrary>(std::move(e));
        services.collage = library.get();
        // Which rows appear depends on whether a token is stored, so the first answer is awaited
        // before a test builds anything.
        keychainAnswered();
    }

    // The library asks the keychain on a thread of its own.
    void keychainAnswered() {
        // A failed ASSERT leaves just this helper; the test that called it goes on, already marked
        // as failed.
        ASSERT_TRUE(testing::runEventsUntil([&] { return library->keychainPending() == 0; }, 10000));
    }

    // Rescans and waits until the library lists `count` sets.
    void rescan(std::size_t count) {
        // The new list arrives after refresh() has returned. The wait tells something only if
        // `count` differs from the number of sets listed before, as it would otherwise end at
        // once.
        library->refresh();
        ASSERT_TRUE(testing::runEventsUntil([&] { return library->sources().size() == count; }, 10000));
    }

    std::vector<FormSection> build() {
        // Made on the first build and then kept, so state held by the section, such as the opened
        // advanced group, lasts from one build to the next. Making it this late also lets a test
        // put its library into services first.
        if (!section) {
            section = panel::makeCollageControls(*model, services, probes);
            section->setInvalidate([this] { ++invalidated; });
        }
        return section->build();
    }

    std::vector<std::string> ids(const std::vector<FormSection>& sections) {
        std::vector<std::string> out;
        for (const auto& s : sections)
            for (const auto& r : s.rows) out.push_back(r.id);
        return out;
    }

    void look(const std::function<void(Collage&)>& change) {
        panel::editLook(*model, [&](MotionSettings& m) { change(m.effects.collage); });
    }
    const Collage& collage() const { return model->motion().effects.collage; }

    // A missing row gives a text that names its id, so a failed comparison prints what was looked
    // for.
    std::string statusText(const std::vector<FormSection>& sections, std::string_view id) {
        const Row* r = panel::findRow(sections, id);
        if (!r) return "<no row " + std::string(id) + ">";
        auto v = viewOf<panel::CollageStatusView>(*r);
        return v ? v->text()->text().toStdString() : std::string();
    }

    fs::path root;
    panel::CollageProbes probes;
    bool depthInstalled = true;
    std::set<std::string> failed;
    std::optional<std::string> loading;
    // Empty means that the user cancels the folder dialog.
    std::optional<fs::path> chosenFolder;
    std::vector<std::string> folderAsked;
    // Shared with the library, so a test can read back what the library stored.
    std::shared_ptr<FakeKeychain> keychain = std::make_shared<FakeKeychain>();
    std::unique_ptr<CollageLibrary> library;
    std::unique_ptr<panel::PanelSection> section;
    // Counts how often the section asked for its rows to be built again.
    int invalidated = 0;
};

TEST_F(CollageControlsTest, MainRowsInOrderWithTheStrengthOnlyWhileSizeFollowsDistance) {
    // The strength row depends on autoSize, so the test turns it off to begin with the shorter
    // list.
    look([](Collage& c) { c.autoSize = false; });
    const std::vector<std::string> closed = {"collage.style",   "collage.size",       "collage.autoSize",
                                             "collage.hold",    "collage.motionOnly", "collage.personOnTop",
                                             "collage.quality", "collage.advanced"};
    EXPECT_EQ(ids(build()), closed);
    const auto rows = build();
    EXPECT_EQ(row(rows, "collage.hold").valueText, "0.35 с");

    // Stored while the row is absent, so the last check can tell that hiding the row leaves the
    // number alone.
    look([](Collage& c) { c.autoSizeStrength = 0.3; });
    row(build(), "collage.autoSize").setOn(true);
    auto open = ids(build());
    ASSERT_EQ(open.size(), closed.size() + 1);
    // Index 3 is the place right after collage.autoSize, the switch that the strength belongs to.
    EXPECT_EQ(open[3], "collage.autoSizeStrength");
    row(build(), "collage.autoSize").setOn(false);
    EXPECT_EQ(collage().autoSizeStrength, 0.3);
}

TEST_F(CollageControlsTest, AStyleRewritesItsNineFieldsInOneChangeAndNothingElse) {
    // Moves several fields first, so a style that rewrote more than its own would show in the
    // comparison below.
    look([](Collage& c) {
        c.personOnTop = false;
        c.motionOnly = true;
        c.autoSize = true;
        c.setQuality(Collage::Quality::light);
        c.opacity = 0.9;
    });
    const Collage before = collage();
    int changes = 0;
    QObject::connect(model.get(), &AppModel::motionChanged, [&] { ++changes; });
    const auto built = build();
    const Row& styles = row(built, "collage.style");
    ASSERT_EQ(styles.options, (std::vector<std::string>{"Как в ролике", "Спокойный", "Плотный", "Конфетти"}));
    // Index 3 is "Конфетти".
    styles.choose(3);
    EXPECT_EQ(changes, 1);
    // The expected look is styled() applied to the copy taken before, so a field the row wrote
    // beyond the style, or left out, breaks the equality.
    EXPECT_EQ(collage(), before.styled(Collage::Style::confetti));
    const auto rows = build();
    EXPECT_EQ(row(rows, "collage.size").valueText, "0.050");
    EXPECT_EQ(row(rows, "collage.hold").valueText, "0.15 с");
    // The light quality set at the start is still shown as "Экономно", index 2, so the style left
    // it alone.
    EXPECT_EQ(row(rows, "collage.quality").selected, 2);
    // The same style again is the same look: nothing to store.
    row(rows, "collage.style").choose(3);
    EXPECT_EQ(changes, 1);
}

TEST_F(CollageControlsTest, MaskQualityReadsAndWritesMaskAndDepthTrim) {
    struct Case {
        Collage::Mask mask;
        bool depthTrim;
        int shown;  // Точно, Быстро, Экономно
    };
    // Just the frame mask together with depth trim reads as "Точно". A frame mask without the trim
    // shows as "Быстро", and so does the fast mask with a stored trim, because the picker sums up
    // two fields.
    for (const Case& c : {Case{Collage::Mask::frame, true, 0}, Case{Collage::Mask::frame, false, 1},
                          Case{Collage::Mask::fast, true, 1}, Case{Collage::Mask::background, false, 2}}) {
        look([&](Collage& s) {
            s.mask = c.mask;
            s.depthTrim = c.depthTrim;
        });
        EXPECT_EQ(row(build(), "collage.quality").selected, c.shown)
            << static_cast<int>(c.mask) << c.depthTrim;
    }
    struct Write {
        int chosen;
        Collage::Mask mask;
        bool depthTrim;
    };
    // "Точно" is taken without a depth model; the advanced group tells what is missing.
    depthInstalled = false;
    // Writing is narrower than reading: "Быстро" stores the fast mask with the trim off, although
    // other stored pairs are shown under it too. Going 2, 1, 0 makes each choice differ from the
    // one before.
    for (const Write& w : {Write{2, Collage::Mask::background, false}, Write{1, Collage::Mask::fast, false},
                           Write{0, Collage::Mask::frame, true}}) {
        row(build(), "collage.quality").choose(w.chosen);
        EXPECT_EQ(collage().mask, w.mask) << w.chosen;
        EXPECT_EQ(collage().depthTrim, w.depthTrim) << w.chosen;
    }
}

TEST_F(CollageControlsTest, BuildingNeverWritesAndOffRangeValuesShowAsStored) {
    look([](Collage& c) {
        // Among these, 0.5 is above the size slider's top of 0.15, and a negative hold or a
        // fractional divisor has to be shown without being corrected.
        c.size = 0.5;
        c.hold = -1;
        c.divisor = 7.6;
        c.drift = 0.005;
        c.opacity = 0.934;
        c.patch = 40;
    });
    int changes = 0;
    QObject::connect(model.get(), &AppModel::motionChanged, [&] { ++changes; });
    // The counter is already connected, so opening the advanced group is covered too: it must not
    // count as a change of the look.
    row(build(), "collage.advanced").setOn(true);
    const auto rows = build();
    EXPECT_EQ(changes, 0);
    struct Case {
        const char* id;
        double value;
        const char* text;
    };
    // The value stays exact while the text follows the row's format, so 7.6 reads "8" and 0.005
    // reads "0.0050".
    for (const Case& c : {Case{"collage.size", 0.5, "0.500"}, Case{"collage.hold", -1, "-1.00 с"},
                          Case{"collage.divisor", 7.6, "8"}, Case{"collage.drift", 0.005, "0.0050"},
                          Case{"collage.opacity", 0.934, "0.934"}, Case{"collage.patch", 40, "40"}}) {
        const Row& r = row(rows, c.id);
        EXPECT_EQ(r.value, c.value) << c.id;
        EXPECT_EQ(r.valueText, c.text) << c.id;
    }
    EXPECT_EQ(row(rows, "collage.size").low, 0.01);
    EXPECT_EQ(row(rows, "collage.size").high, 0.15);
}

TEST_F(CollageControlsTest, AdvancedRowsFollowPickMaskAndTheDepthModel) {
    // Picking by place brings the patch row, and the fast mask without depth trim brings the
    // smoothing row and no depth rows.
    look([](Collage& c) {
        c.pick = Collage::Pick::place;
        c.mask = Collage::Mask::fast;
        c.depthTrim = false;
        c.patch = 3;
    });
    row(build(), "collage.advanced").setOn(true);
    // Opening the group changes which rows exist, so the section must ask once to be built again.
    EXPECT_EQ(invalidated, 1);
    auto all = ids(build());
    // Takes everything from the first advanced row to the end; the main rows are covered by
    // another test.
    const std::vector<std::string> advanced(std::find(all.begin(), all.end(), "collage.view"), all.end());
    EXPECT_EQ(advanced, (std::vector<std::string>{
                            "collage.view",          "collage.heading.change", "collage.appear",
                            "collage.disappear",     "collage.heading.sizes",  "collage.dust",
                            "collage.largest",       "collage.dustShare",      "collage.heading.layout",
                            "collage.clearance",     "collage.scatter",        "collage.fit",
                            "collage.order",         "collage.pick",           "collage.patch",
                            "collage.heading.mask",  "collage.maskSmoothing",  "collage.threshold",
                            "collage.heading.trail", "collage.opacity",        "collage.drift",
                            "collage.divisor",       "collage.period",         "collage.harmonics",
                            "collage.spread",        "collage.gain",           "collage.flow"}));
    // The patch row is set in by one step because it belongs to the pick above it.
    EXPECT_EQ(row(build(), "collage.patch").indent, 1);

    // "По месту" stands first although `size` is the first case.
    const auto withPick = build();
    const Row& pick = row(withPick, "collage.pick");
    EXPECT_EQ(pick.options, (std::vector<std::string>{"По месту", "По размеру"}));
    EXPECT_EQ(pick.selected, 0);
    // Option 1 stands for Pick::size, so the row has to map its options to cases; using the index
    // as the enum value would swap the two.
    pick.choose(1);
    EXPECT_EQ(collage().pick, Collage::Pick::size);
    // The patch row gives way to the rate row, but the stored patch of 3 is kept and comes back
    // with the first option.
    EXPECT_EQ(panel::findRow(build(), "collage.patch"), nullptr);
    EXPECT_NE(panel::findRow(build(), "collage.pickRate"), nullptr);
    row(build(), "collage.pick").choose(0);
    EXPECT_EQ(row(build(), "collage.patch").valueText, "3");

    // Depth trim from stored data with the fast mask, the background mask, no depth model.
    look([](Collage& c) {
        // The background mask hides the smoothing row even though its field is on, while the
        // stored depth trim still brings its margin row.
        c.mask = Collage::Mask::background;
        c.depthTrim = true;
        c.maskSmoothing = true;
    });
    depthInstalled = false;
    all = ids(build());
    const auto at = std::find(all.begin(), all.end(), "collage.heading.mask");
    ASSERT_NE(at, all.end());
    // With the depth model missing, the notice stands right below the margin it concerns.
    EXPECT_EQ(std::vector<std::string>(at, at + 4),
              (std::vector<std::string>{"collage.heading.mask", "collage.depthMargin", "collage.depthNotice",
                                        "collage.threshold"}));
    // Hiding the smoothing row must not switch the stored field off.
    EXPECT_TRUE(collage().maskSmoothing);
}

TEST_F(CollageControlsTest, CountLinesAndSwitchingSets) {
    struct Case {
        const char* id;
        int pictures, animated;
        const char* line;
    };
    // The noun follows the Russian plural rules: 1, 21 and 101 take one form, 2 and 22 another.
    // Endings from 11 to 14 overrule the last digit, so 112 takes "картинок" although it ends in
    // 2. An id under "telegram/" counts stickers, and the part about animated ones is left out
    // when there are none.
    for (const Case& c :
         {Case{"memes", 1, 0, "1 картинка"}, Case{"memes", 21, 0, "21 картинка"},
          Case{"memes", 101, 0, "101 картинка"}, Case{"memes", 2, 0, "2 картинки"},
          Case{"memes", 22, 0, "22 картинки"}, Case{"memes", 0, 0, "0 картинок"},
          Case{"memes", 11, 0, "11 картинок"}, Case{"memes", 14, 0, "14 картинок"},
          Case{"memes", 111, 0, "111 картинок"}, Case{"memes", 112, 0, "112 картинок"},
          Case{"telegram/cats", 3, 2, "3 стикера, из них анимированных 2"},
          Case{"telegram/cats", 1, 0, "1 стикер"}, Case{"mine", 5, 1, "5 картинок, из них анимированных 1"}})
        EXPECT_EQ(panel::collageSetDetails({c.id, "t", c.pictures, c.animated}), c.line) << c.pictures;

    using V = std::vector<std::string>;
    // The list holds the ids that are switched off. Switching "memes" off leaves it there once,
    // though it stood there twice, and the result is sorted; switching it on takes it out.
    EXPECT_EQ(panel::collageSwitched({"memes", "b", "memes"}, "memes", false), (V{"b", "memes"}));
    EXPECT_EQ(panel::collageSwitched({"z", "memes", "a"}, "memes", true), (V{"a", "z"}));
    const std::vector<CollageLibrary::Source> three = {
        {"mine", "", 1, 0}, {".", "", 1, 0}, {"telegram/x", "", 1, 0}};
    // Showing one set alone means hiding all the others, including ".". With a single set there is
    // nothing to hide and the list is empty.
    EXPECT_EQ(panel::collageOnly(three, "mine"), (V{".", "telegram/x"}));
    EXPECT_EQ(panel::collageOnly({{"mine", "", 1, 0}}, "mine"), V{});
}

TEST_F(CollageControlsTest, SetRowsSwitchTheLookAndCaptionWhatFlies) {
    makeLibrary();
    // An empty library names its folder and shows neither warning.
    auto rows = build();
    EXPECT_NE(row(rows, "collage.empty").title.find("Collage. Сейчас"), std::string::npos);
    EXPECT_EQ(panel::findRow(rows, "collage.tooMany"), nullptr);
    EXPECT_EQ(panel::findRow(rows, "collage.noneChosen"), nullptr);

    // Ten sets, one of them a pack that lies a level deeper and has both folder names in its id.
    for (const char* set : {"a", "b", "c", "d", "e", "f", "g", "h", "mine", "telegram/cats"})
        touch(root / set / "1.png");
    rescan(10);
    // "gone" matches no set, so two of the ten are off and eight are on, which is exactly the
    // number shown at once and needs no warning.
    look([](Collage& c) { c.hidden = {"gone", "h", "mine"}; });
    rows = build();
    EXPECT_EQ(panel::findRow(rows, "collage.empty"), nullptr);
    EXPECT_EQ(panel::findRow(rows, "collage.tooMany"), nullptr);  // 8 on
    // Turning on a ninth set brings the warning. The edit takes out its own id and keeps "gone",
    // since a single switch does not tidy the list.
    row(rows, "collage.set.h").setOn(true);
    EXPECT_EQ(collage().hidden, (std::vector<std::string>{"gone", "mine"}));
    EXPECT_EQ(row(build(), "collage.tooMany").title,
              "Включено 9 — одновременно показываются первые 8 по алфавиту.");
    EXPECT_EQ(row(build(), "collage.tooMany").tone, panel::Tone::orange);

    // "Только этот" drops ids of no set; with everything off the orange caption shows.
    const auto set = viewOf<QWidget>(row(build(), "collage.set.telegram/cats"));
    // The buttons belong to the view held in `set`, which must stay alive until the bin is clicked
    // at the end.
    const auto buttons = set->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0]->text().toStdString(), "Только этот");
    EXPECT_FALSE(buttons[1]->isHidden());  // the bin, for packs only
    buttons[0]->click();
    // The list is written anew from the nine other sets, which is how "gone" drops out.
    EXPECT_EQ(collage().hidden, (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g", "h", "mine"}));
    EXPECT_TRUE(
        viewOf<QWidget>(row(build(), "collage.set.mine"))->findChildren<QPushButton*>()[1]->isHidden());
    // The pack was the last set still on, so all ten are hidden now and its id has joined the
    // list.
    row(build(), "collage.set.telegram/cats").setOn(false);
    EXPECT_EQ(row(build(), "collage.noneChosen").title,
              "Ничего не выбрано — на квадратах встроенные стикеры.");

    // Removing a pack deletes its folder and takes its id out of `hidden`.
    buttons[1]->click();
    // Checked straight after the click without running events, so the folder has to be deleted
    // before the click returns.
    EXPECT_FALSE(fs::exists(root / "telegram" / "cats"));
    EXPECT_EQ(collage().hidden, (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g", "h", "mine"}));
}

// The library is scanned again each time the controls come on screen: their group opened
// again, or the panel that holds them shown again.
TEST_F(CollageControlsTest, TheLibraryIsScannedEachTimeTheControlsShow) {
    makeLibrary();
    const auto lists = [&](std::size_t count) {
        return testing::runEventsUntil([&] { return library->sources().size() == count; }, 10000);
    };
    // Waits for the first, empty list, so that the later counts can come only from new scans.
    ASSERT_TRUE(lists(0));
    auto effects = panel::makeEffectSettingsSection(*model, services);
    // Builds the rows again for each press, so the switch acts on the current state of the group.
    const auto setOpen = [&](bool on) { row(effects->build(), "effectSettings.collage").setOn(on); };
    setOpen(true);
    // The file is added while the group is open, and nothing in the test calls refresh(). The set
    // can be listed only if closing and opening the group starts a scan.
    touch(root / "memes" / "1.png");
    setOpen(false);
    setOpen(true);
    EXPECT_TRUE(lists(1));

    // The mode is set before the panel is made, so the panel holds the collage controls when it is
    // first shown.
    model->setMode(AppMode::collage);
    panel::ControlPanel panel(*model, services);
    panel.show();
    // Added while the panel is already on screen, so it takes the hide and show below to bring the
    // second set into the list.
    touch(root / "cats" / "1.png");
    panel.hide();
    panel.show();
    EXPECT_TRUE(lists(2));
}

TEST_F(CollageControlsTest, TheLoaderStateShowsOnTheSetsRow) {
    makeLibrary();
    touch(root / "memes" / "1.png");
    rescan(1);
    // This one view is kept for the whole test; the rows are not built again, so a change in it
    // must come from the view's own polling.
    const auto view = viewOf<QWidget>(row(build(), "collage.set.memes"));
    QLabel* line = nullptr;
    // The label is found by its text, which it carries even while it is hidden.
    for (QLabel* l : view->findChildren<QLabel*>())
        if (l->text() == "Не удалось прочитать ни одной картинки") line = l;
    ASSERT_NE(line, nullptr);
    auto* spinner = view->findChild<QProgressBar*>();
    EXPECT_TRUE(line->isHidden());
    EXPECT_TRUE(spinner->isHidden());
    // Both probes name the set by its id, and both widgets must show before the wait ends.
    failed = {"memes"};
    loading = "memes";
    // Polled: the row notices without a new evaluation.
    EXPECT_TRUE(testing::runEventsUntil([&] { return !line->isHidden() && !spinner->isHidden(); }, 5000));
    // Another source is loading now, so the spinner goes away although something is still being
    // loaded.
    loading = "other";
    EXPECT_TRUE(testing::runEventsUntil([&] { return spinner->isHidden(); }, 5000));
}

TEST_F(CollageControlsTest, ACustomFolderReplacesTheSetsAndGivesThemBack) {
    makeLibrary();
    touch(root / "memes" / "1.png");
    rescan(1);
    // Hides the set beforehand to see that choosing a folder and giving it up leaves the list of
    // hidden sets alone.
    look([](Collage& c) { c.hidden = {"memes"}; });

    // Cancelled: nothing changes.
    row(build(), "collage.folderButtons").choose(0);
    ASSERT_EQ(folderAsked, (std::vector<std::string>{"Папка с картинками для Collage Trail|Выбрать"}));
    // The empty chosenFolder was passed on as a cancelled dialog, and the look must not take it
    // for a folder.
    EXPECT_EQ(collage().folder, "");

    const fs::path mine = fs::path(folder.path().toStdString()) / "Мои фото";
    // The name holds a space and Cyrillic letters, so the path has to survive being stored as text
    // and read back.
    fs::create_directories(mine);
    chosenFolder = mine;
    row(build(), "collage.folderButtons").choose(0);
    EXPECT_EQ(collage().folder, mine.string());
    auto rows = build();
    // With a folder of the user's own, the sets are not what is shown, so their rows and the rows
    // for fetching packs all go away.
    EXPECT_EQ(panel::findRow(rows, "collage.set.memes"), nullptr);
    EXPECT_EQ(panel::findRow(rows, "collage.link"), nullptr);
    EXPECT_EQ(panel::findRow(rows, "collage.token"), nullptr);
    EXPECT_EQ(row(rows, "collage.folderNote").title, "Показывается вся выбранная папка с подпапками.");
    const auto folderRow = viewOf<QWidget>(row(rows, "collage.folder"));
    bool named = false;
    // The label is recognised by its tooltip, which holds the folder's bare name.
    for (QLabel* l : folderRow->findChildren<QLabel*>()) named = named || l->toolTip() == "Мои фото";
    EXPECT_TRUE(named);

    // The file manager opens the chosen folder, or the library's; a missing one opens nothing.
    row(rows, "collage.folderButtons").choose(1);
    // Makes sure that the library's folder exists, as the last press below is expected to open it.
    fs::create_directories(root);
    // Pressing the button with a folder that does not exist must add nothing to `revealed`.
    look([](Collage& c) { c.folder = "/no/such/folder"; });
    row(build(), "collage.folderButtons").choose(1);
    look([&](Collage& c) { c.folder = mine.string(); });

    // The folder row's button gives the folder up: the field becomes empty and the sets come back
    // with the same one hidden.
    folderRow->findChild<QPushButton*>()->click();
    EXPECT_EQ(collage().folder, "");
    EXPECT_EQ(collage().hidden, (std::vector<std::string>{"memes"}));
    row(build(), "collage.folderButtons").choose(1);
    // Three presses left two entries: the chosen folder from the first and the library's from the
    // last.
    EXPECT_EQ(revealed, (std::vector<fs::path>{mine, root}));
    EXPECT_NE(panel::findRow(build(), "collage.set.memes"), nullptr);
}

TEST_F(CollageControlsTest, TokenAndServerRowsFollowWhatTheLibraryCanFetchWith) {
    makeLibrary();
    // Opens the group for the user's own bot, because the server row and the token's options are
    // listed while it is open.
    row(build(), "collage.ownBot").setOn(true);
    struct Case {
        const char* step;
        std::vector<std::string> rows;
    };
    // Cuts out the rows between the divider and the folder buttons. Both ids have to be present,
    // since the slice starts one past the divider.
    auto packRows = [&] {
        auto all = ids(build());
        const auto at = std::find(all.begin(), all.end(), "collage.packsDivider");
        const auto end = std::find(all.begin(), all.end(), "collage.folderButtons");
        return std::vector<std::string>(at + 1, end);
    };
    // With neither a token nor a server nothing can be fetched, so the explanation and the token
    // field stand where the link row would be.
    EXPECT_EQ(packRows(), (std::vector<std::string>{"collage.tokenExplain", "collage.token", "collage.ownBot",
                                                    "collage.server"}));

    // The token field masks what is typed; "Сохранить" waits for text, spaces count.
    auto token = viewOf<panel::CollageLineView>(row(build(), "collage.token"));
    EXPECT_EQ(token->field()->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(token->button()->isEnabled());
    token->field()->setText("  ");
    // Qt sends textEdited for typing but not for setText(), so the test sends it by hand to wake
    // the button.
    emit token->field()->textEdited("  ");
    EXPECT_TRUE(token->button()->isEnabled());
    // Return must not store a token; the text stays in the field until the button is pressed.
    emit token->field()->returnPressed();  // Return in the token field does nothing
    EXPECT_EQ(token->field()->text(), "  ");
    token->field()->setText(" 123:secret ");
    emit token->field()->textEdited(" 123:secret ");
    token->button()->click();
    EXPECT_EQ(token->field()->text(), "");
    // The library works with the keychain on another thread, so the stored value can be read only
    // after it has answered.
    keychainAnswered();
    // The blanks around the typed text were cut off before it was stored.
    EXPECT_EQ(keychain->read(CollageLibrary::keychainService, CollageLibrary::keychainAccount), "123:secret");
    // With a token stored, the link row takes the first place and the field for typing a token
    // gives way to the rows that manage it.
    EXPECT_EQ(packRows(), (std::vector<std::string>{"collage.link", "collage.ownBot", "collage.directFetch",
                                                    "collage.removeToken", "collage.server"}));

    row(build(), "collage.removeToken").choose(0);
    keychainAnswered();
    EXPECT_FALSE(library->hasToken());

    // A server without a token: the link row, and the token as an option in the group.
    auto server = viewOf<panel::CollageLineView>(row(build(), "collage.server"));
    EXPECT_EQ(server->field()->placeholderText(), "https://…");
    server->field()->setText(" https://stickers.example.org/ ");
    // Unlike in the token field, Return applies the server's address here, again without the
    // blanks around it.
    emit server->field()->returnPressed();
    EXPECT_EQ(server->field()->text(), "");
    // A server is enough to fetch packs, so the link row is back and the token moves into the
    // group as an option.
    EXPECT_EQ(packRows(), (std::vector<std::string>{"collage.link", "collage.ownBot", "collage.optionalToken",
                                                    "collage.token", "collage.server"}));
    // The field is emptied after use, and the address in force is shown as its placeholder.
    EXPECT_EQ(viewOf<panel::CollageLineView>(row(build(), "collage.server"))->field()->placeholderText(),
              "https://stickers.example.org/");

    // A plain http server far away is refused with the library's message; an empty field clears.
    server = viewOf<panel::CollageLineView>(row(build(), "collage.server"));
    server->field()->setText("http://stickers.example.org");
    server->button()->click();
    EXPECT_EQ(statusText(build(), "collage.message"), "Адрес сервера должен начинаться с https://");
    // Applying an empty field removes the server and clears the message, so the rows are back in
    // their first state.
    viewOf<panel::CollageLineView>(row(build(), "collage.server"))->button()->click();
    EXPECT_EQ(panel::findRow(build(), "collage.message"), nullptr);
    EXPECT_EQ(packRows().front(), "collage.tokenExplain");
}

TEST_F(CollageControlsTest, DownloadLinesTellEachState) {
    using S = Download::State;
    // `progress` holds the number done and the total; an empty one means that the line has no bar.
    struct Case {
        Download d;
        const char* text;
        panel::Tone tone;
        std::optional<std::pair<int, int>> progress;
    };
    // A download with a total of 0 reads as a search, and once the total is known the line counts,
    // as in 7 из 30. A queued one has no bar yet, and a failed one puts the library's message
    // after the title.
    for (const Case& c :
         {Case{{"cats", "cats", 0, 0, S::queued, {}}, "«cats» — в очереди", panel::Tone::secondary, {}},
          Case{{"cats", "cats", 0, 0, S::downloading, {}}, "Ищу «cats»…", panel::Tone::normal, {{0, 0}}},
          Case{
              {"cats", "Коты", 7, 30, S::downloading, {}}, "«Коты»: 7 из 30", panel::Tone::normal, {{7, 30}}},
          Case{{"cats", "Коты", 1, 1, S::finished, {}},
               "«Коты» добавлен, 1 стикеров",
               panel::Tone::normal,
               {}},
          Case{{"cats", "Коты", 0, 0, S::failed, "Не скачалось: нет сети"},
               "«Коты»: Не скачалось: нет сети",
               panel::Tone::red,
               {}}}) {
        const auto line = panel::collageDownloadLine(c.d);
        EXPECT_EQ(line.text, c.text);
        EXPECT_EQ(line.tone, c.tone) << c.text;
        EXPECT_EQ(line.progress, c.progress) << c.text;
    }
    // An empty bar while the size is unknown; titles from a server stay plain text.
    panel::CollageStatusView view;
    view.apply(panel::collageDownloadLine({"x", "<b>x</b>", 0, 0, S::downloading, {}}));
    // With rich text the tags in the title would be read as markup; as plain text they appear as
    // typed.
    EXPECT_EQ(view.text()->textFormat(), Qt::PlainText);
    EXPECT_EQ(view.text()->text().toStdString(), "Ищу «<b>x</b>»…");
    // A range from 0 to 0 would make QProgressBar show its moving busy state, so the view uses a
    // maximum of 1 with the value 0 and the bar stays empty.
    EXPECT_EQ(view.bar()->maximum(), 1);
    EXPECT_EQ(view.bar()->value(), 0);
}

TEST_F(CollageControlsTest, APackLinkDownloadsFromTheStickerServerIntoTheLibrary) {
    testing::StickerTestServer server;
    ASSERT_TRUE(server.listening());
    // The pack's answer gives relative urls, and the files are served under /files, not below
    // /v1/packs.
    server.set(
        "/v1/packs/cats",
        testing::StickerTestServer::Answer::ok(
            R"({"name":"cats","title":"Коты","stickers":[{"id":"a","format":"webp","url":"files/a.webp"},)"
            R"({"id":"b","format":"tgs","url":"files/b.tgs"}]})"));
    server.set("/files/a.webp", testing::StickerTestServer::Answer::ok("AAA"));
    server.set("/files/b.tgs", testing::StickerTestServer::Answer::ok("BBB"));
    // The library gets the address that the server took on, so it is made once the server is
    // listening and its answers are in place.
    makeLibrary(server.base());

    // Not a link: the red message, no download, no request; the field is emptied all the same.
    auto link = viewOf<panel::CollageLineView>(row(build(), "collage.link"));
    EXPECT_FALSE(link->button()->isEnabled());
    link->field()->setText("посмотри котиков!");
    // Sent by hand as setText() alone does not count as typing, and the button waits for typed
    // text.
    emit link->field()->textEdited("посмотри котиков!");
    EXPECT_TRUE(link->button()->isEnabled());
    link->button()->click();
    EXPECT_EQ(link->field()->text(), "");
    auto rows = build();
    EXPECT_EQ(statusText(rows, "collage.message"),
              "Это не ссылка на стикерпак: нужна вида t.me/addstickers/имя");
    // The text is turned down before anything is queued, so there is neither a download line nor a
    // request in the server's log.
    EXPECT_TRUE(library->downloads().empty());
    EXPECT_TRUE(server.log().empty());
    // Return in the empty field asks too, and gets the same answer.
    emit viewOf<panel::CollageLineView>(row(rows, "collage.link"))->field()->returnPressed();
    EXPECT_NE(panel::findRow(build(), "collage.message"), nullptr);

    link = viewOf<panel::CollageLineView>(row(build(), "collage.link"));
    link->field()->setText("https://t.me/addstickers/cats");
    // No events run between this and the next build, so the line still searches by the name from
    // the link; the title comes with the server's answer.
    emit link->field()->returnPressed();
    rows = build();
    EXPECT_EQ(panel::findRow(rows, "collage.message"), nullptr);
    EXPECT_EQ(statusText(rows, "collage.download.cats"), "Ищу «cats»…");
    // The row that clears finished downloads is absent while the only download is running.
    EXPECT_EQ(panel::findRow(rows, "collage.clearFinished"), nullptr);

    // The wait asks only that the download has ended; the status text checked next tells that it
    // succeeded.
    ASSERT_TRUE(testing::runEventsUntil(
        [&] { return !library->downloads().empty() && library->downloads().front().ended(); }));
    rows = build();
    EXPECT_EQ(statusText(rows, "collage.download.cats"), "«Коты» добавлен, 2 стикеров");
    // The set is listed by a later scan and not by the download itself, so the rows are built
    // again on each try until it appears.
    ASSERT_TRUE(
        testing::runEventsUntil([&] { return panel::findRow(build(), "collage.set.telegram/cats"); }, 10000));
    // The tgs sticker is the one counted as animated.
    EXPECT_EQ(row(build(), "collage.set.telegram/cats").valueText, "2 стикера, из них анимированных 1");
    EXPECT_TRUE(fs::exists(root / "telegram" / "cats" / "a.webp"));

    // Clearing takes the finished download's line away from the rows.
    row(build(), "collage.clearFinished").choose(0);
    EXPECT_EQ(panel::findRow(build(), "collage.download.cats"), nullptr);
}

}  // namespace orvane::collage_controls_test
