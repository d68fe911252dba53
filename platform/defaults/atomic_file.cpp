#include "platform/defaults/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

namespace orvane {

namespace {

std::string errnoText(const char* step) { return std::string(step) + ": " + std::strerror(errno); }

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

Result<Unit, std::string> writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                                              const std::function<void()>& beforeRename) {
    std::filesystem::path dir = path.parent_path();
    if (dir.empty()) dir = ".";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return fail("create folder " + dir.string() + ": " + ec.message());

    std::string tmpl = path.string() + ".tmp-XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return fail(errnoText("create temporary file"));
    const std::string tmp(name.data());

    auto abandon = [&](std::string why) {
        ::unlink(tmp.c_str());
        return fail(std::move(why));
    };
    if (!writeAll(fd, bytes)) {
        auto why = errnoText("write");
        ::close(fd);
        return abandon(why);
    }
    if (::fsync(fd) != 0) {
        auto why = errnoText("fsync");
        ::close(fd);
        return abandon(why);
    }
    if (::close(fd) != 0) return abandon(errnoText("close"));
    if (beforeRename) beforeRename();
    if (::rename(tmp.c_str(), path.c_str()) != 0) return abandon(errnoText("rename"));

    // The rename itself is durable only once the folder's entry is on disk.
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return Unit{};
}

}  // namespace orvane
