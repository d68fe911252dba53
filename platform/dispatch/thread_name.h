#pragma once

#include <string>
#include <string_view>

namespace orvane {

// Names the calling thread for debuggers and `top -H`. The kernel keeps 15 bytes; a
// longer label is cut there (never inside a UTF-8 sequence).
void setCurrentThreadName(std::string_view label);

// The calling thread's name as the kernel holds it.
std::string currentThreadName();

}  // namespace orvane
