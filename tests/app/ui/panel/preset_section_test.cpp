/*
 * Checks the preset section and the titles under which it reports changed settings. The helpers
 * find rows by id and build the section anew on each call, so what they read is the model's state
 * at that moment. Saving under a name goes through askText and deleting through confirm; both are
 * answered from the fixture's fields during the press, so those fields must be set first. Results
 * are checked in the rows, in the model's look and selection, and in the files of the temporary
 * preset folder.
 */
#include "app/ui/panel/preset_section.h"

#include <algorithm>
#include <fstream>
#include <functional>

#include "app/ui/panel/sections.h"
#include "core/base/json.h"
#include "tests/app/ui/panel/panel_testing.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// Positions in the button row, used both for choose() and for indexing enabled(), so the order
// must match the row's options. The enum is unscoped so that its names convert to int.
enum Button { save, saveAs, remove };

class PresetSectionTest : public testing::PanelTest {
protected:
    std::vector<panel::FormSection> build() { return section->build(); }
    std::string status() { return row(build(), "presets.status").title; }
    std::vector<bool> enabled() { return row(build(), "presets.buttons").optionEnabled; }
    void press(int button) { row(build(), "presets.buttons").choose(button); }
    void pick(std::string_view name) {
        const auto r = row(build(), "presets.preset");
        auto at = std::find(r.options.begin(), r.options.end(), name);
        // ASSERT leaves only this helper: an unknown name is never chosen, but the calling test
        // runs on.
        ASSERT_NE(at, r.options.end()) << name;
        r.choose(static_cast<int>(at - r.options.begin()));
    }
    void edit(const std::function<void(MotionSettings&)>& change) { panel::editLook(*model, change); }
    // Empty both when the folder does not exist and when it holds nothing. The directory iterator
    // promises no order, so sort the names before comparing more than one.
    std::vector<std::string> files() {
        std::vector<std::string> names;
        if (fs::exists(presetFolder()))
            for (const auto& e : fs::directory_iterator(presetFolder()))
                names.push_back(e.path().filename().string());
        return names;
    }

    std::unique_ptr<panel::PanelSection> section = panel::makePresetSection(*model, services);
};

TEST_F(PresetSectionTest, SavingUnderANewNameWritesItsFileAndSelectsIt) {
    edit([](MotionSettings& m) { m.sensitivity = 42; });
    answer = "Тест";
    press(saveAs);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Новый пресет");
    EXPECT_EQ(asked[0].message, "Сохранит текущие настройки лица, движения, эха и окон.");
    EXPECT_EQ(asked[0].placeholder, "Название");

    std::ifstream in(presetFolder() / "Тест.json");
    ASSERT_TRUE(in.good());
    const Json doc = Json::parse(in);
    EXPECT_EQ(doc["formatVersion"], 2);
    EXPECT_EQ(doc["name"], "Тест");
    EXPECT_EQ(doc["settings"]["sensitivity"], 42);

    EXPECT_EQ(status(), "Как в пресете «Тест», ничего не изменено.");
    EXPECT_EQ(defaults->getString("selectedPreset"), "Тест");
    const auto picker = row(build(), "presets.preset");
    EXPECT_EQ(picker.options[picker.selected], "Тест");
    // "—" is the entry for no preset and is not offered once a preset is selected.
    EXPECT_EQ(std::count(picker.options.begin(), picker.options.end(), "—"), 0);
    // Nothing to save over a stored preset that is unchanged; it can be deleted.
    EXPECT_EQ(enabled(), (std::vector<bool>{false, true, true, true, true}));
}

TEST_F(PresetSectionTest, ARunThatDoesNotPersistSaysSoAndWritesOnlyTheNamedPreset) {
    // Comes before the first edit, so the whole test runs without persisting.
    model->setPersists(false);
    edit([](MotionSettings& m) { m.fade = 0.5; });
    auto rows = build().front().rows;
    // Guards the fixed positions read below: the test-run hint is row 1 and the status row 2.
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[1].title, "Тестовый запуск с флагами командной строки: изменения не сохраняются.");
    EXPECT_EQ(rows[2].title, "Свои настройки, не из пресета.");

    pick("Хаос (встроенный)");  // the own look would be kept aside in a persisting run
    answer = "Тест";
    press(saveAs);
    EXPECT_EQ(status(), "Как в пресете «Тест», ничего не изменено.");
    EXPECT_EQ(row(build(), "presets.testRun").kind, panel::RowKind::hint);
    EXPECT_EQ(files(), std::vector<std::string>{"Тест.json"});
    // The look and the selection live in memory only: no save is waiting and neither key reaches
    // the defaults. The preset file is the one thing written.
    EXPECT_FALSE(model->isSavePending());
    EXPECT_FALSE(defaults->getString("selectedPreset"));
    EXPECT_FALSE(defaults->getData("motionSettings"));
}

