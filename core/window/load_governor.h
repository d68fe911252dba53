#pragma once

#include <optional>
#include <vector>

namespace orvane {

// Cuts the window limit to the next lower step under sustained load and raises it to the next
// higher step after a healthy spell, raising more slowly each time a raise is cut again.
class LoadGovernor {
public:
    // `steps` ascending.
    LoadGovernor(double minimumFps, double maximumLatencyMs, std::vector<int> steps)
        : minimumFps_(minimumFps), maximumLatencyMs_(maximumLatencyMs), steps_(std::move(steps)) {}

    double minimumFps() const { return minimumFps_; }
    double maximumLatencyMs() const { return maximumLatencyMs_; }
    const std::vector<int>& steps() const { return steps_; }
    // Healthy checks in a row needed before a raise.
    int recoveryDelay() const { return recoveryDelay_; }

    // Once per report: the lower limit to cut `count` to, or none. `live` is the number of live
    // windows when known.
    std::optional<int> check(double fps, double latencyMs, int count, std::optional<int> live, bool hot);

    // When `check` gave none and a cap is in force: the higher cap to raise to, or none. A
    // result not below `limit` means the cap can be lifted.
    std::optional<int> recover(double fps, double latencyMs, int cap, int limit, bool hot);

private:
    static constexpr int kInitialRecoveryDelay = 20;
    static constexpr int kMaximumRecoveryDelay = 300;

    double minimumFps_;
    double maximumLatencyMs_;
    std::vector<int> steps_;
    int slowSeconds_ = 0;
    int healthySeconds_ = 0;
    int recoveryDelay_ = kInitialRecoveryDelay;
    bool raisedSinceCut_ = false;
};

}  // namespace orvane
