/*
 * Answers grabs from the settings a test makes, and remembers the last window granted until
 * ungrab().
 */
#include "platform/keyboard/keyboard_grabber_fake.h"

namespace orvane {

KeyboardGrabber::Outcome FakeKeyboardGrabber::grab(std::uint64_t window) {
    if (unavailable) return Outcome::unavailable;
    requests.push_back(window);
    if (refusals != 0) {
        // A negative count is left alone, so it never runs out.
        if (refusals > 0) --refusals;
        return Outcome::refused;
    }
    holder_ = window;
    return Outcome::held;
}

void FakeKeyboardGrabber::ungrab() {
    ++ungrabs;
    holder_.reset();
}

}  // namespace orvane
