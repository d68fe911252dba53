#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// How hot the computer runs, coarsest first. `unknown`: no sensor could be read.
enum class ThermalState { unknown, nominal, fair, serious, critical };

// One kernel thermal zone as read: its temperature and trip points, in degrees Celsius.
struct ThermalZone {
    struct Trip {
        std::string type;  // "active", "passive", "hot" or "critical"
        double celsius = 0;
    };
    std::string type;
    double celsius = 0;
    std::vector<Trip> trips;
};

// The level of what was read. Each zone is judged by itself and the hottest verdict wins:
//   limit    = the lowest "passive" or "hot" trip (where the kernel starts slowing the CPU);
//              without one, the "critical" trip less 10 °C; without any of those, 90 °C;
//   critical = at or above a "hot" trip, within 5 °C of the "critical" trip (where the kernel
//              shuts down), or, with neither trip, 10 °C past the limit;
//   serious  = at or above the limit;
//   fair     = within 15 °C of the limit;
//   nominal  = below that.
// "active" trips only start fans and decide nothing. A CPU whose throttle counters rose is
// being slowed by heat, so `throttled` gives at least `serious`. With no zone and no counters
// the level is `unknown`: a reading not had is not a normal one.
ThermalState thermalLevel(const std::vector<ThermalZone>& zones, bool throttled, bool countersRead);

// Reads the thermal zones under `<root>/class/thermal` and the CPUs' throttle counters under
// `<root>/devices/system/cpu/cpu*/thermal_throttle` ("/sys" on a running system, a folder of
// files in tests). Zones whose temperature cannot be read, or reads as no real temperature, are
// left out, as are trips at or below 0 °C (firmware's placeholders). Not thread safe.
class ThermalSensors {
public:
    // Throttling seen stays in the level this long, so a burst does not flicker.
    static constexpr double kThrottleHold = 10;

    explicit ThermalSensors(std::filesystem::path root = "/sys");

    std::vector<ThermalZone> zones() const;
    // The sum of every core and package throttle count; none when no CPU reports them.
    std::optional<std::uint64_t> throttleCount() const;
    // Reads everything now (`now` in seconds, any steady clock) and gives the level; the
    // throttle counters are compared with those of the previous read.
    ThermalState read(double now);

private:
    std::filesystem::path root_;
    std::optional<std::uint64_t> lastCount_;
    std::optional<double> throttledAt_;
};

}  // namespace orvane
