/*
 * Gives the settings tests a common base that needs no real shell, language setting or stored
 * preferences. Its constructor wires the actions and language services to plain fields, which a
 * test sets beforehand or reads afterwards. The page method joins these with the model, the state
 * and the page's local values and evaluates the sections. The handlers capture the fixture itself,
 * so sections must not be used after the test ends.
 */
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/app_model.h"
#include "app/ui/panel/panel_rows.h"
#include "app/ui/settings/settings_actions.h"
#include "app/ui/settings/settings_pages.h"
#include "app/ui/settings/settings_state.h"
#include "platform/defaults/in_memory_defaults.h"
#include "tests/app/light/widget_application.h"
#include "tests/app/ui/panel/panel_testing.h"

namespace orvane::testing {

// The settings' world: a model and the settings' state over in-memory defaults, and actions
// and language services that record what they were asked.
class SettingsTest : public ::testing::Test {
protected:
    SettingsTest() {
        AppModel::Environment env;
        env.defaults = defaults;
        env.presetFolder = std::filesystem::path(folder.path().toStdString()) / "Presets";
        model = std::make_unique<AppModel>(std::move(env));
        actions.isBarVisible = [this] { return barOnScreen; };
        // Records the wish but leaves barOnScreen as it is; a test that wants the shell to answer
        // differently sets that field itself.
        actions.setBarVisible = [this](bool on) { barCalls.push_back(on); };
        actions.resetBarPlace = [this] { ++resets; };
        actions.showWelcome = [this] { ++welcomes; };
        actions.openFineTuning = [this] { ++fineTunings; };
        actions.showAbout = [this] { ++abouts; };
        language.chosen = [this] { return chosen; };
        language.running = [this] { return running; };
        // An explicit choice wins over the system: with chosen "en" and systemNext "ru" the answer
        // is "en".
        language.next = [this] { return chosen.value_or(systemNext); };
        // Keeps each request in order and also takes it over as the choice, so the page shows it
        // when evaluated again.
        language.store = [this](const std::optional<std::string>& code) {
            stored.push_back(code);
            chosen = code;
        };
        language.relaunch = [this] { ++relaunches; };
    }

    // The page's sections as the view would evaluate them now.
    std::vector<panel::FormSection> page(settings::SettingsPage p) {
        settings::PageContext context{
            *model, actions, state, language, *defaults, local, [this] { ++invalidated; }};
        context.cameraDenied = [this] { return cameraDenied; };
        return settings::pageSections(p, context);
    }
    // Replaces the local values as a whole, as when a page is opened. A test that skips it works
    // on the default-made or earlier ones.
    void showPage(settings::SettingsPage p) { local = settings::freshLocal(p, language, *defaults); }

    static const panel::Row& row(const std::vector<panel::FormSection>& sections, std::string_view id) {
        return rowOf(sections, id);
    }

    // Members are made in the order they are declared, so the widget application exists before the
    // members below. The comma expression runs the call and gives the field its value.
    bool app_ = (widgetApplication(), true);
    // Declared before the model, so the folder is removed only after the model that got a path
    // inside it is gone.
    QTemporaryDir folder;
    // Shared by the model and the state, and must stand above state, whose initializer uses it.
    std::shared_ptr<InMemoryDefaults> defaults = std::make_shared<InMemoryDefaults>();
    std::unique_ptr<AppModel> model;
    settings::SettingsState state{defaults};
    settings::SettingsActions actions;
    settings::SettingsLanguage language;
    settings::PageLocal local;
    // What the system answers about camera access, asked at every evaluation.
    bool cameraDenied = false;

    bool barOnScreen = true;
    std::vector<bool> barCalls;
    int resets = 0, welcomes = 0, fineTunings = 0, abouts = 0, relaunches = 0, invalidated = 0;
    std::optional<std::string> chosen;
    std::string running = "ru";
    std::string systemNext = "ru";
    std::vector<std::optional<std::string>> stored;
};

}  // namespace orvane::testing
