/*
 * Builds a frameless, input-transparent black widget and places it over a frame converted from
 * model points to Qt's coordinates.
 */
#include "app/stage/black_cover.h"

#include <QPalette>
#include <algorithm>

#include "app/stage/window_level.h"
#include "core/base/numeric.h"
#include "platform/screens/screens.h"

namespace orvane {

BlackCover::BlackCover(const Rect& frame) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                   Qt::WindowTransparentForInput | Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The fill comes from the palette's Window colour, which is painted only with the auto-fill
    // set below.
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
    setAutoFillBackground(true);
    const Rect q = Screens::shared().space().toQt(frame);
    // A frame that rounds to nothing still gets one pixel each way.
    setGeometry(saturatingRound<int>(q.minX()), saturatingRound<int>(q.minY()),
                std::max(1, saturatingRound<int>(q.width())), std::max(1, saturatingRound<int>(q.height())));
}

BlackCover::~BlackCover() { WindowStacking::forget(this); }

}  // namespace orvane
