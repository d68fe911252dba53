/*
 * Checks the geometry, colours and opacities a FrameGuide reports, with a fake clock in place of
 * real waiting. Each test passes a Look from look() to a guide, and the timed ones alternate calls
 * such as beat, go and tick with clock advances. The expected opacities hold only at the moment
 * reached by the advances before them, so the order of these steps matters.
 */
#include "app/recording/frame_guide.h"

#include <gtest/gtest.h>

#include "platform/clock/fake_clock.h"
#include "tests/app/light/widget_application.h"

namespace orvane {
namespace {

FrameGuide::Look look(Rect region, std::optional<LightSettings> light = std::nullopt, bool reduceMotion = false) {
    return FrameGuide::Look{Size{400, 300}, region, 1, true, std::move(light), 1, reduceMotion};
}

LightSettings fillLight() {
    LightSettings s;
    s.on = true;
    s.shape = LightSettings::Shape::fill;
    s.whiteLevel = 0.8;
    return s;
}

TEST(FrameGuideTest, SurroundsOnlyWhatLiesOutsideTheRegion) {
    testing::widgetApplication();
    FakeClock clock;
    const struct {
        Rect region;
        std::vector<Rect> surround;
    } cases[] = {
        {Rect(0, 0, 100, 50), {Rect(0, 50, 400, 250), Rect(100, 0, 300, 50)}},
        {Rect(0, 0, 400, 300), {}},
        {Rect(100, 100, 200, 100),
         {Rect(0, 0, 400, 100), Rect(0, 200, 400, 100), Rect(0, 100, 100, 100), Rect(300, 100, 100, 100)}},
    };
    // The vectors compare in order: full-width bands first, then the strips left and right at the
    // region's height, with empty ones dropped. A corner region therefore gives two rectangles and
    // a full-size one none.
    for (const auto& c : cases) EXPECT_EQ(FrameGuide(clock, look(c.region)).surround(), c.surround);

    // Inside the region nothing is drawn; outside, the dark surround.
    const QImage picture = FrameGuide(clock, look(Rect(100, 100, 200, 100))).picture();
    EXPECT_EQ(qAlpha(picture.pixel(200, 130)), 0);
    EXPECT_EQ(picture.pixelColor(20, 20), QColor(0, 0, 0, 128));
}

TEST(FrameGuideTest, AFillLightShinesThroughTheSurroundAndBreathes) {
    testing::widgetApplication();
    FakeClock clock(10);
    FrameGuide guide(clock, look(Rect(100, 100, 200, 100), fillLight()));
    EXPECT_TRUE(guide.lit());
    EXPECT_DOUBLE_EQ(guide.dimOpacity(), 0.94);
    // The light's warm white at its level, through the surround's resting opacity.
    const QColor outside = guide.picture().pixelColor(20, 20);
    // 0.8 × 0.94 × 255 is about 191.8, so the white level goes into alpha and not into the colour.
    EXPECT_NEAR(outside.alpha(), 0.8 * 0.94 * 255, 1.5);
    EXPECT_NEAR(outside.green(), 201, 2);
    EXPECT_EQ(guide.lineColour(), QColor(0, 0, 0, 115));

    guide.beat(false);
    // About 0.12 s into the beat the surround peaks at 1; a lit guide shows the beat there, so
    // beatOpacity stays 0.
    clock.advance(0.146 * 0.82);
    EXPECT_NEAR(guide.dimOpacity(), 1, 1e-9);
    EXPECT_DOUBLE_EQ(guide.beatOpacity(), 0);
    clock.advance(1);
    guide.tick();
    EXPECT_DOUBLE_EQ(guide.dimOpacity(), 0.94);
}

TEST(FrameGuideTest, GoesOnAirWithARedLineAndAFlash) {
    testing::widgetApplication();
    FakeClock clock(10);
    FrameGuide guide(clock, look(Rect(100, 100, 200, 100)));
    EXPECT_TRUE(guide.zonesShown());
    EXPECT_EQ(guide.lineColour(), QColor(255, 255, 255, 230));
    guide.beat(true);
    clock.advance(0.08 * 0.75);
    EXPECT_NEAR(guide.beatOpacity(), 1, 1e-9);
    guide.go();
    // No time has passed since the beat's peak, so going on air must cut it off at once.
    EXPECT_DOUBLE_EQ(guide.beatOpacity(), 0);
    EXPECT_FALSE(guide.zonesShown());
    EXPECT_EQ(guide.lineColour(), FrameGuide::red());
    EXPECT_EQ(guide.lineWidth(), 2);
    // At 0.06 s the flash is still full; the next advance makes 0.26 s, when it has ended.
    clock.advance(0.2 * 0.3);
    EXPECT_DOUBLE_EQ(guide.flashOpacity(), 1);
    clock.advance(0.2);
    EXPECT_DOUBLE_EQ(guide.flashOpacity(), 0);

    // With reduce motion the lit surround rests at full strength, beats do nothing and the go
    // has no flash.
    FrameGuide still(clock, look(Rect(100, 100, 200, 100), fillLight(), true));
    EXPECT_DOUBLE_EQ(still.dimOpacity(), 1);
    still.beat(false);
    clock.advance(0.1);
    EXPECT_DOUBLE_EQ(still.dimOpacity(), 1);
    still.go();
    EXPECT_DOUBLE_EQ(still.flashOpacity(), 0);
    EXPECT_EQ(still.lineColour(), FrameGuide::red());
}

}  // namespace
}  // namespace orvane
