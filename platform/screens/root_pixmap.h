#pragma once

#include <QAbstractNativeEventFilter>
#include <QImage>
#include <QRect>
#include <functional>
#include <memory>
#include <optional>

namespace orvane {

// The picture a desktop program set as the X root window's background: the pixmap named by
// the root window's _XROOTPMAP_ID property, cut to `area` (root window pixels; clipped to the
// pixmap). None without an X server, without the property, for an area outside the pixmap or
// for a pixel format other than 24 or 32 bits in 32-bit pixels.
std::optional<QImage> readRootPixmap(const QRect& area);

// What the desktop's own windows (_NET_WM_WINDOW_TYPE_DESKTOP, where a desktop program draws
// the wallpaper and icons) show under `area` (root window pixels), over black; none without an
// X server or when no such window is shown there. Opens a connection of its own: any thread.
std::optional<QImage> captureDesktopWindows(const QRect& area);

// Runs `changed` on the main thread each time a desktop program sets another root background
// (_XROOTPMAP_ID), for as long as the returned watch lives. Needs Qt's X connection; null
// without one. Main thread.
std::unique_ptr<QAbstractNativeEventFilter> watchRootPixmap(std::function<void()> changed);

}  // namespace orvane
