/*
 * Converts by mirroring y against the bottom edge of the primary screen in Qt's coordinates, and
 * keeps a non-owning pointer that stands in for the default Qt screens while set.
 */
#include "platform/screens/screens.h"

#include "platform/screens/screens_qt.h"

namespace orvane {

Rect ScreenSpace::toQt(const Rect& model) const {
    const Rect m = model.standardized();
    // With a primary of 1920x1080 at 0,0, model y 100 and height 50 give 1080 - 150 = 930.
    return Rect(m.minX() + primary.minX(), primary.maxY() - m.maxY(), m.width(), m.height());
}

Rect ScreenSpace::fromQt(const Rect& qt) const {
    const Rect q = qt.standardized();
    return Rect(q.minX() - primary.minX(), primary.maxY() - q.maxY(), q.width(), q.height());
}

Point ScreenSpace::toQt(Point model) const { return {model.x + primary.minX(), primary.maxY() - model.y}; }

Point ScreenSpace::fromQt(Point qt) const { return {qt.x - primary.minX(), primary.maxY() - qt.y}; }

namespace {

Screens* installedScreens = nullptr;

}  // namespace

Screens& Screens::shared() {
    static QtScreens qt;
    return installedScreens ? *installedScreens : qt;
}

Screens* Screens::setShared(Screens* screens) {
    Screens* before = installedScreens;
    installedScreens = screens;
    return before;
}

}  // namespace orvane
