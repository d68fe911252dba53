/*
 * Remembers whether the folder was there and compares that with a new look at each timer tick, so
 * the callback hears changes and not looks. watch takes the first reading itself, without a call.
 */
#include "app/shell/folder_watch.h"

#include <system_error>
#include <utility>

namespace orvane {

FolderWatch::FolderWatch(std::function<void()> changed, QObject* parent)
    : QObject(parent), changed_(std::move(changed)) {
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, [this] { look(); });
}

bool FolderWatch::exists(const std::filesystem::path& folder) {
    std::error_code error;
    // The error-code form does not throw on a failed look; the folder then counts as absent.
    return !folder.empty() && std::filesystem::exists(folder, error);
}

void FolderWatch::watch(const std::optional<std::filesystem::path>& folder) {
    present_ = folder && exists(*folder);
    if (folder == folder_) return;
    folder_ = folder;
    if (folder_)
        timer_.start();
    else
        timer_.stop();
}

void FolderWatch::look() {
    if (!folder_) return;
    const bool now = exists(*folder_);
    if (now == present_) return;
    present_ = now;
    if (changed_) changed_();
}

}  // namespace orvane
