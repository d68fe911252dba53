/*
 * Decides which runs need the display's lock, takes it in a folder prepared for the current user,
 * and words the messages for a launch that finds it held.
 */
#include "app/shell/single_instance.h"

#include <unistd.h>

#include <utility>

namespace orvane {

bool SingleInstance::claims(const Options& o) { return !o.endsOnItsOwn(); }

InstanceLock SingleInstance::claim(std::string_view display,
                                   const std::optional<std::string>& runtimeFolder) {
    const uid_t uid = ::getuid();
    const auto folder = InstanceLock::folder(runtimeFolder, uid);
    std::string error;
    // The folder must be ready before the lock file can go into it; a failure travels back inside
    // the returned lock.
    if (!InstanceLock::prepareFolder(folder, uid, error)) return InstanceLock::unusable(std::move(error));
    return InstanceLock::acquire(folder / InstanceLock::fileName(display));
}

std::string SingleInstance::alreadyRunning(std::optional<pid_t> holder) {
    if (!holder) return "Orvane уже запущен на этом экране.";
    return "Orvane уже запущен на этом экране (процесс " + std::to_string(*holder) + ").";
}

std::string SingleInstance::alreadyRunningLogLine(std::string_view display, std::optional<pid_t> holder) {
    // The parentheses are needed because + binds tighter than ?:.
    return "instance: already running on display " + std::string(display) +
           (holder ? " as process " + std::to_string(*holder) : std::string()) + ", exiting";
}

}  // namespace orvane
