#pragma once

#include <QImage>
#include <QRect>
#include <optional>

namespace orvane {

// The picture a desktop program set as the X root window's background: the pixmap named by
// the root window's _XROOTPMAP_ID property, cut to `area` (root window pixels; clipped to the
// pixmap). None without an X server, without the property, for an area outside the pixmap or
// for a pixel format other than 24 or 32 bits in 32-bit pixels.
std::optional<QImage> readRootPixmap(const QRect& area);

}  // namespace orvane
