#pragma once

// Instrumented builds run several times slower (the thread sanitizer most); the bounds of the
// tests' waits stretch by this much there, so a slow start is not taken for a hang. A wait still
// ends as soon as what it waits for holds.
namespace orvane::testing {

#if defined(__SANITIZE_THREAD__)
inline constexpr double kWaitScale = 8;
#elif defined(__SANITIZE_ADDRESS__)
inline constexpr double kWaitScale = 4;
#else
inline constexpr double kWaitScale = 1;
#endif

}  // namespace orvane::testing
