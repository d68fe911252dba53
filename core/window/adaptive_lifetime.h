#pragma once

namespace orvane {

// Lengthens window lifetimes while few windows are born and shortens them while many are,
// from a smoothed birth rate.
class AdaptiveLifetime {
public:
    // How strongly lifetimes adapt; 0 or less switches adaptation off.
    double strength = 0;
    // Births per second at which lifetimes are cut the most.
    double busyRate = 100;
    // Time constant of the smoothed rate, seconds.
    double smoothing = 0.5;

    // The smoothed birth rate, births per second.
    double activity() const { return activity_; }

    // Folds `births` over `seconds` into the smoothed rate; no time covered changes nothing.
    void record(int births, double seconds);

    // 1 + strength when idle, 1 at half `busyRate`, 1 / (1 + strength) at `busyRate` or more.
    double multiplier() const;

    bool operator==(const AdaptiveLifetime&) const = default;

private:
    double activity_ = 0;
};

}  // namespace orvane
