#include "app/ui/picker/keyboard_grab.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <cstdlib>
#include <memory>

#include "platform/dispatch/main_queue.h"

namespace orvane {

namespace {

constexpr int kTries = 40;
constexpr double kRetry = 0.05;

xcb_connection_t* connection() {
    if (qGuiApp == nullptr) return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

}  // namespace

KeyboardGrab::KeyboardGrab(QWidget* window, std::function<void()> failed)
    : window_(window), failed_(std::move(failed)) {}

KeyboardGrab::~KeyboardGrab() { release(); }

void KeyboardGrab::take() {
    if (wanted_) return;
    wanted_ = true;
    attempt(kTries);
}

void KeyboardGrab::release() {
    ++round_;
    wanted_ = false;
    if (!held_) return;
    held_ = false;
    if (xcb_connection_t* c = connection()) {
        xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
        xcb_flush(c);
    }
}

void KeyboardGrab::attempt(int tries) {
    if (!wanted_ || held_ || !window_) return;
    xcb_connection_t* c = connection();
    if (c == nullptr) return;
    const auto cookie = xcb_grab_keyboard(c, 0, static_cast<xcb_window_t>(window_->winId()), XCB_CURRENT_TIME,
                                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    std::unique_ptr<xcb_grab_keyboard_reply_t, decltype(&std::free)> reply(
        xcb_grab_keyboard_reply(c, cookie, nullptr), &std::free);
    held_ = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
    if (held_) return;
    if (tries <= 1) {
        if (failed_) failed_();
        return;
    }
    MainQueue::postAfter(kRetry, [weak = std::weak_ptr<KeyboardGrab*>(self_), round = round_, tries] {
        if (const auto self = weak.lock(); self && (*self)->round_ == round) (*self)->attempt(tries - 1);
    });
}

}  // namespace orvane
