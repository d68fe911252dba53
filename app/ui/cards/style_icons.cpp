// Kept apart from the card: the desktop's headers bring the layer tree's names, which clash
// with the interface's motion helpers.
#include "app/ui/cards/style_icons.h"

#include <sys/stat.h>

#include <chrono>
#include <mutex>
#include <tuple>

#include "app/desktop/desktop_icons.h"

namespace orvane {

namespace {

// What a folder's own entry says of it: adding, removing or renaming an entry changes its
// modification time.
struct FolderStamp {
    std::filesystem::path folder;
    dev_t device = 0;
    ino_t inode = 0;
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
    bool operator==(const FolderStamp&) const = default;
};

std::optional<FolderStamp> stampOf(const std::filesystem::path& folder) {
    struct stat s {};
    if (::stat(folder.c_str(), &s) != 0) return std::nullopt;
    return FolderStamp{folder, s.st_dev, s.st_ino, s.st_mtim.tv_sec, s.st_mtim.tv_nsec};
}

// A folder changed within this many seconds of its count may change again within the same
// tick of a coarse clock (a network or removable disk): its count is not kept.
constexpr std::int64_t kSettleSeconds = 2;

struct LastCount {
    std::mutex lock;
    std::optional<FolderStamp> stamp;
    int count = 0;
};

LastCount& lastCount() {
    static LastCount* instance = new LastCount;
    return *instance;
}

}  // namespace

std::optional<std::filesystem::path> styleIconsFolder() { return DesktopIcons::folder(); }

int styleIconsCount(const std::filesystem::path& folder) {
    const auto before = stampOf(folder);
    LastCount& last = lastCount();
    {
        std::lock_guard guard(last.lock);
        if (before && last.stamp == before) return last.count;
    }
    const int count = DesktopIcons::count(folder);
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    const bool settled = before && stampOf(folder) == before && now - before->seconds >= kSettleSeconds;
    std::lock_guard guard(last.lock);
    last.stamp = settled ? before : std::nullopt;
    last.count = count;
    return count;
}

}  // namespace orvane
