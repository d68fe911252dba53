/*
 * Finds the picture a screen's desktop shows and turns it into a map or a laid-out image. What
 * needs the screen layout is worked out in prepare() and stored in a Capture, so that take() can
 * run on another thread without asking Screens. laidOut() goes the whole way in one call: it looks
 * up the screen, reads its picture and paints it on a canvas.
 */
#include "app/desktop/desk_picture.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "platform/screens/root_pixmap.h"

namespace orvane {

std::optional<Wallpaper::Picture> DeskPicture::quick(const ScreenInfo& screen) {
    Wallpaper::Sources sources = Wallpaper::Sources::forScreen(screen);
    // With the setting left in, this read could wait on the settings tool and hold up the main
    // thread.
    sources.gnomeSetting = nullptr;
    return Wallpaper::read(screen, sources);
}

DeskPicture::Capture DeskPicture::prepare(const ScreenInfo& screen) {
    // The root window counts device pixels in Qt's layout.
    const Rect qt = Screens::shared().space().toQt(screen.frame);
    // A scale of zero or less counts as 1. A screen at x 1440 in Qt's layout with scale 2 starts
    // at root pixel 2880.
    const double s = screen.scale > 0 ? screen.scale : 1;
    return {
        screen,
        QRect(static_cast<int>(std::lround(qt.minX() * s)), static_cast<int>(std::lround(qt.minY() * s)),
              static_cast<int>(std::lround(qt.width() * s)), static_cast<int>(std::lround(qt.height() * s)))};
}

std::optional<WallpaperMap> DeskPicture::Capture::take() const {
    if (const auto shown = captureDesktopWindows(rootPixels))
        return WallpaperMap::fromPicture(*shown, screen.frame, Wallpaper::Gravity::resize, Qt::black);
    // Only the setting is filled in from the system; the other sources keep their defaults.
    Wallpaper::Sources sources;
    sources.gnomeSetting = Wallpaper::Sources::system().gnomeSetting;
    if (const auto picture = Wallpaper::read(screen, sources))
        return WallpaperMap::fromPicture(picture->image, screen.frame, picture->layout.gravity,
                                         picture->layout.fill);
    return std::nullopt;
}

QImage DeskPicture::laidOut(const Rect& screenFrame) {
    for (const ScreenInfo& screen : Screens::shared().list()) {
        if (screen.frame != screenFrame) continue;
        const auto picture = Wallpaper::read(screen);
        if (!picture) return {};
        return laidOut(*picture, QSize(std::max(1, static_cast<int>(std::lround(screenFrame.width()))),
                                       std::max(1, static_cast<int>(std::lround(screenFrame.height())))));
    }
    return {};
}

QImage DeskPicture::laidOut(const Wallpaper::Picture& picture, QSize size) {
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull() || picture.image.isNull()) return {};
    out.fill(picture.layout.fill);
    QSizeF placed = picture.image.size();
    switch (picture.layout.gravity) {
        case Wallpaper::Gravity::resize:
            placed = size;
            break;
        case Wallpaper::Gravity::center:
            break;
        case Wallpaper::Gravity::resizeAspect:
            placed = placed.scaled(size, Qt::KeepAspectRatio);
            break;
        case Wallpaper::Gravity::resizeAspectFill:
            placed = placed.scaled(size, Qt::KeepAspectRatioByExpanding);
            break;
    }
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Centres the picture and lets the canvas clip what overhangs. A 3000 × 2000 picture filling
    // 1500 × 1200 is scaled to 1800 × 1200 and starts at x = (1500 − 1800) / 2 = −150.
    p.drawImage(
        QRectF(QPointF((size.width() - placed.width()) / 2, (size.height() - placed.height()) / 2), placed),
        picture.image);
    return out;
}

}  // namespace orvane
