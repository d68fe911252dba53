#pragma once

#include <optional>

#include "app/desktop/wallpaper.h"
#include "app/desktop/wallpaper_map.h"

namespace orvane {

// The desktop picture behind the stage's windows, for their title-bar tint, read in two ways:
// at once on the main thread from what answers quickly (the ORVANE_WALLPAPER file, else the X
// root window's background), and, where that gives nothing, taken later on a worker from what
// the desktop shows (its own desktop windows, else GNOME's background setting, whose settings
// tool may take seconds).
struct DeskPicture {
    // Main thread.
    static std::optional<Wallpaper::Picture> quick(const ScreenInfo& screen);
    // The map of what the desktop shows on a screen: `prepare` on the main thread, `take` on
    // any thread (it may block for seconds).
    struct Capture {
        ScreenInfo screen;
        QRect rootPixels;
        std::optional<WallpaperMap> take() const;
    };
    static Capture prepare(const ScreenInfo& screen);

    // The desktop's own wallpaper of the screen with this frame (every source, on the calling
    // thread: it may take seconds) laid out as the desktop shows it, one pixel a point; null
    // without one.
    static QImage laidOut(const Rect& screenFrame);
    // A picture laid out on a canvas of `size` with its gravity over its fill colour.
    static QImage laidOut(const Wallpaper::Picture& picture, QSize size);
};

}  // namespace orvane
