#pragma once

#include <cstdint>

namespace orvane {

// The whole keyboard held for one window of this process, as the window system offers it: while
// held, every key press goes to that window, whichever window has the focus and with or without
// a window manager. Main thread only.
class KeyboardGrabber {
public:
    enum class Outcome {
        held,
        // The window is not mapped yet, or another client holds a grab (a menu held open): the
        // grab may succeed when asked again.
        refused,
        // No window system to grab from (another Qt platform than X11).
        unavailable,
    };

    virtual ~KeyboardGrabber() = default;

    // Takes the keyboard for the native window `window`.
    virtual Outcome grab(std::uint64_t window) = 0;
    // Lets go of a held keyboard.
    virtual void ungrab() = 0;
};

}  // namespace orvane
