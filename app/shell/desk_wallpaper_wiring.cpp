#include "app/shell/desk_wallpaper_wiring.h"

#include <QAbstractNativeEventFilter>
#include <optional>
#include <utility>
#include <vector>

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

// What `quickColors` reads, made on the main thread and read on any: the desktop picture
// without the settings tool, which may take seconds.
struct QuickRead {
    Rect frame;
    ScreenInfo screen;
    Wallpaper::Sources sources;
    WallpaperColorsRef read() const {
        const auto picture = Wallpaper::read(screen, sources);
        if (!picture) return nullptr;
        return MapColors::of(WallpaperMap::fromPicture(picture->image, screen.frame, picture->layout.gravity,
                                                       picture->layout.fill));
    }
};

std::optional<QuickRead> quickRead(const Rect& frame) {
    const auto screen = screenInfo(frame);
    if (!screen) return std::nullopt;
    Wallpaper::Sources sources = Wallpaper::Sources::forScreen(*screen);
    sources.gnomeSetting = nullptr;
    return QuickRead{frame, *screen, std::move(sources)};
}

WallpaperColorsRef quickColors(const Rect& frame) {
    const auto read = quickRead(frame);
    return read ? read->read() : nullptr;
}

// A burst of new root backgrounds (a slideshow, a program setting one each frame) is answered
// once it settles a moment, with the picture set last, read away from the main thread.
constexpr double kRootSettleSeconds = 0.1;

struct DeskWallpaper {
    // A capture may wait seconds on the settings tool; a quit does not wait for it.
    SerialQueue captures{"orvane.desk-wallpaper", SerialQueue::AtQuit::close};
    SerialQueue rootReads{"orvane.root-background", SerialQueue::AtQuit::close};
    std::weak_ptr<EmulatedDesk> desk;
    // A read of the root background is due or running, and another change came since it began.
    bool rootRead = false;
    bool rootChangedAgain = false;
    std::unique_ptr<QAbstractNativeEventFilter> watch;

    void rootChanged();
    void readRoot();
};

std::unique_ptr<DeskWallpaper>& installed() {
    static std::unique_ptr<DeskWallpaper> one;
    return one;
}

void DeskWallpaper::rootChanged() {
    if (rootRead) {
        rootChangedAgain = true;
        return;
    }
    rootRead = true;
    MainQueue::postAfter(kRootSettleSeconds, [] {
        if (installed()) installed()->readRoot();
    });
}

void DeskWallpaper::readRoot() {
    rootChangedAgain = false;
    std::vector<QuickRead> reads;
    if (const auto d = desk.lock())
        for (const auto& overlay : d->overlays())
            if (auto read = quickRead(overlay->screenFrame())) reads.push_back(std::move(*read));
    const bool queued = !reads.empty() && rootReads.async([reads] {
        std::vector<std::pair<Rect, WallpaperColorsRef>> found;
        for (const QuickRead& read : reads)
            if (auto colors = read.read()) found.emplace_back(read.frame, std::move(colors));
        MainQueue::post([found] {
            DeskWallpaper* self = installed().get();
            if (!self) return;
            if (const auto d = self->desk.lock())
                for (const auto& overlay : d->overlays())
                    for (const auto& [frame, colors] : found)
                        if (overlay->screenFrame() == frame) overlay->adoptWallpaper(colors);
            self->rootRead = false;
            if (self->rootChangedAgain) self->rootChanged();
        });
    });
    if (queued) return;
    rootRead = false;
}

}  // namespace

void installDeskWallpaper(const std::shared_ptr<EmulatedDesk>& desk) {
    std::unique_ptr<DeskWallpaper>& one = installed();
    if (one || !desk) return;
    one = std::make_unique<DeskWallpaper>();
    one->desk = desk;
    SerialQueue* queue = &one->captures;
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
    one->watch = watchRootPixmap([] {
        if (installed()) installed()->rootChanged();
    });
}

}  // namespace orvane
