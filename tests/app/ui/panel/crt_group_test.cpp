/*
 * Checks the rows of the CRT effect group against the settings they edit. Each test passes the row
 * builder panel::crtRows to helpers of the shared effect fixture, which build the rows from the
 * stored look. Between them the tests fix the row order, the field each row writes, the choices of
 * the pickers and the text shown for unusual values. A test that needs a certain look stores it
 * first, since the rows reflect the look at the time they are built.
 */
#include "tests/app/ui/panel/effect_group_testing.h"

namespace orvane {
namespace {

class CrtGroupTest : public testing::EffectGroupTest {};

TEST_F(CrtGroupTest, ExposureLeadsAndEveryRowShowsInBothModes) {
    const std::vector<std::string> order{
        "crt.exposure",  "crt.mode",      "crt.palette",   "crt.lines", "crt.brightness",
        "crt.contrast",  "crt.scanlines", "crt.sharpness", "crt.mask",  "crt.maskStrength",
        "crt.maskScale", "crt.glow",      "crt.curvature", "crt.edge",  "crt.persistence",
        "crt.jitter",    "crt.ghost",     "crt.snow",      "crt.roll",  "crt.ruttLift"};
    for (auto mode : {CRTSettings::Mode::screen, CRTSettings::Mode::rutt}) {
        // Changes the mode alone; the rows are built again afterwards, so a row that depended on
        // the mode would break the order or the enabled check.
        storeLook([&](MotionSettings& l) { l.effects.crt.mode = mode; });
        EXPECT_EQ(ids(panel::crtRows), order);
        for (const panel::Row& r : built(panel::crtRows)) {
            EXPECT_TRUE(r.enabled && !r.dimmed) << r.id;
            // Compares two booleans, so it works both ways: the palette and mask rows must have no
            // hint, and every other row must have one.
            EXPECT_EQ(r.hint.empty(), r.id == "crt.palette" || r.id == "crt.mask") << r.id;
        }
    }
}

TEST_F(CrtGroupTest, EachRowWritesOnlyItsField) {
    // The member pointer selects the settings struct to watch, and the prefix ties row ids to it.
    expectEachRowWritesOnlyItsField(panel::crtRows, &EffectSettings::crt, "crt.");
}

TEST_F(CrtGroupTest, PickersOfferEveryCaseInOrder) {
    EXPECT_EQ(row(group(panel::crtRows), "crt.mode").kind, panel::RowKind::segments);
    // The titles and the stored names run in parallel: "Экран" goes with "screen", "Развёртка"
    // with "rutt".
    expectPicker(panel::crtRows, &EffectSettings::crt, "crt.mode", "mode", {"Экран", "Развёртка"},
                 {"screen", "rutt"});
    EXPECT_EQ(row(group(panel::crtRows), "crt.palette").kind, panel::RowKind::menu);
    expectPicker(panel::crtRows, &EffectSettings::crt, "crt.palette", "palette",
                 {"Бирюза", "Синий", "Зелёный", "Янтарь", "Цвет"},
                 {"cyan", "blue", "green", "amber", "color"});
    // The mask's first case is stored as "none".
    expectPicker(panel::crtRows, &EffectSettings::crt, "crt.mask", "mask",
                 {"Нет", "Щелевая", "Решётка", "Наклонная", "Точки"},
                 {"none", "slot", "grille", "stretched", "dots"});
}

// Values from a preset file, off the tracks and between steps, show as stored and stay stored.
TEST_F(CrtGroupTest, StoredValuesShowAsTheyAre) {
    // Three values lie outside their tracks: persistence 1.0 is above 0.95, ruttLift 0.1 below 0.2
    // and glow -0.25 below 0. Lines at 240.6 is within 80 to 600 but not whole.
    storeLook([](MotionSettings& l) {
        l.effects.crt.lines = 240.6;
        l.effects.crt.persistence = 1.0;
        l.effects.crt.ruttLift = 0.1;
        l.effects.crt.glow = -0.25;
    });
    // Each entry holds the id, the text, the value and the track's two ends. Rounding touches the
    // text only: lines reads "241" while the value stays 240.6. The mask scale isn't set above, so
    // 1.5 is what the fixture's look already holds.
    expectShown(buildWritingNothing(panel::crtRows), {
                                                         {"crt.lines", "241", 240.6, 80, 600},
                                                         {"crt.persistence", "1.00", 1.0, 0, 0.95},
                                                         {"crt.ruttLift", "0.1", 0.1, 0.2, 3},
                                                         {"crt.glow", "-0.25", -0.25, 0, 1.5},
                                                         {"crt.maskScale", "1.5", 1.5, 1, 4},
                                                     });
}

}  // namespace
}  // namespace orvane
