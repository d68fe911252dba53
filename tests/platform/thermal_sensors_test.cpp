/*
 * Tests ThermalSensors against a made-up sysfs tree instead of the machine's own sensors. FakeSys
 * writes zone and throttle files into a scratch folder, and its root is handed to ThermalSensors,
 * whose read() takes a time and gives a ThermalState. The files may change between two reads of
 * one object, which is how counters rise in the throttle test.
 */
#include "platform/thermal/thermal_sensors.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace orvane {
namespace {

namespace fs = std::filesystem;

// A sysfs tree of files in a scratch folder, built zone by zone.
class FakeSys {
public:
    // The process id keeps parallel test runs apart, and the first removal clears what an earlier
    // run with the same id may have left.
    explicit FakeSys(const std::string& name)
        : root_(fs::temp_directory_path() / ("orvane-sys-" + name + "-" + std::to_string(::getpid()))) {
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    ~FakeSys() { fs::remove_all(root_); }

    const fs::path& root() const { return root_; }

    // A zone with its temperature text (millidegrees, or anything else) and trips "type:millidegrees".
    void zone(int n, const std::string& type, const std::string& temp, const std::vector<std::string>& trips = {}) {
        const fs::path z = root_ / "class" / "thermal" / ("thermal_zone" + std::to_string(n));
        fs::create_directories(z);
        write(z / "type", type);
        if (!temp.empty()) write(z / "temp", temp);
        for (std::size_t i = 0; i < trips.size(); ++i) {
            // The text is split at the first colon: "passive:90000" as the first trip gives
            // trip_point_0_type "passive" and trip_point_0_temp "90000".
            const auto colon = trips[i].find(':');
            write(z / ("trip_point_" + std::to_string(i) + "_type"), trips[i].substr(0, colon));
            write(z / ("trip_point_" + std::to_string(i) + "_temp"), trips[i].substr(colon + 1));
        }
    }
    void throttle(int cpu, int core, int package) {
        const fs::path t = root_ / "devices" / "system" / "cpu" / ("cpu" + std::to_string(cpu)) / "thermal_throttle";
        fs::create_directories(t);
        write(t / "core_throttle_count", std::to_string(core));
        write(t / "package_throttle_count", std::to_string(package));
    }

private:
    static void write(const fs::path& file, const std::string& text) { std::ofstream(file) << text << "\n"; }
    fs::path root_;
};

struct ZoneCase {
    const char* name;
    std::string temp;
    std::vector<std::string> trips;
    ThermalState expected;
};

// The limit is the passive trip, else 10 °C below the critical one, else 90 °C. The expected
// states step around it: with passive at 90, 75 is fair, 90 serious and 100 critical, while a hot
// trip at 85 makes 86 critical at once.
TEST(ThermalSensors, ZonesMapToTheFourLevelsByTheirTrips) {
    const std::vector<std::string> laptop = {"passive:90000", "critical:105000"};
    const std::vector<ZoneCase> cases = {
        {"cool", "45000", laptop, ThermalState::nominal},
        {"warm, 15 °C short of the passive trip", "75000", laptop, ThermalState::fair},
        {"at the passive trip", "90000", laptop, ThermalState::serious},
        {"5 °C short of shutdown", "100000", laptop, ThermalState::critical},
        {"a fan's active trip decides nothing", "60000", {"active:50000", "passive:95000"}, ThermalState::nominal},
        {"at a hot trip", "86000", {"hot:85000", "critical:110000"}, ThermalState::critical},
        {"critical trip only: the limit is 10 °C below it", "96000", {"critical:105000"}, ThermalState::serious},
        {"no trips: 90 °C is the limit", "76000", {}, ThermalState::fair},
        {"no trips, 10 °C past the limit", "100000", {}, ThermalState::critical},
        {"placeholder trips at 0 are ignored", "50000", {"critical:0", "passive:-1"}, ThermalState::nominal},
    };
    for (const ZoneCase& c : cases) {
        FakeSys sys("zones");
        sys.zone(0, "x86_pkg_temp", c.temp, c.trips);
        EXPECT_EQ(ThermalSensors(sys.root()).read(0), c.expected) << c.name;
    }
}

TEST(ThermalSensors, TheHottestReadableZoneWinsAndNoSensorIsUnknown) {
    FakeSys sys("several");
    EXPECT_EQ(ThermalSensors(sys.root()).read(0), ThermalState::unknown);
    // Zones that give no real temperature are not readings.
    sys.zone(0, "acpitz", "-273200");
    sys.zone(1, "broken", "n/a");
    sys.zone(2, "disabled", "");
    EXPECT_EQ(ThermalSensors(sys.root()).read(0), ThermalState::unknown);
    EXPECT_TRUE(ThermalSensors(sys.root()).zones().empty());
    sys.zone(3, "cpu-thermal", "40000", {"passive:80000"});
    sys.zone(4, "soc", "81000", {"passive:80000"});
    ThermalSensors sensors(sys.root());
    // The three zones without a real temperature are left out, so index 1 is zone 4. Its 81 °C is
    // past its trip at 80, and that outweighs zone 3 at 40.
    ASSERT_EQ(sensors.zones().size(), 2u);
    EXPECT_EQ(sensors.zones()[1].type, "soc");
    EXPECT_EQ(sensors.zones()[1].celsius, 81);
    EXPECT_EQ(sensors.read(0), ThermalState::serious);
}

// Rising throttle counters mean the CPU is slowed by heat: at least serious, for a while after
// the last rise, whatever the zones say. Counters that stand still are a reading too.
TEST(ThermalSensors, RisingThrottleCountersHoldSerious) {
    FakeSys sys("throttle");
    sys.throttle(0, 3, 1);
    sys.throttle(1, 2, 1);
    ThermalSensors sensors(sys.root());
    // The counts add up to 3 + 1 + 2 + 1 = 7, but what the counters already hold at the start is
    // no rise.
    EXPECT_EQ(sensors.throttleCount(), 7u);
    EXPECT_EQ(sensors.read(0), ThermalState::nominal);
    EXPECT_EQ(sensors.read(1), ThermalState::nominal);
    // The sum goes from 7 to 10, seen at time 2; the hold lasts until just before 2 +
    // kThrottleHold.
    sys.throttle(1, 5, 1);
    EXPECT_EQ(sensors.read(2), ThermalState::serious);
    EXPECT_EQ(sensors.read(2 + ThermalSensors::kThrottleHold - 1), ThermalState::serious);
    EXPECT_EQ(sensors.read(2 + ThermalSensors::kThrottleHold), ThermalState::nominal);
    // A zone already past its limit stays critical while throttling.
    sys.zone(0, "x86_pkg_temp", "104000", {"passive:90000", "critical:105000"});
    // 104 is 1 °C short of the critical trip, so the zone's state wins over the serious one that
    // the new rise alone would give.
    sys.throttle(0, 9, 1);
    EXPECT_EQ(sensors.read(20), ThermalState::critical);
}

}  // namespace
}  // namespace orvane
