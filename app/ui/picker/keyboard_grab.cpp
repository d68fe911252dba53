#include "app/ui/picker/keyboard_grab.h"

#include <QApplication>
#include <QKeyEvent>
#include <memory>

#include "platform/dispatch/main_queue.h"
#include "platform/keyboard/keyboard_grabber_xcb.h"

namespace orvane {

namespace {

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

// Hands keys that reach the program's other windows to the grab's window.
class KeyboardGrab::Redirect final : public QObject {
public:
    explicit Redirect(QWidget* window) : window_(window) {}

    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
        auto* widget = qobject_cast<QWidget*>(receiver);
        if (!window_ || !widget || widget->window() == window_) return false;
        const auto* key = static_cast<const QKeyEvent*>(event);
        QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->nativeScanCode(),
                       key->nativeVirtualKey(), key->nativeModifiers(), key->text(), key->isAutoRepeat(),
                       key->count());
        QWidget* to = window_->focusWidget() ? window_->focusWidget() : window_.data();
        QApplication::sendEvent(to, &copy);
        return true;
    }

private:
    QPointer<QWidget> window_;
};

KeyboardGrab::KeyboardGrab(QWidget* window, std::function<void()> failed)
    : window_(window), failed_(std::move(failed)) {}

KeyboardGrab::~KeyboardGrab() { release(); }

void KeyboardGrab::take() {
    if (wanted_) return;
    wanted_ = true;
    redirectKeys(true);
    attempt(kTries);
}

void KeyboardGrab::release() {
    ++round_;
    wanted_ = false;
    redirectKeys(false);
    if (!held_) return;
    held_ = false;
    grabber().ungrab();
}

void KeyboardGrab::redirectKeys(bool on) {
    if (!on) {
        if (redirect_ && qApp) qApp->removeEventFilter(redirect_.get());
        redirect_.reset();
        return;
    }
    if (redirect_ || !qApp || !window_) return;
    redirect_ = std::make_unique<Redirect>(window_.data());
    qApp->installEventFilter(redirect_.get());
}

void KeyboardGrab::attempt(int tries) {
    if (!wanted_ || held_ || !window_) return;
    const auto outcome = grabber().grab(static_cast<std::uint64_t>(window_->winId()));
    held_ = outcome == KeyboardGrabber::Outcome::held;
    // Once the grab holds every key comes to the window itself; off X there is nothing to wait for.
    if (held_ || outcome == KeyboardGrabber::Outcome::unavailable) redirectKeys(false);
    if (held_ || outcome == KeyboardGrabber::Outcome::unavailable) return;
    if (tries <= 1) {
        redirectKeys(false);
        if (failed_) failed_();
        return;
    }
    MainQueue::postAfter(kRetry, [weak = std::weak_ptr<KeyboardGrab*>(self_), round = round_, tries] {
        if (const auto self = weak.lock(); self && (*self)->round_ == round) (*self)->attempt(tries - 1);
    });
}

}  // namespace orvane
