/*
 * Light settings are rendered to pixels, and the panels on screen are followed through time. Two
 * tests call the renderer directly and compare pixels; the others drive one light over two fake
 * screens that stand side by side. In those, an apply states what is wanted, then the fake clock
 * moves on and a tick carries out fades and postponed redraws. Panels are read between these
 * steps, so the amount of time in a step decides which stage of a fade, redraw or beat is seen.
 */
#include "app/light/screen_light.h"

#include <gtest/gtest.h>

#include <QImage>

#include "app/light/light_view.h"
#include "platform/clock/fake_clock.h"
#include "platform/screens/screens_fake.h"
#include "tests/app/light/widget_application.h"

namespace orvane {
namespace {

// Screens are 400 by 300, so x values of 0 and 400 place two of them edge to edge. The id given
// here is the key the tests later use to ask for a panel.
ScreenInfo screen(const std::string& id, double x) {
    ScreenInfo s;
    s.frame = Rect(x, 0, 400, 300);
    s.visibleFrame = s.frame;
    s.identity = id;
    s.name = id;
    return s;
}

// The light of the launch check: warm white at full brightness.
LightSettings warmWhite(LightSettings::Shape shape = LightSettings::Shape::fill) {
    LightSettings s;
    s.on = true;
    s.shape = shape;
    s.setLevel(1.0);
    return s;
}

LightSettings sunset(double level = 1.0) {
    LightSettings s = warmWhite();
    s.colour = true;
    s.look = "sunset";
    s.colourLevel = level;
    return s;
}

QColor at(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

// Gradients may land one step off a stop's colour.
void expectNear(const QColor& got, const QColor& want) {
    EXPECT_NEAR(got.red(), want.red(), 1) << got.name().toStdString();
    EXPECT_NEAR(got.green(), want.green(), 1) << got.name().toStdString();
    EXPECT_NEAR(got.blue(), want.blue(), 1) << got.name().toStdString();
}

class ScreenLightTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The application comes first because Qt widgets cannot be made without one, and the fake
        // screens are shared before the light is built.
        testing::widgetApplication();
        screens_.screens = {screen("A", 0), screen("B", 400)};
        previous_ = Screens::setShared(&screens_);
        // The hook reads the member when called, so a test can switch reduced motion on after the
        // light exists.
        light_ = std::make_unique<ScreenLight>(clock_, ScreenLight::Hooks{{}, {}, [this] { return reduceMotion_; }, {}});
    }
    void TearDown() override {
        // The light goes while the fake screens are still the shared ones, the reverse of the
        // setup order.
        light_.reset();
        Screens::setShared(previous_);
    }
    // Moves the clock on and runs what is due.
    void step(double seconds) {
        // One tick runs at the end of the jump, not along the way. Tests that only need a value
        // worked out from the time advance the clock without it.
        clock_.advance(seconds);
        light_->tick();
    }