TEST_F(PresetSectionTest, StatusAndButtonsFollowTheSelectionAndItsChanges) {
    // No preset yet.
    auto picker = row(build(), "presets.preset");
    EXPECT_EQ(picker.options.front(), "—");
    EXPECT_EQ(picker.selected, 0);
    EXPECT_EQ(status(), "Свои настройки, не из пресета.");
    // The first three flags are save, save as and delete. Saving over needs a stored preset with
    // changes and deleting needs a stored preset, so without a selection both are off.
    EXPECT_EQ(enabled(), (std::vector<bool>{false, true, false, true, true}));
    picker.choose(0);  // "—" chooses nothing
    EXPECT_EQ(model->presets().selectedName(), std::nullopt);
    // A selected name whose preset is gone reads as no selection.
    model->presets().setSelectedName("Нет такого");
    EXPECT_EQ(row(build(), "presets.preset").selected, 0);
    EXPECT_EQ(status(), "Свои настройки, не из пресета.");

    // A built-in preset, changed: neither saved over nor deleted, but can be brought back.
    pick("Хаос (встроенный)");
    picker = row(build(), "presets.preset");
    EXPECT_EQ(std::count(picker.options.begin(), picker.options.end(), "—"), 0);
    // The menu adds "(встроенный)" to a built-in preset's name; the status and selectedName() use
    // the bare "Хаос".
    EXPECT_EQ(picker.options[picker.selected], "Хаос (встроенный)");
    EXPECT_EQ(model->motion().sensitivity, 85);
    edit([](MotionSettings& m) {
        m.sensitivity = 50;
        m.effects.nightVision.gain = 2;
    });
    // Sensitivity has a title of its own, while the gain is reported under its effect, which makes
    // two labels.
    EXPECT_EQ(status(), "Основа: «Хаос» · изменено 2: Чувствительность, Эффекты: Night Vision");
    EXPECT_EQ(row(build(), "presets.status").tone, panel::Tone::orange);
    pick("Хаос (встроенный)");  // the menu's current item again: no new choice, the changes stay
    EXPECT_EQ(model->motion().sensitivity, 50);
    EXPECT_EQ(enabled(), (std::vector<bool>{false, true, false, true, true}));
    row(build(), "presets.revert").choose(0);
    EXPECT_EQ(model->motion().sensitivity, 85);
    EXPECT_EQ(model->presets().selectedName(), "Хаос");
    // The revert row is there while the look differs from the preset and goes once they match.
    EXPECT_EQ(panel::findRow(build(), "presets.revert"), nullptr);
    EXPECT_TRUE(files().empty());  // nothing kept aside by bringing it back

    // A stored preset: saved over in its own file; changed back by hand it is unchanged again.
    answer = "Мой";
    press(saveAs);
    edit([](MotionSettings& m) { m.maxWindows = 300; });
    EXPECT_EQ(enabled(), (std::vector<bool>{true, true, true, true, true}));
    // Being modified is a comparison with the stored preset, not a mark left by editing. 400 is
    // the value "Мой" was saved with, taken over from "Хаос", so setting it again clears the
    // change.
    edit([](MotionSettings& m) { m.maxWindows = 400; });
    EXPECT_EQ(status(), "Как в пресете «Мой», ничего не изменено.");
    edit([](MotionSettings& m) { m.maxWindows = 300; });
    press(save);
    EXPECT_EQ(status(), "Как в пресете «Мой», ничего не изменено.");
    EXPECT_EQ(model->presets().selected()->settings.maxWindows, 300);
    EXPECT_EQ(files(), std::vector<std::string>{"Мой.json"});

    // Only the order of a list differs: modified for saving, but no setting is named.
    edit([](MotionSettings& m) { std::reverse(m.effects.mixPool.begin(), m.effects.mixPool.end()); });
    // The check for modification sees the order of mixPool, while the labels compare it as a set.
    // Hence a count of 0 with nothing after the colon, and yet an enabled save button.
    EXPECT_EQ(status(), "Основа: «Мой» · изменено 0: ");
    EXPECT_TRUE(enabled()[save]);
}

