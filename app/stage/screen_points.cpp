/*
 * Flips rectangles between y-up screen points and Qt's y-down coordinates, and lists the Qt
 * screens in points with the primary one first.
 */
#include "app/stage/screen_points.h"

#include <QGuiApplication>
#include <QScreen>

namespace orvane {

namespace {

Rect fromQRect(const QRect& r) { return Rect(r.x(), r.y(), r.width(), r.height()); }

}  // namespace

// With a primary height of 900, a 400 by 300 rectangle at y 50 has its top at 350 and lands at y
// 550; flipping again gives 900 - 850 = 50.
Rect qtRectFromScreenRect(const Rect& screenRect, double primaryHeight) {
    const Rect r = screenRect.standardized();
    return Rect(r.minX(), primaryHeight - r.maxY(), r.width(), r.height());
}

Rect screenRectFromQtRect(const Rect& qtRect, double primaryHeight) {
    return qtRectFromScreenRect(qtRect, primaryHeight);
}

double primaryScreenHeight() {
    if (qGuiApp == nullptr) return 0;
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? primary->geometry().height() : 0;
}

std::vector<ScreenArea> screenAreas() {
    std::vector<ScreenArea> out;
    if (qGuiApp == nullptr) return out;
    // The primary's height serves every screen, because both coordinate systems have their origin
    // on the primary.
    const double h = primaryScreenHeight();
    QList<QScreen*> screens = QGuiApplication::screens();
    // The primary screen leads, as the platform lists the screen with the menu bar first.
    if (QScreen* primary = QGuiApplication::primaryScreen()) {
        screens.removeOne(primary);
        screens.prepend(primary);
    }
    for (const QScreen* s : screens)
        out.push_back({screenRectFromQtRect(fromQRect(s->geometry()), h),
                       screenRectFromQtRect(fromQRect(s->availableGeometry()), h)});
    return out;
}

std::optional<ScreenArea> mainScreenArea() {
    auto screens = screenAreas();
    if (screens.empty()) return std::nullopt;
    return screens.front();
}

}  // namespace orvane
