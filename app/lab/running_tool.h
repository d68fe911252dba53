#pragma once

#include <memory>

namespace orvane {

// The slot of a developer tool that runs once per process. A running tool holds windows, so
// the slot is never destroyed at exit, when Qt may be gone already.
template <class Tool>
std::unique_ptr<Tool>& runningTool() {
    static auto* slot = new std::unique_ptr<Tool>;
    return *slot;
}

}  // namespace orvane
