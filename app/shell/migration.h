#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/defaults/user_defaults.h"

namespace orvane {

// Carries the files and settings of earlier versions over at the start of every launch,
// before anything reads them. It acts once: after the move the earlier folder is gone, and
// after the copy the defaults record it (`doneKey`), so later launches keep what the user
// changed since, even while the look was never saved.
class Migration {
public:
    // The earlier versions' folder in the user's data folder, and the name their settings
    // went by (their store: $XDG_CONFIG_HOME/pellum-view/defaults.json).
    static constexpr std::string_view earlierFolder = "pellum-view";
    static constexpr std::string_view earlierIdentifier = "pellum-view";
    // True once the earlier settings were copied.
    static constexpr std::string_view doneKey = "migrationDone";

    // Both steps on the process's folders and standard defaults, which must be installed.
    static void run();

    // Moves applicationSupport/pellum-view to applicationSupport/Orvane when only the earlier
    // one exists. Gives the log line of what happened (also printed when logging), none when
    // there was nothing to do.
    static std::optional<std::string> moveSupportFolder(const std::filesystem::path& applicationSupport);

    // Copies the earlier settings file into `defaults` unless they already hold a saved look or
    // a copy was made before, then records the copy; keys of the system ("NS…", "Apple…")
    // stay behind. A missing, unreadable or empty earlier file (or anything but a regular
    // file) copies nothing. Gives the log line, as `moveSupportFolder` does.
    static std::optional<std::string> copyDefaults(UserDefaults& defaults,
                                                   const std::filesystem::path& earlierFile);

    // $XDG_CONFIG_HOME (or ~/.config) + "pellum-view/defaults.json".
    static std::filesystem::path earlierDefaultsPath(const std::filesystem::path& configFolder);
};

}  // namespace orvane
