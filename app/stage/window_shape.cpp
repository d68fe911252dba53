/*
 * Limits what a window shows on screen to a set of rectangles, using the X shape extension. cut()
 * drops empty rectangles, fits the others into the 16-bit fields of the protocol and replaces the
 * window's bounding shape in one request. With no X connection or no extension it returns false
 * before touching the window.
 */
#include "app/stage/window_shape.h"
#include "platform/screens/x_connection.h"

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <limits>

namespace orvane {

namespace {

// Clamps because a bare cast would wrap: 40000 would turn into -25536 instead of 32767.
std::int16_t coordinate(int v) {
    return static_cast<std::int16_t>(std::clamp<int>(v, std::numeric_limits<std::int16_t>::min(),
                                                     std::numeric_limits<std::int16_t>::max()));
}

std::uint16_t extent(int v) {
    return static_cast<std::uint16_t>(std::clamp<int>(v, 0, std::numeric_limits<std::uint16_t>::max()));
}

}  // namespace

bool WindowShape::cut(QWidget* window, const std::vector<QRect>& rects) {
    xcb_connection_t* c = qtXConnection();
    if (c == nullptr) return false;
    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(c, &xcb_shape_id);
    if (shape == nullptr || !shape->present) return false;
    std::vector<xcb_rectangle_t> list;
    list.reserve(rects.size());
    for (const QRect& r : rects)
        if (!r.isEmpty())
            list.push_back({coordinate(r.x()), coordinate(r.y()), extent(r.width()), extent(r.height())});
    // A request holds at most 2^16 words of rectangles; beyond that one box covers them all.
    constexpr std::size_t kMaxRects = 16000;
    // Each rectangle takes two 4-byte words, so 16000 of them need 32000.
    if (list.size() > kMaxRects) {
        QRect all;
        for (const QRect& r : rects) all = all.united(r);
        list = {{coordinate(all.x()), coordinate(all.y()), extent(all.width()), extent(all.height())}};
    }
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED,
                         static_cast<xcb_window_t>(window->winId()), 0, 0,
                         static_cast<std::uint32_t>(list.size()), list.data());
    // Sends the buffered request now, not at some later flush.
    xcb_flush(c);
    return true;
}

}  // namespace orvane
