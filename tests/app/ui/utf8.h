#pragma once

#include <QString>

namespace orvane::testing {

// A Russian literal of a test as Qt text.
inline QString q(const char* utf8) { return QString::fromUtf8(utf8); }

}  // namespace orvane::testing
