#pragma once

#include <QImage>
#include <QSize>

#include "app/desktop/built_in_wallpaper.h"

namespace orvane {

// Draws the built-in wallpapers in code. The same wallpaper and size always give the same
// pixels; the composition follows the aspect, so tall, square and wide variants all hold the
// picture's subject.
namespace WallpaperArt {

// Opaque RGB32 picture of `size` pixels (an empty picture for an empty size).
QImage draw(BuiltInWallpaper wallpaper, QSize size);

}  // namespace WallpaperArt

}  // namespace orvane
