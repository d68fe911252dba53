#pragma once

#include <QObject>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/motion_settings.h"
#include "app/model/preset.h"
#include "platform/defaults/user_defaults.h"

namespace orvane {

class AppModel;

// The presets: eleven built-in looks and the user's own, one JSON file each in the preset
// folder, with the name of the one chosen last ("selectedPreset"). Choosing a preset first
// keeps a look that no preset holds as "Мои последние настройки", so switching never loses
// the user's own adjustments. Main thread only; file work is synchronous (files are small).
//
// Observers connect to the change signals; assigning an equal value signals nothing.
class PresetStore : public QObject {
    Q_OBJECT

public:
    using LogLine = std::function<void(std::string_view)>;

    static constexpr std::string_view keptName = "Мои последние настройки";
    static constexpr std::string_view builtInMessage =
        "Нельзя перезаписать встроенный пресет. Выбери другое название.";

    // Reads "selectedPreset" from `defaults` and the folder. `log` receives the diagnostic
    // lines; `Log::print` when none is given.
    PresetStore(std::filesystem::path folder, std::shared_ptr<UserDefaults> defaults, LogLine log,
                QObject* parent = nullptr);
    // The standard defaults and log.
    explicit PresetStore(std::filesystem::path folder, QObject* parent = nullptr);

    // The data folder's "Presets".
    static std::filesystem::path defaultFolder();
    // Made once, in their fixed order.
    static const std::vector<Preset>& builtIns();

    // The built-in presets in their order, then the user presets in file-browser name order.
    const std::vector<Preset>& presets() const { return presets_; }
    // The last failure of a save or delete, for the user.
    const std::optional<std::string>& error() const { return error_; }
    // Whether the selection is stored and kept looks are written; runs whose command line
    // overrides stored settings turn it off through the model.
    bool persists() const { return persists_; }
    void setPersists(bool persists);
    // A preset held in memory only (the one named on the command line).
    const std::optional<Preset>& temporary() const { return temporary_; }
    void setTemporary(std::optional<Preset> preset);
    const std::optional<std::string>& selectedName() const { return selectedName_; }
    // Every assignment, also an equal one, stores "selectedPreset" while persisting (absent
    // removes it).
    void setSelectedName(std::optional<std::string> name);
    const std::filesystem::path& folder() const { return folder_; }

    // `temporary` when its name is selected, else the first listed preset of that name.
    std::optional<Preset> selected() const;

    // Rebuilds `presets` from the built-ins and the folder; an unlistable folder gives no
    // user presets, unreadable files and taken names are skipped with a log line.
    void reload();

    // Saves a look as a user preset under a trimmed name, overwriting the file of a user
    // preset of that name; selects it. False, with `error` set, when nothing was saved.
    bool save(const MotionSettings& look, std::string_view name);

    // Saves the look as "Мои последние настройки" unless some preset already holds it,
    // leaving the selection as it was. Writes nothing while not persisting. False only when
    // the save failed (then `error` says why).
    bool keep(const MotionSettings& look);

    // Makes the named preset the model's look, keeping the current look first. When the
    // current look cannot be kept nothing changes (the error is shown); false then, and for
    // a name no preset has.
    bool choose(std::string_view name, AppModel& model);

    // Deletes the file of a user preset (built-in ones stay); a deleted selection is
    // cleared. False when nothing was deleted.
    bool remove(std::string_view name);

    // Creates the folder when missing and shows it in the file manager.
    void openFolder();

    // One preset file: none when it cannot be read or decoded (logged).
    static std::optional<Preset> read(const std::filesystem::path& file, const LogLine& log = {});

    // The preset of the command line's argument: a built-in name, a ".json" path, or a file
    // of that (sanitised) name in `folder`.
    static std::optional<Preset> find(std::string_view argument, const std::filesystem::path& folder,
                                      const LogLine& log = {});
    static std::optional<Preset> find(std::string_view argument);

    // The name with "/" and ":" replaced by "-".
    static std::string fileStem(std::string_view name);

signals:
    void presetsChanged();
    void errorChanged();
    void persistsChanged();
    void temporaryChanged();
    void selectedNameChanged();

private:
    void setError(std::optional<std::string> error);
    void setPresets(std::vector<Preset> presets);
    void logLine(std::string_view line) const;
    std::filesystem::path freeFile(const std::string& stem) const;

    std::filesystem::path folder_;
    std::shared_ptr<UserDefaults> defaults_;
    LogLine log_;
    std::vector<Preset> presets_;
    std::optional<std::string> error_;
    bool persists_ = true;
    std::optional<Preset> temporary_;
    std::optional<std::string> selectedName_;
};

}  // namespace orvane
