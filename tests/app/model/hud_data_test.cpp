/*
 * Checks the model behind the HUD: the level and corner kept in the defaults, the bounded
 * histories, and the figures worked out from probes. update() takes a reading, fills in the
 * process figures from the probes, adds the camera rate to its history and signals what changed.
 * CPU load comes from the difference between two calls, so the order and the clock values in these
 * tests matter.
 */
#include "app/model/hud_data.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/defaults/in_memory_defaults.h"

using namespace orvane;

namespace {

// Probes that report what the test sets.
struct FakeProcess {
    // Both are running totals in the same unit, not rates; a test moves them forward between two
    // updates.
    double cpu = 0;
    double wall = 0;
    // The lambdas hold this object's address, so it must outlive the HUDData that uses them. The
    // tests therefore declare it first.
    HUDData::Probes probes() {
        return {[this] { return cpu; }, [this] { return wall; }, [] { return 42.0; },
                [] { return HUDData::ThermalState::nominal; }};
    }
};

TEST(HUDData, StoredLevelAndCorner) {
    FakeProcess p;
    // A stored level has to match exactly: a capital letter or a number gives off, the same as
    // nothing stored.
    const std::pair<DefaultsValue, HUDData::Level> levels[] = {
        {"compact", HUDData::Level::compact}, {"Compact", HUDData::Level::off}, {7, HUDData::Level::off}};
    for (const auto& [stored, level] : levels) {
        auto d = std::make_shared<InMemoryDefaults>(DefaultsValue::Dictionary{{"hudLevel", stored}});
        EXPECT_EQ(HUDData(d, p.probes()).level(), level);
    }
    HUDData fresh(std::make_shared<InMemoryDefaults>(), p.probes());
    EXPECT_EQ(fresh.level(), HUDData::Level::off);
    EXPECT_EQ(fresh.corner(), HUDData::Corner::topRight);
}

TEST(HUDData, LevelFollowsPersistsButCornerIsAlwaysStored) {
    FakeProcess p;
    auto d = std::make_shared<InMemoryDefaults>();
    HUDData hud(d, p.probes());
    // The switch is static and shared by every HUDData, so it must be turned back on before the
    // test ends or later tests would store nothing. It holds back the level but not the corner.
    HUDData::persists = false;
    hud.setLevel(HUDData::Level::detailed);
    hud.setCorner(HUDData::Corner::bottomLeft);
    HUDData::persists = true;
    EXPECT_FALSE(d->get("hudLevel").has_value());
    EXPECT_EQ(d->getString("hudCorner"), "bottomLeft");

    // An equal assignment cornerSignals nothing but is stored.
    d->remove("hudCorner");
    int cornerSignals = 0;
    QObject::connect(&hud, &HUDData::cornerChanged, [&] { ++cornerSignals; });
    hud.setCorner(HUDData::Corner::bottomLeft);
    EXPECT_EQ(cornerSignals, 0);
    EXPECT_EQ(d->getString("hudCorner"), "bottomLeft");
}

TEST(HUDData, ToggleRemembersTheShownLevel) {
    FakeProcess p;
    HUDData hud(std::make_shared<InMemoryDefaults>(), p.probes());
    // Nothing has been shown yet, so the first toggle falls back to compact.
    hud.toggle();
    EXPECT_EQ(hud.level(), HUDData::Level::compact);
    hud.toggle();
    EXPECT_EQ(hud.level(), HUDData::Level::off);
    EXPECT_EQ(hud.lastShownLevel(), HUDData::Level::compact);
    // After detailed is chosen, the pair of toggles goes off and back to detailed, not to compact.
    hud.setLevel(HUDData::Level::detailed);
    hud.toggle();
    hud.toggle();
    EXPECT_EQ(hud.level(), HUDData::Level::detailed);
}

TEST(HUDData, HistoriesAreBounded) {
    FakeProcess p;
    HUDData hud(std::make_shared<InMemoryDefaults>(), p.probes());
    // Records 0 to 300, one more than fits, so the oldest entry goes and the front is 1. The
    // camera rates below do the same with a limit of 30.
    for (int i = 0; i < 301; ++i) hud.recordFrame(i);
    ASSERT_EQ(hud.frameTimes().size(), 300u);
    EXPECT_EQ(hud.frameTimes().front(), 1);
    for (int i = 0; i < 31; ++i) {
        HUDData::Reading r;
        r.gauges.cameraFps = i;
        hud.update(r);
    }
    ASSERT_EQ(hud.cameraRates().size(), 30u);
    EXPECT_EQ(hud.cameraRates().front(), 1);
    EXPECT_EQ(hud.cameraRates().back(), 30);
}

TEST(HUDData, UpdateMeasuresTheProcess) {
    FakeProcess p;
    HUDData hud(std::make_shared<InMemoryDefaults>(), p.probes());
    int readings = 0, rates = 0;
    QObject::connect(&hud, &HUDData::readingChanged, [&] { ++readings; });
    QObject::connect(&hud, &HUDData::cameraRatesChanged, [&] { ++rates; });

    // The first update has nothing to compare with. It just notes the totals, and CPU stays 0
    // instead of becoming 1 / 100.
    p.cpu = 1;
    p.wall = 100;
    hud.update({});
    EXPECT_EQ(hud.reading().cpu, 0);
    EXPECT_EQ(hud.reading().memoryMB, 42);
    p.cpu = 2.5;
    p.wall = 102;
    hud.update({});
    // The CPU total grew by 1.5 while the clock grew by 2, which makes 75 percent.
    EXPECT_DOUBLE_EQ(hud.reading().cpu, 75);
    EXPECT_EQ(readings, 2);

    // Same figures again: the reading does not signal, the history does.
    p.cpu = 4;
    p.wall = 104;
    // 1.5 over 2 again, hence the same 75. The history still signals, because a repeated rate is a
    // new entry.
    hud.update({});
    EXPECT_EQ(readings, 2);
    EXPECT_EQ(rates, 3);

    // A clock that does not move gives no share instead of a division by zero.
    hud.update({});
    EXPECT_EQ(hud.reading().cpu, 0);
}

TEST(HUDData, PausingZeroesTheRates) {
    FakeProcess p;
    HUDData hud(std::make_shared<InMemoryDefaults>(), p.probes());
    HUDData::Reading r;
    r.gauges.displayFps = 60;
    r.gauges.cameraFps = 30;
    r.gauges.windows = 12;
    r.gauges.faces = 2;
    hud.update(r);
    hud.recordFrame(16);
    // Frame rates and the window count drop to zero and the frame times are cleared, while the
    // face count and the camera history stay.
    hud.showPaused(true);
    EXPECT_TRUE(hud.reading().paused);
    EXPECT_EQ(hud.reading().gauges.displayFps, 0);
    EXPECT_EQ(hud.reading().gauges.cameraFps, 0);
    EXPECT_EQ(hud.reading().gauges.windows, 0);
    EXPECT_EQ(hud.reading().gauges.faces, 2);
    EXPECT_TRUE(hud.frameTimes().empty());
    EXPECT_EQ(hud.cameraRates().size(), 1u);
    hud.showPaused(false);
    EXPECT_FALSE(hud.reading().paused);
    EXPECT_EQ(hud.reading().gauges.faces, 2);
}

}  // namespace
