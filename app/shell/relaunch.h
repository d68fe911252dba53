#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// Starts a new instance of the program once this one has ended, for every path that needs a
// fresh process (a changed interface language, the application's own relaunch). The new
// instance is this program's own file started directly, never through a shell; it waits at
// entry until the old process is gone, so the two never run side by side.
class Relaunch {
public:
    // Names the process the new instance waits for; removed from the environment once read.
    static constexpr const char* waitVariable = "ORVANE_RELAUNCH_AFTER";
    // The new instance gives up waiting after this long, so a stuck or reused process
    // identifier cannot keep it from starting.
    static constexpr double longestWait = 10.0;
    static constexpr double pollInterval = 0.1;

    struct Command {
        std::filesystem::path program;
        pid_t waitFor = 0;
        bool operator==(const Command&) const = default;
    };

    // This program's file (/proc/self/exe) and this process; none when the file is unknown.
    static std::optional<Command> command();

    // Starts `command` detached, with `waitVariable` set; false when it could not start.
    static bool start(const Command& command);

    // Starts the new instance (a failure is ignored) and asks the application to quit, which
    // runs the normal shutdown. `terminate` replaces the quit for tests.
    static void relaunch(const std::function<void()>& terminate = {});

    // At process entry, given `waitVariable`'s value as read at launch: when this process was
    // started by `relaunch`, waits until the old one has ended (at most `longestWait`).
    static void waitForPredecessor(std::optional<std::string_view> value);

    // The process identifier in `text`: decimal digits only, above 0 and in range.
    static std::optional<pid_t> parseProcessId(std::string_view text);

    // Polls until `pid` no longer runs (gone, or a zombie nobody reaped yet); false when it
    // still ran after `timeout` seconds.
    static bool waitForExit(pid_t pid, double timeout, double poll = pollInterval);
};

}  // namespace orvane
