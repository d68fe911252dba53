#pragma once

#include <cstdint>
#include <vector>

namespace orvane {

// The given top-level X windows of this application, bottom first as the X server stacks
// them (a window manager's frames count as their windows). Windows the server does not know
// are left out. Main thread: it uses the application's own X connection.
std::vector<std::uint32_t> stackedBottomFirst(const std::vector<std::uint32_t>& windows);

}  // namespace orvane
