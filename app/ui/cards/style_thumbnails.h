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

    // The desktop's own picture for today's desk; tests replace it. One answer serves the
    // pictures of the next second: asking costs a settings tool's run.
    using DesktopPicture = std::function<std::optional<QImage>(const ScreenInfo& screen)>;
    static DesktopPicture& desktopPicture();

    // How many pictures the cache holds; forgetting them (and the desktop's answer) is for
    // tests and benchmarks.
    static std::size_t cached();
    static void forget();

private:
    static QImage make(const DeskStyle& style, const std::optional<WallpaperChoice>& wallpaper,
                       QSizeF pixels);
    static void today(QPainter& painter, const ScreenInfo& screen);
};

}  // namespace orvane
