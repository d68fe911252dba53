/*
 * Checks the row groups of the two datamosh effects, which are built by separate functions and
 * write to separate settings structs. The tests fix the order of the rows, the field each row
 * writes and the text shown for stored values. Both groups go through the same fixture helpers,
 * told apart by the builder, the member pointer and the id prefix passed in.
 */
#include "tests/app/ui/panel/effect_group_testing.h"

namespace orvane {
namespace {

class DatamoshGroupsTest : public testing::EffectGroupTest {};

TEST_F(DatamoshGroupsTest, RowsInFieldOrder) {
    EXPECT_EQ(ids(panel::datamosh2Rows),
              (std::vector<std::string>{"datamosh2.description", "datamosh2.strength", "datamosh2.bloom",
                                        "datamosh2.detail", "datamosh2.colour", "datamosh2.quantize",
                                        "datamosh2.intra", "datamosh2.keyframe", "datamosh2.blockSize",
                                        "datamosh2.saturation", "datamosh2.anchor"}));
    // No description in the plain datamosh group.
    EXPECT_EQ(ids(panel::datamoshRows),
              (std::vector<std::string>{"datamosh.strength", "datamosh.refresh", "datamosh.keyframe",
                                        "datamosh.glitch", "datamosh.bleed", "datamosh.blockSize"}));
}

TEST_F(DatamoshGroupsTest, EachRowWritesOnlyItsField) {
    // The dot that ends each prefix matters: "datamosh" alone also begins "datamosh2.strength",
    // while "datamosh." doesn't. Both structs have fields such as strength, keyframe and
    // blockSize, so a row bound to the wrong struct is an easy slip.
    expectEachRowWritesOnlyItsField(panel::datamosh2Rows, &EffectSettings::datamosh2, "datamosh2.");
    expectEachRowWritesOnlyItsField(panel::datamoshRows, &EffectSettings::datamosh, "datamosh.");
}

TEST_F(DatamoshGroupsTest, StoredValuesShowAsTheyAre) {
    // A mix of cases: 2.6, 23.7 and 7.6 need rounding for display, bloom 4.0 is beyond its track's
    // end at 3, and bleed 0.3 and block size 64 sit exactly on their upper ends.
    storeLook([](MotionSettings& l) {
        l.effects.datamosh2.keyframe = 2.6;
        l.effects.datamosh2.blockSize = 23.7;
        l.effects.datamosh2.anchor = 0.05;
        l.effects.datamosh2.bloom = 4.0;
        l.effects.datamosh.keyframe = 7.6;
        l.effects.datamosh.bleed = 0.3;
        l.effects.datamosh.blockSize = 64;
    });
    // The text is rounded and the value isn't: 2.6 reads "3 с" and 23.7 reads "24". Anchor gets
    // three decimals because its track is only 0.2 long. Strength and detail weren't stored above
    // and show the look's initial 1.0.
    expectShown(buildWritingNothing(panel::datamosh2Rows), {
                                                               {"datamosh2.keyframe", "3 с", 2.6, 0, 20},
                                                               {"datamosh2.blockSize", "24", 23.7, 8, 64},
                                                               {"datamosh2.anchor", "0.050", 0.05, 0, 0.2},
                                                               {"datamosh2.bloom", "4.00", 4.0, 0, 3},
                                                               {"datamosh2.strength", "1.00", 1.0, 0, 2},
                                                               {"datamosh2.detail", "1.00", 1.0, 0, 1.5},
                                                           });
    expectShown(buildWritingNothing(panel::datamoshRows), {
                                                              {"datamosh.keyframe", "8 с", 7.6, 0, 20},
                                                              {"datamosh.bleed", "0.30", 0.3, 0, 0.3},
                                                              {"datamosh.blockSize", "64", 64, 8, 64},
                                                          });
    // Zero is the low end of the keyframe track and is shown as a plain number with its unit, not
    // as a special word. The group is built again on the next line to pick up the new value.
    storeLook([](MotionSettings& l) { l.effects.datamosh.keyframe = 0; });
    EXPECT_EQ(row(group(panel::datamoshRows), "datamosh.keyframe").valueText, "0 с");
}

}  // namespace
}  // namespace orvane
