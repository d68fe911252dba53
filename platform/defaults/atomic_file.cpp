/*
 * Saves bytes through a temporary file that is renamed over the target, and sweeps up temporaries
 * left by saves that were killed. Both halves share one naming scheme: the writer appends the
 * suffix and mkostemp's random characters, and the cleanup recognises a leftover by taking the
 * same tail off its name. Once the temporary exists, each error the writer reports goes through
 * abandon(), which unlinks it first.
 */
#include "platform/defaults/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace orvane {

namespace {

constexpr std::string_view kTemporarySuffix = ".tmp-";
constexpr std::size_t kTemporaryRandomChars = 6;  // mkstemp's "XXXXXX"

// The target's name when `name` is one of our temporary files, else empty.
std::string_view temporaryTarget(std::string_view name) {
    const std::size_t tail = kTemporarySuffix.size() + kTemporaryRandomChars;
    // The tail is 5 + 6 = 11 characters, so "a.json.tmp-Ab12Cd" (17) gives "a.json", while a name
    // of 11 or fewer would leave no target.
    if (name.size() <= tail) return {};
    const std::string_view suffix = name.substr(name.size() - tail);
    if (!suffix.starts_with(kTemporarySuffix)) return {};
    for (char c : suffix.substr(kTemporarySuffix.size()))
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return {};
    return name.substr(0, name.size() - tail);
}

std::string errnoText(const char* step) { return std::string(step) + ": " + std::strerror(errno); }

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // write() may take fewer bytes than asked, so the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

Result<Unit, std::string> writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                                              const std::function<void()>& beforeRename) {
    std::filesystem::path dir = path.parent_path();
    // A bare file name has no parent path, and the folder calls below need a real one.
    if (dir.empty()) dir = ".";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return fail("create folder " + dir.string() + ": " + ec.message());

    // The temporary sits beside the target because rename() cannot cross file systems.
    std::string tmpl = path.string() + std::string(kTemporarySuffix) + "XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    // mkostemp replaces the X's in place, so it needs a writable, null-terminated buffer.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return fail(errnoText("create temporary file"));
    const std::string tmp(name.data());

    auto abandon = [&](std::string why) {
        ::unlink(tmp.c_str());
        return fail(std::move(why));
    };
    if (!writeAll(fd, bytes)) {
        // The message is built before close() and unlink(), which may overwrite errno.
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

int removeStaleTemporaryFiles(const std::filesystem::path& folder,
                              const std::function<bool(std::string_view target)>& ours,
                              std::chrono::seconds minimumAge) {
    namespace fs = std::filesystem;
    int removed = 0;
    std::error_code ec;
    const auto now = fs::file_time_type::clock::now();
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::string_view target = temporaryTarget(name);
        if (target.empty() || !ours(target)) continue;
        // A link or anything else with such a name is not one of ours.
        std::error_code statError;
        if (!fs::is_regular_file(it->symlink_status(statError)) || statError) continue;
        const auto written = fs::last_write_time(it->path(), statError);
        // A write time ahead of `now` gives a negative age, so with the default minimum the file
        // stays.
        if (statError || now - written < minimumAge) continue;
        if (::unlink(it->path().c_str()) == 0) ++removed;
    }
    return removed;
}

}  // namespace orvane
