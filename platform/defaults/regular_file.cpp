#include "platform/defaults/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

namespace orvane {

RegularFileRead readRegularFile(const std::filesystem::path& path, std::size_t maxBytes) {
    using State = RegularFileRead::State;
    auto unreadable = [](std::string reason) {
        return RegularFileRead{State::unreadable, {}, std::move(reason)};
    };

    // Checked before opening, so no device or FIFO sees an open at all; checked again on the
    // descriptor, since the path may change in between. O_NONBLOCK keeps that open from
    // waiting on a FIFO's writer; a regular file ignores it.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return {};
        return unreadable(std::strerror(errno));
    }
    if (!S_ISREG(st.st_mode)) return unreadable("not a regular file");

    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) return {};
        return unreadable(std::strerror(errno));
    }
    RegularFileRead out{State::read, {}, {}};
    if (::fstat(fd, &st) != 0) {
        out = unreadable(std::strerror(errno));
    } else if (!S_ISREG(st.st_mode)) {
        out = unreadable("not a regular file");
    } else if (static_cast<std::uintmax_t>(st.st_size) > maxBytes) {
        out = unreadable("file too large");
    } else {
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                out = unreadable(std::strerror(errno));
                break;
            }
            if (n == 0) break;
            out.bytes.append(buf, static_cast<std::size_t>(n));
            // The file may grow while it is read.
            if (out.bytes.size() > maxBytes) {
                out = unreadable("file too large");
                break;
            }
        }
    }
    ::close(fd);
    return out;
}

std::optional<std::string> notRegularFile(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? "no such file" : std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return "a folder, not a file";
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    return std::nullopt;
}

}  // namespace orvane
