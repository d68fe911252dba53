#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "platform/keyboard/keyboard_grabber.h"

namespace orvane {

// The keyboard held for one window of a full-screen chooser, so its keys arrive with or without
// a window manager and whichever window has the focus. A window not mapped yet, or another
// client's grab (a menu held open), makes the grab fail for a moment: it is asked again for
// two seconds, then `failed` runs. Keys that reach another window of the program meanwhile are
// the chooser's own to take: it watches every window's presses itself. Off X nothing is
// grabbed. Main thread only.
class KeyboardGrab {
public:
    KeyboardGrab(QWidget* window, std::function<void()> failed);
    ~KeyboardGrab();
    KeyboardGrab(const KeyboardGrab&) = delete;
    KeyboardGrab& operator=(const KeyboardGrab&) = delete;

    void take();
    void release();
    bool held() const { return held_; }

    // The grabber in use: the X server's unless a test set another.
    static KeyboardGrabber& grabber();
    // Replaces the grabber; nullptr restores the X server's.
    static void setGrabber(KeyboardGrabber* grabber);

private:
    void attempt(int tries);

    QPointer<QWidget> window_;
    std::function<void()> failed_;
    bool wanted_ = false;
    bool held_ = false;
    // A newer take makes the retries of an older one stop.
    unsigned round_ = 0;
    // Retries hold this weakly and stop once the grab is gone.
    std::shared_ptr<KeyboardGrab*> self_ = std::make_shared<KeyboardGrab*>(this);
};

}  // namespace orvane
