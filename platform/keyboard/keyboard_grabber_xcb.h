#pragma once

#include "platform/keyboard/keyboard_grabber.h"

namespace orvane {

// The keyboard grab on the application's own X connection (Qt's), so the held keys reach its
// windows as ordinary key events. Unavailable off X.
class XcbKeyboardGrabber final : public KeyboardGrabber {
public:
    Outcome grab(std::uint64_t window) override;
    void ungrab() override;
};

}  // namespace orvane
