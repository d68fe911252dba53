/*
 * Keeps the last wallpaper found for each screen and refreshes it on a worker queue. picture()
 * first goes through prefetch(), which starts a read when none runs and the last one is stale, and
 * then answers at once from entries_. The worker's result is posted back to the main thread, where
 * arrived() stores it and reports a change. Since entries_ is touched on the main thread only, it
 * needs no lock.
 */
#include "app/desktop/desktop_wallpaper.h"

#include <utility>

#include "platform/dispatch/main_queue.h"
#include "platform/dispatch/serial_queue.h"

namespace orvane {

namespace {

bool same(const std::optional<Wallpaper::Picture>& a, const std::optional<Wallpaper::Picture>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || (a->layout == b->layout && a->image == b->image);
}

}  // namespace

DesktopWallpaper& DesktopWallpaper::shared() {
    // Kept for the whole process: reads may still be under way at its end.
    static auto* wallpaper = new DesktopWallpaper([](const ScreenInfo& screen) {
        // Wallpaper::Sources::forScreen runs here, on the thread that asks for the reader; just
        // the returned function runs on the worker.
        return [screen, sources = Wallpaper::Sources::forScreen(screen)] {
            return Wallpaper::read(screen, sources);
        };
    });
    return *wallpaper;
}

// A quit does not wait for a settings tool that does not answer.
DesktopWallpaper::DesktopWallpaper(Reader reader, double fresh)
    : reader_(std::move(reader)),
      fresh_(fresh),
      queue_(std::make_unique<SerialQueue>("orvane.wallpaper", SerialQueue::AtQuit::close)) {}

DesktopWallpaper::~DesktopWallpaper() { queue_->stop(SerialQueue::StopMode::drop); }

// Frame and scale belong to the key, so a screen that moves or is resized gets a new, unknown
// entry.
std::string DesktopWallpaper::key(const ScreenInfo& screen) {
    const Rect& f = screen.frame;
    return screen.output + " " + std::to_string(f.minX()) + " " + std::to_string(f.minY()) + " " +
           std::to_string(f.width()) + " " + std::to_string(f.height()) + " " + std::to_string(screen.scale);
}

std::optional<Wallpaper::Picture> DesktopWallpaper::picture(const ScreenInfo& screen) {
    prefetch(screen);
    return entries_[key(screen)].picture;
}

Wallpaper::Layout DesktopWallpaper::layout(const ScreenInfo& screen) {
    const auto found = picture(screen);
    return found ? found->layout : Wallpaper::Layout{};
}

bool DesktopWallpaper::known(const ScreenInfo& screen) const {
    const auto found = entries_.find(key(screen));
    return found != entries_.end() && found->second.known;
}

void DesktopWallpaper::prefetch(const ScreenInfo& screen) {
    const std::string k = key(screen);
    Entry& entry = entries_[k];
    const auto now = std::chrono::steady_clock::now();
    if (entry.reading || (entry.known && now - entry.readAt < std::chrono::duration<double>(fresh_))) return;
    entry.reading = true;
    // reader_(screen) is called in the capture list, still on the main thread. The weak pointer
    // expires with this object, so an answer that comes too late is dropped.
    queue_->async([read = reader_(screen), k, alive = std::weak_ptr<int>(alive_), self = this] {
        auto found = read();
        MainQueue::post([k, alive, self, found = std::move(found)]() mutable {
            if (!alive.expired()) self->arrived(k, std::move(found));
        });
    });
}

void DesktopWallpaper::arrived(const std::string& k, std::optional<Wallpaper::Picture> picture) {
    Entry& entry = entries_[k];
    entry.reading = false;
    entry.readAt = std::chrono::steady_clock::now();
    // Must be worked out before known and picture are overwritten. A first answer counts as a
    // change even without a picture.
    const bool changed = !entry.known || !same(entry.picture, picture);
    entry.known = true;
    entry.picture = std::move(picture);
    if (changed && onChange) onChange();
}

}  // namespace orvane
