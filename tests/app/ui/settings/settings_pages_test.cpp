/*
 * Checks what the settings pages show and what their controls do, without drawing them. A test
 * builds a page's sections with page, finds a row by its id and calls the row's own handler, such
 * as setOn or choose. The effect is then read from the model, the settings' state, the defaults or
 * the fixture's counters. Sections are a picture of one moment, so a test calls page again to see
 * a change, and showPage to start the page's local values afresh.
 */
#include "app/ui/settings/settings_pages.h"

#include "app/ui/bar/bar_panel.h"
#include "tests/app/ui/settings/settings_testing.h"
#include "tests/support/offscreen_gui.h"

namespace orvane::testing {
namespace {

using settings::SettingsPage;
using P = SettingsPage;

class GeneralPage : public SettingsTest {};

TEST_F(GeneralPage, BarSwitchMirrorsAndAsksTheShellEachTime) {
    showPage(P::general);
    state.setBarVisible(true);
    auto sections = page(P::general);
    EXPECT_TRUE(row(sections, "general.barVisible").on);
    // The handler must do two things: change the settings' state and pass the wish on through the
    // actions, which the fixture records in barCalls.
    row(sections, "general.barVisible").setOn(false);
    EXPECT_FALSE(state.barVisible());
    row(page(P::general), "general.barVisible").setOn(true);
    EXPECT_TRUE(state.barVisible());
    // The direct write to the state above is not in this list; the two entries come from the
    // switch.
    EXPECT_EQ(barCalls, (std::vector<bool>{false, true}));

    row(page(P::general), "general.place").choose(0);
    EXPECT_EQ(resets, 1);
}

TEST_F(GeneralPage, FollowSwitchStartsOnAndStoresItsValue) {
    showPage(P::general);
    // Nothing is stored yet in the fresh defaults, so this is the value for a missing key.
    EXPECT_TRUE(row(page(P::general), "general.follows").on);
    row(page(P::general), "general.follows").setOn(false);
    EXPECT_EQ(defaults->getBool(ControlBar::kStageFollowsKey), false);
    // The row changes without a new showPage, so the handler has to update the page's local value
    // as well as the stored one.
    EXPECT_FALSE(row(page(P::general), "general.follows").on);
    // What the page starts from when shown again.
    showPage(P::general);
    EXPECT_FALSE(row(page(P::general), "general.follows").on);
    // A stored value of the wrong type counts as missing: the text "no" is not read as off, and
    // the switch is on again.
    defaults->set(ControlBar::kStageFollowsKey, std::string("no"));
    showPage(P::general);
    EXPECT_TRUE(row(page(P::general), "general.follows").on);
}

TEST_F(GeneralPage, TourButtonWaitsForTheTakeAndItsCountdown) {
    // Builds the page anew on each call, because optionEnabled in sections made earlier would keep
    // its old value.
    auto enabled = [this] { return row(page(P::general), "general.welcome").optionEnabled.at(0); };
    EXPECT_TRUE(enabled());
    model->setCountdown(3);
    EXPECT_FALSE(enabled());
    // The countdown goes back to 0 before recording starts, so each of the two conditions is seen
    // to disable the button by itself.
    model->setCountdown(0);
    model->setRecording(true);
    EXPECT_FALSE(enabled());
    model->setRecording(false);
    EXPECT_TRUE(enabled());
    row(page(P::general), "general.welcome").choose(0);
    EXPECT_EQ(welcomes, 1);
}

TEST_F(GeneralPage, LanguageShowsThePendingChangeAndRestarts) {
    struct Case {
        std::optional<std::string> chosen;
        std::string running, systemNext;
        int selected;
        std::string hint;
        bool restart;
    };
    // The language after a restart is the chosen one, or the system's when none is chosen. The
    // restart button appears when that differs from the running one: with nothing chosen, "en"
    // running and "ru" next, the first option stays selected and the hint names Russian. A chosen
    // code outside the options, such as "de", selects nothing (-1) and is shown as the bare code.
    const Case cases[] = {
        {std::nullopt, "ru", "ru", 0, "Меняется после перезапуска Orvane.", false},
        {std::nullopt, "en", "ru", 0, "Русский — после перезапуска.", true},
        {std::string("en"), "en", "ru", 1, "Меняется после перезапуска Orvane.", false},
        {std::string("en"), "ru", "ru", 1, "English — после перезапуска.", true},
        {std::string("de"), "ru", "ru", -1, "de — после перезапуска.", true},
    };
    for (const Case& c : cases) {
        chosen = c.chosen;
        running = c.running;
        systemNext = c.systemNext;
        // Comes after the three values are set, because showPage fills the page's local values
        // through the language services that read them.
        showPage(P::general);
        const auto sections = page(P::general);
        const panel::Row& language = row(sections, "general.language");
        EXPECT_EQ(language.selected, c.selected) << c.hint;
        EXPECT_EQ(language.hint, c.hint);
        EXPECT_EQ(language.options, (std::vector<std::string>{"Как в системе", "English", "Русский"}));
        EXPECT_EQ(language.actionTitle, c.restart ? "Перезапустить" : "") << c.hint;
    }

    // The last case left "de" chosen, so the choice is cleared before the clicks are tried.
    chosen.reset();
    running = "ru";
    showPage(P::general);
    row(page(P::general), "general.language").choose(1);
    EXPECT_EQ(stored, (std::vector<std::optional<std::string>>{std::string("en")}));
    const auto after = page(P::general);
    EXPECT_EQ(row(after, "general.language").selected, 1);
    // Choosing a language only stores it; the restart waits for the row's action button.
    row(after, "general.language").act();
    EXPECT_EQ(relaunches, 1);
    row(page(P::general), "general.language").choose(0);
    // The first option stores no code at all, which hands the choice back to the system.
    EXPECT_EQ(stored.back(), std::nullopt);
}

class ComingPages : public SettingsTest {};

TEST_F(ComingPages, AdvancedSwitchesSetTheModeAndTheTestPicture) {
    // Starts from a camera, so that the switch is off and has a source to replace.
    model->setSource(SourceChoice::camera("cam"));
    auto sections = page(P::advanced);
    EXPECT_FALSE(row(sections, "advanced.testPicture").on);
    EXPECT_TRUE(row(sections, "advanced.testPicture").enabled);
    row(sections, "advanced.testPicture").setOn(true);
    EXPECT_EQ(model->source(), SourceChoice::test());
    // Once the test picture is the source, the switch is disabled, so it cannot be turned off from
    // here.
    EXPECT_FALSE(row(page(P::advanced), "advanced.testPicture").enabled);

    // Both switches show the one mode of the model, so they exclude each other: turning lab on
    // below replaces stress without turning it off first.
    row(page(P::advanced), "advanced.stress").setOn(true);
    sections = page(P::advanced);
    EXPECT_TRUE(row(sections, "advanced.stress").on);
    EXPECT_FALSE(row(sections, "advanced.lab").on);
    row(sections, "advanced.lab").setOn(true);
    EXPECT_EQ(model->mode(), AppModel::Mode::lab);
    row(page(P::advanced), "advanced.lab").setOn(false);
    // Turning a switch off does not bring back the earlier mode. Lab leads to sound, although
    // stress came before it, and stress leads to motion.
    EXPECT_EQ(model->mode(), AppModel::Mode::sound);
    row(page(P::advanced), "advanced.stress").setOn(true);
    row(page(P::advanced), "advanced.stress").setOn(false);
    EXPECT_EQ(model->mode(), AppModel::Mode::motion);

    row(page(P::advanced), "advanced.fineTuning").choose(0);
    row(page(P::about), "about.open").choose(0);
    EXPECT_EQ(fineTunings, 1);
    EXPECT_EQ(abouts, 1);
}

TEST_F(ComingPages, KeysOnlyDisplayAndPagesToComeShowTheirHeaderAlone) {
    const auto keys = page(P::keys);
    // The first section is the header and the second holds the shortcuts; the assertion also
    // guards the keys[1] accesses below.
    ASSERT_EQ(keys.size(), 2u);
    std::vector<std::pair<std::string, std::string>> lines;
    for (const panel::Row& r : keys[1].rows) {
        // A row without any of these handlers has nothing to operate and is for reading only.
        EXPECT_FALSE(r.setOn || r.choose || r.setValue || r.setText || r.setChecked);
        lines.emplace_back(r.text, r.valueText);
    }
    EXPECT_EQ(lines, (std::vector<std::pair<std::string, std::string>>{{"Пауза", "Ctrl+Alt+P"},
                                                                       {"Показатели на экране", "Ctrl+Alt+F"},
                                                                       {"Запись", "Ctrl+Alt+R"},
                                                                       {"Аварийный выход", "Ctrl+Alt+Q"}}));
    EXPECT_EQ(keys[1].footer, "Переназначить — скоро.");
    for (P p : settings::kAllPages) {
        const auto sections = page(p);
        ASSERT_FALSE(sections.empty());
        EXPECT_EQ(sections.front().id, "header");
        // Ties pageBuilt to the content in both directions: a page has the header alone exactly
        // when pageBuilt denies it.
        EXPECT_EQ(sections.size() == 1, !settings::pageBuilt(p)) << settings::rawValue(p);
    }
}

// A store on a full disk: changes stay in memory and every write fails.
class FullDiskDefaults final : public UserDefaults {
public:
    std::optional<DefaultsValue> get(std::string_view key) const override { return memory_.get(key); }
    // The value is kept before the failure is reported, so a handler that reads the key already
    // finds the new value. The failure goes through the handler, while the call itself still
    // returns true.
    bool set(std::string_view key, DefaultsValue value) override {
        memory_.set(key, std::move(value));
        if (onFailure_) onFailure_("No space left on device");
        return true;
    }
    void remove(std::string_view key) override { memory_.remove(key); }
    DefaultsValue::Dictionary allValues() const override { return memory_.allValues(); }
    bool synchronize() override { return false; }
    // Keeps one handler; a later call replaces the earlier one, and a write before the first call
    // fails silently.
    void setSaveFailure(SaveFailure onFailure) override { onFailure_ = std::move(onFailure); }

private:
    InMemoryDefaults memory_;
    SaveFailure onFailure_;
};

// Settings that cannot be saved are said on top of every page, under its header, from the
// first failed write on, also after the panel's notice was cleared by a mode switch.
TEST_F(ComingPages, SettingsThatCannotBeSavedAreSaidOnEveryPage) {
    // While saving works the section must be absent, otherwise the checks below would prove
    // nothing.
    for (const P p : {P::general, P::performance}) {
        for (const auto& section : page(p)) EXPECT_NE(section.id, "settings.saveFailure");
    }
    AppModel::Environment env;
    // Only the new model writes to this store. The fixture's own defaults, which page passes
    // along, stay the working ones.
    env.defaults = std::make_shared<FullDiskDefaults>();
    env.presetFolder = std::filesystem::path(folder.path().toStdString()) / "Presets";
    // Replacing the model is enough, since page reads the pointer again on each call.
    model = std::make_unique<AppModel>(std::move(env));
    // Flipping the current value makes it a real change whatever the model started with.
    model->setMirror(!model->mirror());
    // The failure may reach the model only once events have run, so the test waits for it instead
    // of reading it at once.
    ASSERT_TRUE(runEventsUntil([&] { return model->saveFailure().has_value(); }));
    // With the notice gone, the section below can only come from the remembered saveFailure.
    model->setNotice(std::nullopt);
    for (const P p : {P::general, P::camera, P::recording, P::performance, P::models, P::sound, P::keys,
                      P::advanced, P::about}) {
        const auto sections = page(p);
        // Section 0 is the header, so the message has to be at index 1; a shorter page would make
        // that access invalid.
        ASSERT_GE(sections.size(), 2u);
        EXPECT_EQ(sections[1].id, "settings.saveFailure") << int(p);
        EXPECT_EQ(sections[1].rows.at(0).text,
                  "Настройки не сохраняются: No space left on device. Изменения действуют до выхода из программы.");
    }
}

}  // namespace
}  // namespace orvane::testing
