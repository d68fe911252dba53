#pragma once

#include <chrono>
#include <thread>

#include "tests/support/wait_scale.h"

namespace orvane::testing {

// Polls `done` until it holds; the generous bound only keeps a broken build from hanging.
template <class F>
bool eventually(F done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::milliseconds>(limit * kWaitScale);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace orvane::testing
