/*
 * Checks the slice effect's rows: their order, the field each one writes, how stored values are
 * shown and how a slider treats a value beyond its track. The shared checks come from the
 * EffectGroupTest base and are given panel::sliceRows to work on. The last test passes the rows
 * through a real SectionForm, so the slider's own limits take part.
 */
#include <QSlider>

#include "tests/app/ui/panel/effect_group_testing.h"

namespace orvane {
namespace {

class SliceGroupTest : public testing::EffectGroupTest {};

TEST_F(SliceGroupTest, DescriptionSwitchThenElevenSliders) {
    EXPECT_EQ(ids(panel::sliceRows),
              (std::vector<std::string>{"slice.description", "slice.mono", "slice.blur", "slice.angle",
                                        "slice.density", "slice.sliceSize", "slice.shift", "slice.stretch",
                                        "slice.dark", "slice.rate", "slice.focus", "slice.sharpSubject",
                                        "slice.grain"}));
    const auto shown = group(panel::sliceRows);
    EXPECT_EQ(row(shown, "slice.description").kind, panel::RowKind::hint);
    EXPECT_EQ(row(shown, "slice.mono").kind, panel::RowKind::toggle);
    EXPECT_TRUE(row(shown, "slice.mono").hint.empty());
}

TEST_F(SliceGroupTest, EachRowWritesOnlyItsField) {
    // The member pointer picks the slice settings out of the effects, and the prefix is the one
    // this group's row ids begin with.
    expectEachRowWritesOnlyItsField(panel::sliceRows, &EffectSettings::slice, "slice.");
}

TEST_F(SliceGroupTest, StoredValuesShowAsTheyAre) {
    storeLook([](MotionSettings& l) {
        l.effects.slice.angle = 45.6;
        l.effects.slice.sliceSize = 1.26;
        l.effects.slice.dark = 0.8;
        l.effects.slice.rate = 12.4;
    });
    // Each entry holds the id, the text shown, the exact value and the two ends of the track. The
    // text is rounded (45.6 becomes "46°", 1.26 becomes "1.3") while the value is not. A dark of
    // 0.8 is reported as it is although its track ends at 0.5, and blur, not stored above, shows
    // its default.
    expectShown(buildWritingNothing(panel::sliceRows), {
                                                           {"slice.angle", "46°", 45.6, 0, 180},
                                                           {"slice.sliceSize", "1.3", 1.26, 0.4, 4},
                                                           {"slice.dark", "0.80", 0.8, 0, 0.5},
                                                           {"slice.rate", "12", 12.4, 1, 30},
                                                           {"slice.blur", "0.50", 0.5, 0, 1.5},
                                                       });
}

// The knob of an off-track value sits at the end; the user's move writes a value on the track.
TEST_F(SliceGroupTest, MovingAnOffTrackKnobWritesInsideTheTrack) {
    storeLook([](MotionSettings& l) { l.effects.slice.dark = 0.8; });
    panel::SectionForm form;
    form.setSections(group(panel::sliceRows));
    auto* knob = qobject_cast<QSlider*>(form.control("slice.dark"));
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(knob->value(), knob->maximum());
    // Qt holds the knob at its maximum, but building the form must not write that limit back, so
    // the stored 0.8 survives until the user moves the knob.
    EXPECT_EQ(model->motion().effects.slice.dark, 0.8);
    knob->setValue(knob->maximum() / 2);
    // Half of a track from 0 to 0.5 is 0.25.
    EXPECT_DOUBLE_EQ(model->motion().effects.slice.dark, 0.25);
}

}  // namespace
}  // namespace orvane