TEST_F(PresetSectionTest, DeletingAsksFirstAndFailuresShowInRed) {
    answer = "Мой";
    press(saveAs);
    confirmAnswer = false;
    press(remove);
    EXPECT_EQ(confirmed, std::vector<std::string>{"Удалить пресет «Мой»?"});
    EXPECT_EQ(files(), std::vector<std::string>{"Мой.json"});
    confirmAnswer = true;
    press(remove);
    EXPECT_TRUE(files().empty());
    // Deleting the selected preset also ends its selection, so the status is the one for a look
    // without a preset.
    EXPECT_EQ(status(), "Свои настройки, не из пресета.");

    // A blank name goes to the store, which refuses it; the next good save clears the message.
    answer = "  ";
    press(saveAs);
    const auto error = row(build(), "presets.error");
    EXPECT_EQ(error.title, "Нельзя перезаписать встроенный пресет. Выбери другое название.");
    EXPECT_EQ(error.tone, panel::Tone::red);
    answer = std::nullopt;  // cancelled: nothing happens
    press(saveAs);
    // The earlier error outlives a cancelled question, since no save was tried that could clear
    // it.
    EXPECT_NE(panel::findRow(build(), "presets.error"), nullptr);
    answer = "Другой";
    press(saveAs);
    EXPECT_EQ(panel::findRow(build(), "presets.error"), nullptr);
}

TEST_F(PresetSectionTest, AnAnswerAfterTheSectionHasGoneChangesNothing) {
    std::function<void(std::optional<std::string>)> later;
    // Keeps the callback instead of answering at once as the fixture does, so the test decides
    // when the answer comes. Swapping the service after the section was made works only as long as
    // the section refers to the fixture's `services` and holds no copy.
    services.askText = [&](const panel::PanelServices::Ask&,
                           std::function<void(std::optional<std::string>)> done) { later = std::move(done); };
    press(saveAs);
    press(saveAs);  // the alert is already open
    ASSERT_TRUE(later);
    // The callback now outlives its section, so it has to notice that the section is gone before
    // using it.
    section.reset();
    later("Тест");
    EXPECT_TRUE(files().empty());
}

// Labels come in the order of the title table, not of the edits, and a label shared by several
// changed keys appears once.
TEST(ChangedSettings, LabelsAreTitledGroupedByTheTitleTableAndNamedOnce) {
    struct Case {
        const char* what;
        std::function<void(MotionSettings&)> change;
        std::vector<std::string> labels;
    };
    const std::vector<Case> cases = {
        {"face trail and respawn, part trail",
         [](MotionSettings& m) {
             // Edited in the reverse of the expected order, so labels listed in edit order would
             // fail.
             m.partTrail = 9;
             m.faceTrail = 2;
             m.faceRespawn = 0.5;
         },
         {"Лицо: новое окно", "Лицо: окон в стопке", "Части: окон в стопке"}},
        {"two settings of one effect",
         [](MotionSettings& m) {
             // Both fields belong to one effect, so they share a single label.
             m.effects.nightVision.gain = 2;
             m.effects.nightVision.grain = 0.1;
         },
         {"Эффекты: Night Vision"}},
        {"the chosen effect and the stretch effects",
         [](MotionSettings& m) {
             // The choice of effect belongs to no single effect and gets the bare group title. It
             // is listed first although it is changed second.
             m.stretchEffects = false;
             m.effects.effect = "dither";
         },
         {"Эффекты", "Эффекты поверх растяжения"}},
        {"an effect setting of no effect kind",
         [](MotionSettings& m) { m.effects.crtGuest.lines = 100; },
         {"Эффекты"}},
        {"motion titles by table group",
         [](MotionSettings& m) {
             m.motionRespawn = 1;
             m.motion = false;
             m.motionOverFace = false;
         },
         {"Движение поверх лица", "Движение", "Движение: новое окно"}},
        {"sound first, lists as sets",
         [](MotionSettings& m) {
             // Lists are reported by the name of their setting, whatever elements they gained or
             // lost.
             m.maxWindows = 50;
             m.sound.threshold = 0.5;
             m.stretch = 0.5;
             m.stretchTargets = {"eye"};
             m.parts = {"hand"};
         },
         {"Звук", "Части лица и тела", "Максимум окон", "Растяжение", "Растяжение: на что"}},
        {"reordered list",
         [](MotionSettings& m) { std::reverse(m.effects.mixPool.begin(), m.effects.mixPool.end()); },
         {}},
    };
    for (const auto& c : cases) {
        // Each case starts from the default look and is compared with it. A value in a case must
        // therefore differ from its default, or the expected label disappears.
        MotionSettings look;
        c.change(look);
        EXPECT_EQ(panel::changedSettings(look, MotionSettings()), c.labels) << c.what;
    }

    // Every key of the look has its title, in the table's one order.
    const Json keys = MotionSettings().encode();
    const auto& titles = panel::settingTitles();
    // Equal sizes together with exactly one title per key rule out missing, doubled and leftover
    // titles. A new setting needs its entry in the table for this to hold.
    EXPECT_EQ(titles.size(), keys.size());
    for (const auto& [key, value] : keys.items())
        EXPECT_EQ(std::count_if(titles.begin(), titles.end(), [&](const auto& t) { return t.key == key; }), 1)
            << key;
    EXPECT_EQ(titles.front().key, "sound");
    EXPECT_EQ(titles.back().title, "Сглаживать рамки лица");
}

}  // namespace
}  // namespace orvane
