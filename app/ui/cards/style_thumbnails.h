#pragma once

#include <QImage>
#include <QSizeF>
#include <functional>
#include <optional>
#include <string>

#include "app/desktop/wallpaper_choice.h"
#include "app/model/desk_style.h"
#include "platform/screens/screens.h"

class QPainter;

namespace orvane {

// The miniature desktop of a style on the style card's tiles: the era desktop itself
// (wallpaper, icons, taskbar) with two windows in the era's chrome, or, for today's desk, the
// desktop's own picture with two plain windows. Drawn on a canvas of 640 × 360 units, y up,
// whose width fills the picture. Main thread only.
class StyleThumbnails {
public:
    // "office98-98-teal-258": the style's word, the wallpaper's word (or "own" without one) and
    // the pixel width, truncated. The height is not part of it.
    static std::string key(DeskStyle::ID style, const std::optional<WallpaperChoice>& wallpaper,
                           QSizeF pixels);

    // The picture of `pixels` size; skinned eras come from the cache after their first
    // drawing, today's desk is drawn every time because it follows the desktop's picture.
    // Null without a screen or for a size no picture can have.
    static QImage image(const DeskStyle& style, const std::optional<WallpaperChoice>& wallpaper,
                        QSizeF pixels);

    // The wallpaper a skinned era's picture stands on is read from its file, which is slow the
    // first time (a built-in wallpaper is drawn then, one at a time): the cards read it on a
    // worker with this reader, made here and run on any thread, and draw with what it gave.
    // Empty for today's desk or without a screen.
    using Backdrop = std::function<std::optional<QImage>()>;
    static Backdrop backdropReader(const DeskStyle& style, const std::optional<WallpaperChoice>& wallpaper);
    static QImage image(const DeskStyle& style, const std::optional<WallpaperChoice>& wallpaper,
                        QSizeF pixels, const std::optional<QImage>& backdrop);
    static bool has(DeskStyle::ID style, const std::optional<WallpaperChoice>& wallpaper, QSizeF pixels);

    // The desktop's own picture for today's desk, asked on a worker; tests replace it, empty
    // asks the desktop. Asking costs a settings tool's run, which can take seconds on a busy
    // machine, so today's desk is drawn with the last answer: one serves the next second.
    using DesktopPicture = std::function<std::optional<QImage>(const ScreenInfo& screen)>;
    static DesktopPicture& desktopPicture();
    // Whether the last answer is under a second old.
    static bool desktopFresh();
    // Asks again unless a question is out; `then` runs on the main thread once the answer is in.
    static void refreshDesktop(std::function<void()> then);

    // How many pictures the cache holds; forgetting them (and the desktop's answer) is for
    // tests and benchmarks.
    static std::size_t cached();
    static void forget();

private:
    // `backdrop` is the wallpaper already read; without it the file is read here.
    static QImage picture(const DeskStyle& style, const std::optional<WallpaperChoice>& wallpaper,
                          QSizeF pixels, const std::optional<QImage>* backdrop);
    static QImage make(const DeskStyle& style, const std::optional<WallpaperChoice>& wallpaper, QSizeF pixels,
                       const std::optional<QImage>* backdrop);
    static void today(QPainter& painter);
};

}  // namespace orvane
