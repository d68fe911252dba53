/*
 * Reduces the kernel's sysfs text files to one heat level. A call to read first sums the throttle
 * counters and compares the sum with the one kept from the previous call, then gathers the zones
 * and hands everything to thermalLevel, which keeps the worst verdict. The file helpers turn a
 * missing, empty or malformed file into an empty optional, so one bad sensor drops out and the
 * rest still count. Only read changes the stored state, so its times must not run backwards.
 */
#include "platform/thermal/thermal_sensors.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <system_error>
#include <utility>

namespace orvane {

namespace {

namespace fs = std::filesystem;

std::optional<std::string> firstLine(const fs::path& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

std::optional<long long> integerIn(const fs::path& file) {
    const auto line = firstLine(file);
    if (!line || line->empty()) return std::nullopt;
    long long value = 0;
    const char* end = line->data() + line->size();
    const auto [at, error] = std::from_chars(line->data(), end, value);
    // The number must fill the whole line: "45000" passes, while "45000 C" or a value too large
    // for long long gives none.
    if (error != std::errc() || at != end) return std::nullopt;
    return value;
}

// Millidegrees as the kernel writes them; none outside what a computer part can be.
std::optional<double> celsiusIn(const fs::path& file) {
    const auto milli = integerIn(file);
    if (!milli) return std::nullopt;
    const double celsius = static_cast<double>(*milli) / 1000.0;
    if (celsius <= -40 || celsius >= 200) return std::nullopt;
    return celsius;
}

std::vector<fs::path> entriesStartingWith(const fs::path& folder, std::string_view prefix) {
    std::vector<fs::path> found;
    std::error_code ec;
    // A folder that is missing or fails midway sets ec and ends the loop without throwing; entries
    // found so far are kept.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().starts_with(prefix)) found.push_back(it->path());
    std::sort(found.begin(), found.end());
    return found;
}

ThermalState zoneLevel(const ThermalZone& zone) {
    std::optional<double> limit, hot, critical;
    const auto lowest = [](std::optional<double>& into, double v) { into = into ? std::min(*into, v) : v; };
    for (const ThermalZone::Trip& trip : zone.trips) {
        if (trip.type == "passive") lowest(limit, trip.celsius);
        if (trip.type == "hot") {
            lowest(limit, trip.celsius);
            lowest(hot, trip.celsius);
        }
        if (trip.type == "critical") lowest(critical, trip.celsius);
    }
    // With only a critical trip at 100, the limit is 90: fair starts at 75, serious at 90 and
    // critical at 95.
    if (!limit) limit = critical ? *critical - 10 : 90.0;
    const double t = zone.celsius;
    const bool atCritical = (hot && t >= *hot) || (critical && t >= *critical - 5) ||
                            (!hot && !critical && t >= *limit + 10);
    if (atCritical) return ThermalState::critical;
    if (t >= *limit) return ThermalState::serious;
    if (t >= *limit - 15) return ThermalState::fair;
    return ThermalState::nominal;
}

}  // namespace

ThermalState thermalLevel(const std::vector<ThermalZone>& zones, bool throttled, bool countersRead) {
    if (zones.empty() && !countersRead) return ThermalState::unknown;
    ThermalState level = ThermalState::nominal;
    // std::max ranks levels by their order in the enum, so that order must stay from coolest to
    // hottest.
    for (const ThermalZone& zone : zones) level = std::max(level, zoneLevel(zone));
    if (throttled) level = std::max(level, ThermalState::serious);
    return level;
}

ThermalSensors::ThermalSensors(fs::path root) : root_(std::move(root)) {}

std::vector<ThermalZone> ThermalSensors::zones() const {
    std::vector<ThermalZone> zones;
    for (const fs::path& folder : entriesStartingWith(root_ / "class" / "thermal", "thermal_zone")) {
        const auto celsius = celsiusIn(folder / "temp");
        if (!celsius) continue;
        ThermalZone zone;
        zone.type = firstLine(folder / "type").value_or("");
        zone.celsius = *celsius;
        for (int i = 0;; ++i) {
            const std::string trip = "trip_point_" + std::to_string(i);
            const auto type = firstLine(folder / (trip + "_type"));
            // Trips are numbered from 0, and the first unreadable type ends the search; an
            // unreadable temperature skips just its own trip.
            if (!type) break;
            const auto at = celsiusIn(folder / (trip + "_temp"));
            if (at && *at > 0) zone.trips.push_back({*type, *at});
        }
        zones.push_back(std::move(zone));
    }
    return zones;
}

std::optional<std::uint64_t> ThermalSensors::throttleCount() const {
    std::optional<std::uint64_t> total;
    // The prefix also matches folders such as cpufreq, which have no counters and add nothing.
    for (const fs::path& cpu : entriesStartingWith(root_ / "devices" / "system" / "cpu", "cpu")) {
        for (const char* name : {"core_throttle_count", "package_throttle_count"}) {
            const auto count = integerIn(cpu / "thermal_throttle" / name);
            if (!count || *count < 0) continue;
            total = total.value_or(0) + static_cast<std::uint64_t>(*count);
        }
    }
    return total;
}

ThermalState ThermalSensors::read(double now) {
    const std::optional<std::uint64_t> count = throttleCount();
    // The first read, or one after a read without counters, only sets the baseline, so old
    // throttling is not taken for new.
    if (count && lastCount_ && *count > *lastCount_) throttledAt_ = now;
    lastCount_ = count;
    // A rise seen at 100 s holds until just before 110 s, and another rise restarts the hold.
    const bool throttled = throttledAt_ && now - *throttledAt_ < kThrottleHold;
    return thermalLevel(zones(), throttled, count.has_value());
}

}  // namespace orvane
