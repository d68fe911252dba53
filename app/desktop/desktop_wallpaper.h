#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/desktop/wallpaper.h"

namespace orvane {

class SerialQueue;

// The desktop's own wallpaper as the main thread uses it. Reading it may take seconds (the
// settings tool answers slowly on some desktops, a movie gives its first frame late), so it
// is read on a worker, once a screen, and read again in the background whenever it is asked
// for after a while, so that a changed wallpaper shows soon. The main thread never waits: it
// takes what the last read found, and hears when a read found something new. Main thread only.
class DesktopWallpaper {
public:
    // Made on the main thread for a screen; gives the read that then runs on the worker.
    using Reader = std::function<std::function<std::optional<Wallpaper::Picture>()>(const ScreenInfo&)>;

    // A screen's wallpaper asked for again within this many seconds of its last read is not
    // read again.
    static constexpr double kFresh = 2.0;

    // The process's, reading the system's sources.
    static DesktopWallpaper& shared();

    explicit DesktopWallpaper(Reader reader, double fresh = kFresh);
    ~DesktopWallpaper();
    DesktopWallpaper(const DesktopWallpaper&) = delete;
    DesktopWallpaper& operator=(const DesktopWallpaper&) = delete;

    // What the last read of `screen` found: none before a first read has ended, or when the
    // screen shows no picture. Starts a read unless one runs or the last is fresh.
    std::optional<Wallpaper::Picture> picture(const ScreenInfo& screen);
    // The picture's layout; aspect fill on black without one.
    Wallpaper::Layout layout(const ScreenInfo& screen);
    // Whether a read of `screen` has ended.
    bool known(const ScreenInfo& screen) const;
    // Starts a read of `screen` unless one runs or the last is fresh.
    void prefetch(const ScreenInfo& screen);

    // Runs on the main thread once a read found something other than what was known before.
    std::function<void()> onChange;

private:
    struct Entry {
        std::optional<Wallpaper::Picture> picture;
        bool known = false;
        bool reading = false;
        std::chrono::steady_clock::time_point readAt;
    };
    static std::string key(const ScreenInfo& screen);
    void arrived(const std::string& key, std::optional<Wallpaper::Picture> picture);

    Reader reader_;
    const double fresh_;
    std::map<std::string, Entry> entries_;
    // Answers of reads still under way check it before they touch this object.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::unique_ptr<SerialQueue> queue_;
};

}  // namespace orvane
