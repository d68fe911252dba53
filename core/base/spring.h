#pragma once

namespace orvane {

// A damped spring as the interface names it: the time of one undamped swing and the share of
// critical damping.
struct Spring {
    double response = 0.28;
    double dampingFraction = 0.86;
    bool operator==(const Spring&) const = default;
};

// Displacement and velocity of a spring released `t` seconds ago at displacement `x0` with
// velocity `v0`; the target is at 0.
struct SpringState {
    double x = 0;
    double v = 0;
};
SpringState springAt(const Spring& spring, double x0, double v0, double t);

}  // namespace orvane