    FakeClock clock_{100};
    FakeScreens screens_;
    Screens* previous_ = nullptr;
    bool reduceMotion_ = false;
    std::unique_ptr<ScreenLight> light_;
};

TEST(LightViewTest, DrawsTheWhiteOfTheTemperatureAndTheLooksGradient) {
    testing::widgetApplication();
    const QImage white = LightView::render(warmWhite(), Size{40, 30});
    for (const auto& [x, y] : {std::pair{0, 0}, {20, 15}, {39, 29}})
        EXPECT_EQ(at(white, x, y), QColor(255, 201, 157)) << x << "," << y;

    // Sunset runs top to bottom: pink held to 0.3 of the height, gold from 0.7.
    const QImage look = LightView::render(sunset(), Size{100, 100});
    expectNear(at(look, 50, 5), QColor(255, 128, 153));
    expectNear(at(look, 50, 95), QColor(255, 184, 102));
    const QColor middle = at(look, 50, 50);
    // Row 50 lies halfway between the stops at 0.3 and 0.7, so the colour is the mean of both:
    // green 156, blue about 127.
    EXPECT_NEAR(middle.green(), (128 + 184) / 2, 3);
    EXPECT_NEAR(middle.blue(), (153 + 102) / 2, 3);
    // A user's angle turns it: 0 degrees runs left to right.
    LightSettings turned = sunset();
    turned.angle = 0;
    const QImage across = LightView::render(turned, Size{100, 100});
    expectNear(at(across, 5, 50), QColor(255, 128, 153));
    expectNear(at(across, 95, 50), QColor(255, 184, 102));
}

TEST(LightViewTest, RingLightsTheEdgeAndLeavesTheMiddleClear) {
    testing::widgetApplication();
    const Size size{400, 300};
    const QImage ring = LightView::render(warmWhite(LightSettings::Shape::ring), size);
    const QImage fill = LightView::render(warmWhite(LightSettings::Shape::fill), size);
    EXPECT_EQ(qAlpha(fill.pixel(200, 150)), 255);
    EXPECT_EQ(qAlpha(ring.pixel(200, 150)), 0);
    // The band (33 points wide, half of it past the edge after the blur) shows bright at the
    // edge of every side and fades inwards.
    for (const auto& [x, y] : {std::pair{1, 150}, {398, 150}, {200, 1}, {200, 298}})
        EXPECT_GT(qAlpha(ring.pixel(x, y)), 150) << x << "," << y;
    EXPECT_LT(qAlpha(ring.pixel(60, 150)), qAlpha(ring.pixel(10, 150)));
    // The width is 0.11 of the shorter side, here 118.8, and the blur is 0.35 of that width. For
    // the 400 by 300 picture above the same share gives 33.
    EXPECT_EQ(LightView::ring(Size{1920, 1080}).width, 0.11 * 1080);
    EXPECT_NEAR(LightView::ring(Size{1920, 1080}).blur, 41.58, 1e-9);
}

TEST_F(ScreenLightTest, PanelShowsTheLookAtItsBrightnessAndFadesIn) {
    LightSettings s = warmWhite();
    s.whiteLevel = 0.7;
    light_->apply(s, screens_.screens[0]);
    LightPanel* panel = light_->panel("A");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(light_->panel("B"), nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->geometry().size(), QSize(400, 300));
    // Drawn at full strength; the brightness is the content's opacity.
    EXPECT_EQ(panel->drawn()->whiteLevel, 1.0);
    EXPECT_DOUBLE_EQ(panel->contentOpacity(), 0.7);
    const QColor shown = panel->picture().pixelColor(200, 150);
    // 0.7 of 255 is 178.5. The level shows in the alpha alone, so green keeps the full 201 of warm
    // white.
    EXPECT_NEAR(shown.alpha(), 179, 1);
    EXPECT_NEAR(shown.green(), 201, 1);

    // Fades from 0 to 1 over 0.35 s, easing in and out.
    EXPECT_DOUBLE_EQ(panel->alpha(), 0);
    // Half of the 0.35 s has passed, and an easing that is the same at both ends stands at exactly
    // 0.5 there.
    step(0.175);
    EXPECT_NEAR(panel->alpha(), 0.5, 1e-6);
    step(0.2);
    EXPECT_DOUBLE_EQ(panel->alpha(), 1);

    // A brightness change alone shows at once, even inside the redraw interval.
    s.whiteLevel = 0.3;
    light_->apply(s, screens_.screens[0]);
    EXPECT_DOUBLE_EQ(panel->contentOpacity(), 0.3);
    EXPECT_FALSE(light_->deferred());
}

TEST_F(ScreenLightTest, HidingFadesOutAndAnApplyRightAfterWinsOverTheFadeOut) {
    light_->apply(warmWhite(), std::nullopt);  // the main screen
    LightPanel* panel = light_->panel("A");
    ASSERT_NE(panel, nullptr);
    step(1);

    LightSettings off = warmWhite();
    off.on = false;
    light_->apply(off, std::nullopt);
    step(0.2);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_GT(panel->alpha(), 0);
    EXPECT_LT(panel->alpha(), 1);
    step(0.2);
    // The panel is hidden, not destroyed: the same pointer is used again below when the light
    // returns.
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(light_->windows().empty());

    light_->apply(warmWhite(), std::nullopt);
    step(1);
    light_->hide();
    step(0.1);
    const double reached = panel->alpha();
    light_->apply(warmWhite(), std::nullopt);
    // The new fade starts from the alpha the fade-out had reached, so the light does not jump. The
    // half second that follows would have ended the old fade-out and hidden the panel.
    EXPECT_NEAR(panel->alpha(), reached, 1e-9);
    step(0.5);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_DOUBLE_EQ(panel->alpha(), 1);
}

TEST_F(ScreenLightTest, LookChangesInABurstAreDrawnAtMostFifteenTimesASecondAndTheLastWins) {
    light_->apply(warmWhite(), screens_.screens[0]);
    LightPanel* panel = light_->panel("A");
    // Lets the first draw fall well outside the redraw interval, so that the next look is not
    // postponed.
    step(1);
    LightSettings a = sunset(), b = sunset(), c = sunset();
    a.look = "dusk";
    b.look = "teal";
    c.look = "ice";

    light_->apply(a, screens_.screens[0]);  // after a quiet moment: at once
    EXPECT_EQ(panel->drawn()->look, "dusk");
    step(0.02);
    light_->apply(b, screens_.screens[0]);
    EXPECT_TRUE(light_->deferred());
    EXPECT_EQ(panel->drawn()->look, "dusk");
    step(0.02);
    light_->apply(c, screens_.screens[0]);
    EXPECT_EQ(panel->drawn()->look, "dusk");
    // The wait is one interval from the first postponed apply, not from the last draw. That apply
    // came at 0.02 s, so the redraw is due at about 0.0867 s: this step ends at 0.0767 and the
    // next at 0.0877. Had the third apply restarted the wait, it would be due only at about
    // 0.1067.
    step(1.0 / 15 - 0.03);
    EXPECT_EQ(panel->drawn()->look, "dusk");
    step(0.011);
    EXPECT_FALSE(light_->deferred());
    EXPECT_EQ(panel->drawn()->look, "ice");
}

TEST_F(ScreenLightTest, FollowsTheTargetScreensAndTheShapeOverride) {
    LightSettings all = warmWhite();
    all.allScreens = true;
    // The all-screens setting outweighs the single screen passed along with it.
    light_->apply(all, screens_.screens[0]);
    step(1);
    ASSERT_NE(light_->panel("B"), nullptr);
    EXPECT_EQ(light_->windows().size(), 2u);

    light_->apply(warmWhite(), screens_.screens[1]);
    step(1);
    // The window list holds shown panels only, while a hidden panel can still be looked up by its
    // id.
    EXPECT_EQ(light_->windows(), std::vector<QWidget*>{light_->panel("B")});
    EXPECT_FALSE(light_->panel("A")->isVisible());

    // The override draws a ring for this call only.
    light_->apply(warmWhite(), screens_.screens[1], LightSettings::Shape::ring);
    EXPECT_EQ(light_->panel("B")->drawn()->shape, LightSettings::Shape::ring);
    // A second of quiet keeps the next apply from being postponed, as its shape is read without
    // another step.
    step(1);
    light_->apply(warmWhite(), screens_.screens[1]);
    EXPECT_EQ(light_->panel("B")->drawn()->shape, LightSettings::Shape::fill);

    // A panel that was away while the look changed comes back with the new look.
    LightSettings teal = sunset();
    teal.look = "teal";
    step(1);
    light_->apply(teal, screens_.screens[1]);
    step(1);
    light_->apply(teal, screens_.screens[0]);
    EXPECT_EQ(light_->panel("A")->drawn()->look, "teal");
}

TEST_F(ScreenLightTest, BeatsBreatheEveryShownPanelInStepUntilSettled) {
    LightSettings all = warmWhite();
    all.allScreens = true;
    light_->apply(all, std::nullopt);
    step(1);
    LightPanel* a = light_->panel("A");
    LightPanel* b = light_->panel("B");

    light_->breathe(false);
    EXPECT_DOUBLE_EQ(a->layerOpacity(), 0.94);
    // An ordinary beat lasts 0.82 s and peaks at 0.146 of it, about 0.12 s in.
    clock_.advance(0.146 * 0.82);
    EXPECT_NEAR(a->layerOpacity(), 1, 1e-9);
    EXPECT_DOUBLE_EQ(a->layerOpacity(), b->layerOpacity());
    step(0.82);
    EXPECT_FALSE(a->breathing());
    EXPECT_DOUBLE_EQ(a->layerOpacity(), 0.94);  // rests dimmed between beats

    // The last beat pulses twice: up, down to rest, up again.
    light_->breathe(true);
    // Times are fractions of the beat. The last row is midway between 0.347 and 1, where the
    // opacity has fallen halfway from 1 to 0.94.
    const struct {
        double at, opacity;
    } last[] = {{0.08, 1}, {0.24, 0.94}, {0.347, 1}, {0.6735, 0.97}};
    double t = 0;
    for (const auto& k : last) {
        // The last beat lasts 0.75 s, so going from 0.08 to 0.24 moves the clock by 0.12 s.
        clock_.advance((k.at - t) * 0.75);
        t = k.at;
        EXPECT_NEAR(a->layerOpacity(), k.opacity, 1e-6) << k.at;
        EXPECT_NEAR(b->layerOpacity(), k.opacity, 1e-6) << k.at;
    }
    // Settling cuts the beat off partway and restores full opacity at once, without a tick.
    light_->settle();
    EXPECT_DOUBLE_EQ(a->layerOpacity(), 1);
    EXPECT_FALSE(b->breathing());

    reduceMotion_ = true;
    // With reduced motion a beat is not started at all, so the opacity stays at 1 instead of
    // dropping to 0.94.
    light_->breathe(false);
    EXPECT_FALSE(a->breathing());
    EXPECT_DOUBLE_EQ(a->layerOpacity(), 1);
}

}  // namespace
}  // namespace orvane
