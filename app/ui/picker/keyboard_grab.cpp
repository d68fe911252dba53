/*
 * Asks for the keyboard on behalf of one window and keeps asking for a while if the first attempt
 * fails. take() starts the attempts, each failed one posts the next, and release() makes the
 * posted ones stale.
 */
#include "app/ui/picker/keyboard_grab.h"

#include <memory>

#include "platform/dispatch/main_queue.h"
#include "platform/keyboard/keyboard_grabber_xcb.h"

namespace orvane {

namespace {

// With 0.05 s between them, 40 tries span 39 waits, or 1.95 s.
constexpr int kTries = 40;
constexpr double kRetry = 0.05;

KeyboardGrabber* grabberInUse = nullptr;

}  // namespace

KeyboardGrabber& KeyboardGrab::grabber() {
    if (grabberInUse) return *grabberInUse;
    static XcbKeyboardGrabber x;
    return x;
}

void KeyboardGrab::setGrabber(KeyboardGrabber* grabber) { grabberInUse = grabber; }

KeyboardGrab::KeyboardGrab(QWidget* window, std::function<void()> failed)
    : window_(window), failed_(std::move(failed)) {}

KeyboardGrab::~KeyboardGrab() { release(); }

void KeyboardGrab::take() {
    if (wanted_) return;
    wanted_ = true;
    attempt(kTries);
}

void KeyboardGrab::release() {
    // Counted up even when nothing is held, so a retry already posted stops although a new take()
    // may have set wanted_ again.
    ++round_;
    wanted_ = false;
    if (!held_) return;
    held_ = false;
    grabber().ungrab();
}

void KeyboardGrab::attempt(int tries) {
    if (!wanted_ || held_ || !window_) return;
    const auto outcome = grabber().grab(static_cast<std::uint64_t>(window_->winId()));
    held_ = outcome == KeyboardGrabber::Outcome::held;
    // Off X there is nothing to wait for.
    if (held_ || outcome == KeyboardGrabber::Outcome::unavailable) return;
    // Giving up leaves wanted_ set: another take() does nothing until release() has been called.
    if (tries <= 1) {
        if (failed_) failed_();
        return;
    }
    MainQueue::postAfter(kRetry, [weak = std::weak_ptr<KeyboardGrab*>(self_), round = round_, tries] {
        if (const auto self = weak.lock(); self && (*self)->round_ == round) (*self)->attempt(tries - 1);
    });
}

}  // namespace orvane
