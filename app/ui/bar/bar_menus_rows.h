#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/model/preset.h"
#include "app/model/source_choice.h"
#include "app/ui/control_bar_actions.h"

namespace orvane {

class AppModel;

// One row of a bar menu, before it becomes a menu item. Rows are built fresh on every click
// from the model and the actions; check marks and enabled states are fixed then.
struct BarMenuRow {
    enum class Kind { item, header, separator, submenu };

    Kind kind = Kind::item;
    QString title;
    // A symbol name; empty for none.
    QString symbol;
    // A second, smaller line under the title.
    QString subtitle;
    // Portable key text ("Ctrl+,"); empty for none.
    QString shortcut;
    bool checked = false;
    bool enabled = true;
    // Empty for a row without an action (headers, notices, submenu titles).
    std::function<void()> run;
    // The submenu's rows.
    std::vector<BarMenuRow> rows;

    static BarMenuRow header(QString title);
    static BarMenuRow separator();
    static BarMenuRow action(QString title, QString symbol, bool checked, std::function<void()> run);
    // A row without an action, as a notice or a submenu's title.
    static BarMenuRow plain(QString title, QString symbol);
};

// What the camera menu needs from outside the model.
struct CameraMenuWorld {
    // The remembered videos, most recent first.
    std::vector<std::string> recentVideos;
    // The open panel for one movie; none when cancelled.
    std::function<std::optional<SourceChoice>()> pickVideo;
};

std::vector<BarMenuRow> cameraMenuRows(AppModel& model, const ControlBarActions& actions,
                                       const CameraMenuWorld& world);
std::vector<BarMenuRow> effectMenuRows(AppModel& model, const ControlBarActions& actions);
std::vector<BarMenuRow> presetMenuRows(AppModel& model);
// The preset rows: built-in presets first, then the user's, a separator between the groups.
std::vector<BarMenuRow> presetRows(const std::vector<Preset>& presets,
                                   const std::optional<std::string>& selected,
                                   const std::function<void(const std::string& name)>& choose);
std::vector<BarMenuRow> settingsMenuRows(AppModel& model, const ControlBarActions& actions);
std::vector<BarMenuRow> inkMenuRows(AppModel& model);

}  // namespace orvane
