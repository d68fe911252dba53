#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/defaults/user_defaults.h"

namespace orvane {

// Keeps the desktop's dock out of a take: switches its automatic hiding on for the take and back
// afterwards, but only when this program switched it. Whether it did is kept in the user
// defaults, so a take cut short by a crash is mended at the next launch. No dock here answers
// these commands, so by default every command is unreachable and the dock is left as it is.
// Main thread only.
class DockHider {
public:
    static constexpr std::string_view kChangedKey = "dockAutohideChangedForTake";
    static constexpr std::string_view kGet = "get autohide of dock preferences";
    static constexpr std::string_view kSetOn = "set autohide of dock preferences to true";
    static constexpr std::string_view kSetOff = "set autohide of dock preferences to false";

    // Runs one dock command and gives its answer; none when the dock cannot be reached.
    using Runner = std::function<std::optional<std::string>(std::string_view command)>;

    // The runner of this system: there is no dock to ask.
    static std::optional<std::string> unreachable(std::string_view command);

    // True when the dock now hides itself (or already did); false when its setting could not be
    // read or changed.
    static bool hide(UserDefaults& defaults, const Runner& run = unreachable);
    static bool hide() { return hide(*UserDefaults::standard()); }
    // Switches automatic hiding off again when this program switched it on.
    static void restore(UserDefaults& defaults, const Runner& run = unreachable);
    static void restore() { restore(*UserDefaults::standard()); }
};

}  // namespace orvane
