#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// Keeps one running instance per X display: an exclusive advisory lock (flock) on a file in
// the user's runtime folder, held for the life of the process through an open descriptor. An
// orderly end removes the file; the kernel drops the lock however the process ends, so a file
// left behind by a killed process never blocks a later launch; the holder's process id in the
// file is only for messages.
class InstanceLock {
public:
    enum class Outcome { acquired, heldElsewhere, failed };

    // Takes the lock on `file`, creating it when missing; never waits for it.
    [[nodiscard]] static InstanceLock acquire(const std::filesystem::path& file);

    // A lock that cannot be used, for `error`.
    [[nodiscard]] static InstanceLock unusable(std::string error);

    // Where the lock files live: an absolute `runtimeFolder` ($XDG_RUNTIME_DIR), else a private
    // folder named for the user under /tmp.
    static std::filesystem::path folder(const std::optional<std::string>& runtimeFolder, uid_t uid);
    // Creates the folder when it is missing; false (with `error`) when it is not a real folder
    // of this user closed to others, where somebody else could plant or hold the file.
    static bool prepareFolder(const std::filesystem::path& folder, uid_t uid, std::string& error);
    // The lock file's name for an X display ("host:number[.screen]"): the screen is left out,
    // since all screens of a display are one desktop, and the local spellings of the host are
    // one host.
    static std::string fileName(std::string_view display);

    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    // Lets the lock go and removes its file.
    ~InstanceLock();
    // The same, at once; later calls do nothing.
    void release();

    Outcome outcome() const { return outcome_; }
    // The process that holds the lock, as its file says; none when unknown.
    std::optional<pid_t> holder() const { return holder_; }
    // Why the lock could not be used (`failed`).
    const std::string& error() const { return error_; }

private:
    InstanceLock() = default;

    Outcome outcome_ = Outcome::failed;
    std::optional<pid_t> holder_;
    std::string error_;
    int fd_ = -1;
    std::filesystem::path file_;
};

}  // namespace orvane
