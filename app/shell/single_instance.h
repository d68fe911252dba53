#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "app/shell/options.h"
#include "platform/paths/instance_lock.h"

namespace orvane {

// One Orvane per X display: a second launch would find the hot keys taken, could not be quit
// with them, and would write the same settings file. Runs that stay until the user quits take
// the display's lock; developer runs that end on their own (benches, snapshots, calibrations,
// probes, checks, timed takes) may run beside one.
struct SingleInstance {
    static bool claims(const Options& options);

    // The display's lock: `acquired`, `heldElsewhere` (another instance runs), or `failed`
    // when the runtime folder cannot hold it (the run then goes on without it).
    [[nodiscard]] static InstanceLock claim(std::string_view display,
                                            const std::optional<std::string>& runtimeFolder);

    // The user's line for a second launch, without its line break.
    static std::string alreadyRunning(std::optional<pid_t> holder);
    // The log line for it.
    static std::string alreadyRunningLogLine(std::string_view display, std::optional<pid_t> holder);
};

}  // namespace orvane
