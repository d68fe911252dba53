#pragma once

#include <QObject>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <optional>

namespace orvane {

// Looks once a second whether a folder is there and calls `changed` when it comes or goes: a
// folder on a removable or network disk leaves and returns without any event to hear.
class FolderWatch : public QObject {
public:
    explicit FolderWatch(std::function<void()> changed, QObject* parent = nullptr);

    // Watches `folder` from now on, looking at once; none stops watching.
    void watch(const std::optional<std::filesystem::path>& folder);
    // Whether the watched folder was there at the last look; false when none is watched.
    bool present() const { return present_; }

    static bool exists(const std::filesystem::path& folder);

private:
    void look();

    std::function<void()> changed_;
    std::optional<std::filesystem::path> folder_;
    bool present_ = false;
    QTimer timer_;
};

}  // namespace orvane
