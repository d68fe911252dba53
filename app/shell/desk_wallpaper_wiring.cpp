#include "app/shell/desk_wallpaper_wiring.h"

#include <QAbstractNativeEventFilter>
#include <optional>

#include "app/desktop/desk_picture.h"
#include "app/lab/map_colors.h"
#include "app/stage/emulated_desk.h"
#include "platform/dispatch/main_queue.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/screens/root_pixmap.h"
#include "platform/screens/screens.h"

namespace orvane {

namespace {

std::optional<ScreenInfo> screenInfo(const Rect& frame) {
    for (const ScreenInfo& s : Screens::shared().list())
        if (s.frame == frame) return s;
    return std::nullopt;
}

WallpaperColorsRef quickColors(const Rect& frame) {
    const auto screen = screenInfo(frame);
    const auto picture = screen ? DeskPicture::quick(*screen) : std::nullopt;
    if (!picture) return nullptr;
    return MapColors::of(WallpaperMap::fromPicture(picture->image, screen->frame, picture->layout.gravity,
                                                   picture->layout.fill));
}

struct DeskWallpaper {
    // A capture may wait seconds on the settings tool; a quit does not wait for it.
    SerialQueue captures{"orvane.desk-wallpaper", SerialQueue::AtQuit::close};
    std::unique_ptr<QAbstractNativeEventFilter> watch;
};

}  // namespace

void installDeskWallpaper(const std::shared_ptr<EmulatedDesk>& desk) {
    static std::unique_ptr<DeskWallpaper> installed;
    if (installed || !desk) return;
    installed = std::make_unique<DeskWallpaper>();
    SerialQueue* queue = &installed->captures;
    desk->setWallpaperSources(
        [](const DeskScreen& screen) { return quickColors(screen.frame); },
        [queue](const DeskScreen& screen, std::function<void(WallpaperColorsRef)> done) {
            const auto info = screenInfo(screen.frame);
            if (!info) {
                done(nullptr);
                return;
            }
            queue->async([capture = DeskPicture::prepare(*info), done]() mutable {
                auto colors = MapColors::of(capture.take());
                MainQueue::post([done = std::move(done), colors = std::move(colors)] { done(colors); });
            });
        });
    std::weak_ptr<EmulatedDesk> weak = desk;
    installed->watch = watchRootPixmap([weak] {
        const auto d = weak.lock();
        if (!d) return;
        for (const auto& overlay : d->overlays())
            if (auto colors = quickColors(overlay->screenFrame())) overlay->adoptWallpaper(std::move(colors));
    });
}

}  // namespace orvane
