#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/model/app_model.h"
#include "app/ui/panel/panel_rows.h"
#include "core/base/json.h"
#include "platform/defaults/in_memory_defaults.h"
#include "tests/app/light/widget_application.h"

namespace orvane::testing {

// The row `id` of `sections`; fails the test when there is none.
inline const panel::Row& rowOf(const std::vector<panel::FormSection>& sections, std::string_view id) {
    const panel::Row* r = panel::findRow(sections, id);
    if (!r) {
        ADD_FAILURE() << "no row " << id;
        static panel::Row none;
        return none;
    }
    return *r;
}

// Moves a slider, switch or picker away from what it shows, as a user would; false for a row
// that is none of those.
inline bool moveControl(const panel::Row& r) {
    switch (r.kind) {
        case panel::RowKind::slider:
            r.setValue(r.value == r.high ? r.low : r.high);
            return true;
        case panel::RowKind::toggle:
            r.setOn(!r.on);
            return true;
        case panel::RowKind::segments:
        case panel::RowKind::menu:
            r.choose((r.selected + 1) % static_cast<int>(r.options.size()));
            return true;
        default:
            return false;
    }
}

// The keys of an encoded settings object whose values differ between `before` and `after`.
inline std::set<std::string> changedKeys(const Json& before, const Json& after) {
    std::set<std::string> changed;
    for (auto it = after.begin(); it != after.end(); ++it)
        if (!before.contains(it.key()) || before.at(it.key()) != it.value()) changed.insert(it.key());
    return changed;
}

// The panel's world: a model over in-memory defaults and a temporary preset folder, and
// desktop services that answer from fields and record what they were asked.
class PanelTest : public ::testing::Test {
protected:
    PanelTest() {
        AppModel::Environment env;
        env.defaults = defaults;
        env.presetFolder = presetFolder();
        model = std::make_unique<AppModel>(std::move(env));
        services.askText = [this](const panel::PanelServices::Ask& ask,
                                  std::function<void(std::optional<std::string>)> done) {
            asked.push_back(ask);
            done(answer);
        };
        services.confirm = [this](const std::string& title, const std::string&,
                                  std::function<void(bool)> done) {
            confirmed.push_back(title);
            done(confirmAnswer);
        };
        services.pickStemsFolder = [this] { return stemsFolder; };
        services.reveal = [this](const std::filesystem::path& p) { revealed.push_back(p); };
    }

    std::filesystem::path presetFolder() const {
        return std::filesystem::path(folder.path().toStdString()) / "Presets";
    }

    static const panel::Row& row(const std::vector<panel::FormSection>& sections, std::string_view id) {
        return rowOf(sections, id);
    }

    bool app_ = (widgetApplication(), true);
    QTemporaryDir folder;
    std::shared_ptr<InMemoryDefaults> defaults = std::make_shared<InMemoryDefaults>();
    std::unique_ptr<AppModel> model;
    panel::PanelServices services;
    std::optional<std::string> answer;
    bool confirmAnswer = true;
    std::optional<std::filesystem::path> stemsFolder;
    std::vector<panel::PanelServices::Ask> asked;
    std::vector<std::string> confirmed;
    std::vector<std::filesystem::path> revealed;
};

}  // namespace orvane::testing
