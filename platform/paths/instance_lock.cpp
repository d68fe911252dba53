#include "platform/paths/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>

namespace orvane {

namespace {

std::string describe(const std::string& what, const std::filesystem::path& path, int error) {
    return what + " " + path.string() + ": " + std::strerror(error);
}

// The process id the holder wrote, when the file holds one.
std::optional<pid_t> readHolder(int fd) {
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) return std::nullopt;
    long long pid = 0;
    const auto [end, error] = std::from_chars(text, text + n, pid);
    if (error != std::errc() || end == text || pid <= 0 || pid != static_cast<pid_t>(pid))
        return std::nullopt;
    return static_cast<pid_t>(pid);
}

bool isLocalHost(std::string_view host) { return host.empty() || host == "unix" || host == "localhost"; }

}  // namespace

InstanceLock InstanceLock::acquire(const std::filesystem::path& file) {
    InstanceLock lock;
    // A holder that quits removes the file while it still holds the lock: a lock taken on a file
    // that is no longer the one at the path is worth nothing, and the path is tried again.
    constexpr int kTries = 8;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        // Close-on-exec: a program this one starts (a relaunch) must not inherit the lock.
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            lock.error_ = describe("cannot open", file, errno);
            return lock;
        }
        struct stat status {};
        if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
            lock.error_ = "not a regular file: " + file.string();
            ::close(fd);
            return lock;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            if (error == EWOULDBLOCK) {
                lock.outcome_ = Outcome::heldElsewhere;
                lock.holder_ = readHolder(fd);
            } else {
                lock.error_ = describe("cannot lock", file, error);
            }
            ::close(fd);
            return lock;
        }
        struct stat atPath {};
        if (::lstat(file.c_str(), &atPath) != 0 || atPath.st_ino != status.st_ino ||
            atPath.st_dev != status.st_dev) {
            ::close(fd);
            continue;
        }
        lock.outcome_ = Outcome::acquired;
        lock.fd_ = fd;
        lock.file_ = file;
        // The file may still name a dead holder; it names this process from now on.
        const std::string pid = std::to_string(::getpid()) + "\n";
        if (::ftruncate(fd, 0) == 0) {
            [[maybe_unused]] const ssize_t written = ::pwrite(fd, pid.data(), pid.size(), 0);
        }
        return lock;
    }
    lock.error_ = "the lock file keeps being replaced: " + file.string();
    return lock;
}

InstanceLock InstanceLock::unusable(std::string error) {
    InstanceLock lock;
    lock.error_ = std::move(error);
    return lock;
}

std::filesystem::path InstanceLock::folder(const std::optional<std::string>& runtimeFolder, uid_t uid) {
    // The XDG rules ignore a relative value.
    if (runtimeFolder && !runtimeFolder->empty() && runtimeFolder->front() == '/') return *runtimeFolder;
    return std::filesystem::path("/tmp") / ("orvane-" + std::to_string(uid));
}

bool InstanceLock::prepareFolder(const std::filesystem::path& folder, uid_t uid, std::string& error) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = describe("cannot create", folder, errno);
        return false;
    }
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0) {
        error = describe("cannot read", folder, errno);
        return false;
    }
    if (!S_ISDIR(status.st_mode) || status.st_uid != uid || (status.st_mode & 077) != 0) {
        error = "not a private folder of this user: " + folder.string();
        return false;
    }
    return true;
}

std::string InstanceLock::fileName(std::string_view display) {
    std::string_view host;
    std::string_view number = display;
    if (const auto colon = display.rfind(':'); colon != std::string_view::npos) {
        host = display.substr(0, colon);
        number = display.substr(colon + 1);
    }
    if (const auto dot = number.find('.'); dot != std::string_view::npos) number = number.substr(0, dot);
    std::string key = isLocalHost(host) ? std::string(number) : std::string(host) + "-" + std::string(number);
    for (char& c : key) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '.' || c == '-' || c == '_';
        if (!plain) c = '_';
    }
    return "orvane-x11-" + key + ".lock";
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : outcome_(other.outcome_),
      holder_(other.holder_),
      error_(std::move(other.error_)),
      fd_(std::exchange(other.fd_, -1)),
      file_(std::move(other.file_)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        release();
        outcome_ = other.outcome_;
        holder_ = other.holder_;
        error_ = std::move(other.error_);
        fd_ = std::exchange(other.fd_, -1);
        file_ = std::move(other.file_);
    }
    return *this;
}

InstanceLock::~InstanceLock() { release(); }

void InstanceLock::release() {
    if (fd_ < 0) return;
    // Removed while still locked: a launch that opened the old file meanwhile finds it gone
    // once it holds the lock, and takes the new one at the path instead.
    if (!file_.empty()) ::unlink(file_.c_str());
    ::close(fd_);
    fd_ = -1;
}

}  // namespace orvane
