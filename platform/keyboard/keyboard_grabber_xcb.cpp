/*
 * Asks the X server for the keyboard over Qt's connection and waits for the reply, so the caller
 * learns the outcome at once.
 */
#include "platform/keyboard/keyboard_grabber_xcb.h"
#include "platform/screens/x_connection.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <cstdlib>
#include <memory>

namespace orvane {

namespace {

}  // namespace

KeyboardGrabber::Outcome XcbKeyboardGrabber::grab(std::uint64_t window) {
    xcb_connection_t* c = qtXConnection();
    if (c == nullptr) return Outcome::unavailable;
    const auto cookie = xcb_grab_keyboard(c, 0, static_cast<xcb_window_t>(window), XCB_CURRENT_TIME,
                                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    std::unique_ptr<xcb_grab_keyboard_reply_t, decltype(&std::free)> reply(
        xcb_grab_keyboard_reply(c, cookie, nullptr), &std::free);
    // A missing reply counts as refused, like any status other than success.
    return reply && reply->status == XCB_GRAB_STATUS_SUCCESS ? Outcome::held : Outcome::refused;
}

void XcbKeyboardGrabber::ungrab() {
    if (xcb_connection_t* c = qtXConnection()) {
        xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
        // An ungrab has no reply to wait for, so it is sent at once instead of staying in the
        // buffer.
        xcb_flush(c);
    }
}

}  // namespace orvane
