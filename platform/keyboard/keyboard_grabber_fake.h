#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/keyboard/keyboard_grabber.h"

namespace orvane {

// A grabber for tests: refuses a set number of requests (or all, or says there is no window
// system), then holds the keyboard for the window asked; keeps every request.
class FakeKeyboardGrabber final : public KeyboardGrabber {
public:
    // Requests refused before one succeeds; negative refuses all.
    int refusals = 0;
    bool unavailable = false;
    // The windows asked for, in order.
    std::vector<std::uint64_t> requests;
    int ungrabs = 0;

    Outcome grab(std::uint64_t window) override;
    void ungrab() override;

    // The window that holds the keyboard; none when it is free.
    std::optional<std::uint64_t> holder() const { return holder_; }

private:
    std::optional<std::uint64_t> holder_;
};

}  // namespace orvane
