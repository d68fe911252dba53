/*
 * Looks at and drives an X server through the connection Qt already holds, so it needs a running
 * QGuiApplication on the xcb platform. ok() must hold before the other methods are called, as they
 * use the connection unchecked. Queries wait for the server's reply, while the input methods just
 * flush their requests; what they cause reaches widgets later, through Qt's event loop.
 */
#pragma once

#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <QGuiApplication>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QWidget>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace orvane::testing {

// The X server of a test child seen through Qt's own connection: where a window stands, its
// shapes, and the pointer and keyboard driven through XTEST.
class QtXServer {
public:
    QtXServer() {
        auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        c_ = x11 ? x11->connection() : nullptr;
        if (!c_) return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        symbols_ = xcb_key_symbols_alloc(c_);
    }
    // The connection is Qt's and stays open; the key table was allocated here on that connection,
    // so this object must go before the application does.
    ~QtXServer() {
        if (symbols_) xcb_key_symbols_free(symbols_);
    }
    QtXServer(const QtXServer&) = delete;
    QtXServer& operator=(const QtXServer&) = delete;

    bool ok() const { return c_ != nullptr; }

    // The window's top left on the screen; (-1, -1) when the server does not say.
    QPoint origin(const QWidget& w) const {
        auto* t = xcb_translate_coordinates_reply(
            c_, xcb_translate_coordinates(c_, static_cast<xcb_window_t>(w.winId()), root_, 0, 0), nullptr);
        const QPoint p = t ? QPoint(t->dst_x, t->dst_y) : QPoint(-1, -1);
        std::free(t);
        return p;
    }

    // The rectangles are relative to the window. An empty list means either an empty shape or no
    // reply. They lie inside the reply, so they are copied before it is freed.
    std::vector<QRect> shape(const QWidget& w, xcb_shape_kind_t kind) const {
        std::vector<QRect> out;
        auto* r = xcb_shape_get_rectangles_reply(
            c_, xcb_shape_get_rectangles(c_, static_cast<xcb_window_t>(w.winId()), kind), nullptr);
        if (r == nullptr) return out;
        const xcb_rectangle_t* list = xcb_shape_get_rectangles_rectangles(r);
        for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(r); ++i)
            out.emplace_back(list[i].x, list[i].y, list[i].width, list[i].height);
        std::free(r);
        return out;
    }

    void moveTo(QPointF p) {
        xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_,
                            std::int16_t(std::lround(p.x())), std::int16_t(std::lround(p.y())), 0);
        xcb_flush(c_);
    }
    void button(bool down) {
        xcb_test_fake_input(c_, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE,
                            0, 0, 0);
        xcb_flush(c_);
    }
    // The server handles one connection's requests in order, so the press comes after the move.
    void clickAt(QPointF p) {
        moveTo(p);
        button(true);
        button(false);
    }
    // False when no key of the keyboard gives `keysym`.
    bool key(std::uint32_t keysym, bool down) {
        // The first keycode that carries the keysym is used and no modifier is added: a symbol
        // that needs Shift takes a separate press of Shift.
        xcb_keycode_t* list = xcb_key_symbols_get_keycode(symbols_, keysym);
        if (!list) return false;
        xcb_test_fake_input(c_, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, list[0], XCB_CURRENT_TIME, root_, 0,
                            0, 0);
        std::free(list);
        xcb_flush(c_);
        return true;
    }

private:
    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_key_symbols_t* symbols_ = nullptr;
};

}  // namespace orvane::testing
