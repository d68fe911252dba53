#include "app/recording/take_props.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/recording/frame_guide.h"
#include "platform/clock/fake_clock.h"
#include "platform/log/log.h"
#include "platform/screens/screens_fake.h"
#include "tests/app/light/widget_application.h"

namespace orvane {
namespace {

ScreenInfo stageScreen() {
    ScreenInfo s;
    s.frame = Rect(0, 0, 1440, 900);
    s.visibleFrame = s.frame;
    s.identity = "stage";
    return s;
}

class TakePropsTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::widgetApplication();
        screens_.screens = {stageScreen()};
        screens_.layout.primary = Rect(0, 0, 1440, 900);
        previous_ = Screens::setShared(&screens_);
        RecordProps::Hooks hooks;
        hooks.reduceMotion = [this] { return reduceMotion_; };
        props_ = std::make_unique<RecordProps>(clock_, hooks);
    }
    void TearDown() override {
        props_.reset();
        Screens::setShared(previous_);
    }
    void step(double seconds) {
        clock_.advance(seconds);
        if (CountdownDisc* disc = props_->countdown()) disc->tick();
    }

    FakeClock clock_{50};
    FakeScreens screens_;
    Screens* previous_ = nullptr;
    bool reduceMotion_ = false;
    std::unique_ptr<RecordProps> props_;
};

TEST_F(TakePropsTest, DiscFadesInCountsWithoutFlickerAndFadesOut) {
    props_->showCountdown(3, stageScreen(), std::nullopt);
    CountdownDisc* disc = props_->countdown();
    ASSERT_NE(disc, nullptr);
    int notified = 0;
    disc->state().observe([&](int) { ++notified; });
    EXPECT_TRUE(disc->isVisible());
    EXPECT_EQ(disc->state().n(), 3);
    EXPECT_EQ(disc->geometry(), QRect(610, 340, 220, 220));
    EXPECT_DOUBLE_EQ(disc->alpha(), 0);
    step(0.2);
    EXPECT_DOUBLE_EQ(disc->alpha(), 1);

    // The same number again changes nothing and does not fade in again.
    props_->showCountdown(3, stageScreen(), std::nullopt);
    EXPECT_EQ(notified, 0);
    EXPECT_DOUBLE_EQ(disc->alpha(), 1);
    props_->showCountdown(2, stageScreen(), std::nullopt);
    EXPECT_EQ(notified, 1);
    EXPECT_DOUBLE_EQ(disc->alpha(), 1);

    // Shown again while fading out: it fades in from 0 and the fade-out's end leaves it up.
    props_->hideCountdown();
    step(0.08);
    EXPECT_GT(disc->alpha(), 0);
    EXPECT_LT(disc->alpha(), 1);
    props_->showCountdown(1, stageScreen(), std::nullopt);
    EXPECT_DOUBLE_EQ(disc->alpha(), 0);
    step(0.2);
    EXPECT_TRUE(disc->isVisible());
    EXPECT_DOUBLE_EQ(disc->alpha(), 1);

    props_->hideCountdown();
    step(0.16);
    EXPECT_FALSE(disc->isVisible());
}

// Each new number springs in (response 0.3 s, damping 0.8) while the old one leaves, and the
// number bumps on two spring keyframes of a critically damped 0.5 s spring: toward 1.08 for
// 0.08 s, back toward 1 for 0.22 s, then it rests at 1. With less motion it only changes.
TEST_F(TakePropsTest, NumberSpringsInWithABump) {
    props_->showCountdown(3, stageScreen(), std::nullopt);
    step(1);
    CountdownDisc* disc = props_->countdown();
    EXPECT_DOUBLE_EQ(disc->numberScale(), 1);
    EXPECT_DOUBLE_EQ(disc->numberChange(), 1);

    props_->showCountdown(2, stageScreen(), std::nullopt);
    EXPECT_DOUBLE_EQ(disc->numberChange(), 0);
    EXPECT_EQ(disc->leavingNumber(), 3);
    EXPECT_DOUBLE_EQ(disc->numberScale(), 1);

    // From rest at 1 toward 1.08: x(t) = -0.08 (1 + w t) e^(-w t), w = 2π / 0.5.
    const double w = 2 * std::numbers::pi / 0.5;
    clock_.advance(0.08);
    const double up = 1.08 - 0.08 * (1 + w * 0.08) * std::exp(-w * 0.08);
    EXPECT_NEAR(disc->numberScale(), up, 1e-9);
    EXPECT_GT(disc->numberChange(), 0.3);
    EXPECT_LT(disc->numberChange(), 1);
    // It carries its speed into the second keyframe, then turns back toward 1.
    clock_.advance(0.02);
    EXPECT_GT(disc->numberScale(), up);
    clock_.advance(0.19);
    EXPECT_GT(disc->numberScale(), 1);
    EXPECT_LT(disc->numberScale(), up);
    clock_.advance(0.011);
    EXPECT_DOUBLE_EQ(disc->numberScale(), 1);
    // The spring of the change passes its mark a little and settles well within a second.
    double most = 0;
    for (int i = 0; i < 70; ++i, clock_.advance(0.01)) most = std::max(most, disc->numberChange());
    EXPECT_GT(most, 1);
    EXPECT_LT(most, 1.02);
    EXPECT_DOUBLE_EQ(disc->numberChange(), 1);
    EXPECT_EQ(disc->leavingNumber(), 2);
    EXPECT_FALSE(disc->tick()) << "nothing moves any more";

    reduceMotion_ = true;
    props_->showCountdown(1, stageScreen(), std::nullopt);
    clock_.advance(0.08);
    EXPECT_DOUBLE_EQ(disc->numberScale(), 1);
    EXPECT_GT(disc->numberChange(), 0);
    EXPECT_LT(disc->numberChange(), 1);
    step(1);
    EXPECT_DOUBLE_EQ(disc->numberChange(), 1);
}

// The rows of the disc's picture above `below` where the number shows at more than half its
// opacity: the first and the last.
std::pair<int, int> strongNumberRows(const QImage& picture, int below) {
    int first = -1, last = -1;
    for (int y = 0; y < std::min(below, picture.height()); ++y) {
        int bright = 0;
        for (int x = 20; x < picture.width() - 20; ++x) bright += qRed(picture.pixel(x, y)) > 135;
        if (bright < 3) continue;
        if (first < 0) first = y;
        last = y;
    }
    return {first, last};
}

// Each change rolls the old number down and out of the disc while the new one comes in from
// above.
TEST_F(TakePropsTest, TheOldNumberRollsDownAndTheNewOneComesFromAbove) {
    props_->showCountdown(3, stageScreen(), std::nullopt);
    step(1);
    CountdownDisc* disc = props_->countdown();
    // The hint is the last band of bright rows; the number stands above it.
    const QImage three = disc->picture();
    int hintTop = three.height();
    bool inHint = false;
    for (int y = three.height() - 1; y >= 0; --y) {
        int bright = 0;
        for (int x = 20; x < three.width() - 20; ++x) bright += qRed(three.pixel(x, y)) > 100;
        if (bright > 0) {
            inHint = true;
            hintTop = y;
        } else if (inHint) {
            break;
        }
    }
    const auto [threeTop, threeBottom] = strongNumberRows(three, hintTop);
    ASSERT_GT(threeTop, 0);

    props_->showCountdown(2, stageScreen(), std::nullopt);
    while (disc->numberChange() < 0.3) clock_.advance(0.005);
    // Mostly the old number yet: lower than it stood.
    const auto [leavingTop, leavingBottom] = strongNumberRows(disc->picture(), hintTop);
    EXPECT_GT(leavingTop, threeTop + 8);
    EXPECT_GT(leavingBottom, threeBottom + 8);
    while (disc->numberChange() < 0.7) clock_.advance(0.005);
    // Mostly the new one: higher than it will stand.
    const auto [comingTop, comingBottom] = strongNumberRows(disc->picture(), hintTop);
    step(1);
    const auto [twoTop, twoBottom] = strongNumberRows(disc->picture(), hintTop);
    EXPECT_LT(comingTop, twoTop - 8);
    EXPECT_LT(comingBottom, twoBottom - 8);
}

TEST_F(TakePropsTest, DiscSitsOnTheRecordedRegionMeasuredFromTheTop) {
    const Rect frame = RecordProps::discFrame(stageScreen(), Rect(0, 0, 400, 300));
    EXPECT_EQ(frame, Rect(200 - 110, 900 - 150 - 110, 220, 220));
    props_->showCountdown(5, stageScreen(), Rect(0, 0, 400, 300));
    EXPECT_EQ(props_->countdown()->geometry(), QRect(90, 40, 220, 220));
}

TEST_F(TakePropsTest, BeatsPulseTheRimAndTheGuideAndAreLogged) {
    EXPECT_TRUE(props_->stage().empty());
    props_->setGuide(std::make_unique<FrameGuide>(
        clock_, FrameGuide::Look{Size{1440, 900}, Rect(100, 100, 400, 300), 1, false, std::nullopt, 1, false}));
    EXPECT_EQ(props_->stage(), std::vector<QWidget*>{props_->guide()});
    props_->showCountdown(2, stageScreen(), std::nullopt);

    Log::enable();
    ::testing::internal::CaptureStdout();
    props_->beat(false);
    clock_.advance(0.133 * 0.6);
    EXPECT_NEAR(props_->countdown()->rimOpacity(), 1, 1e-9);
    EXPECT_NEAR(props_->guide()->beatOpacity(), 1, 1e-9);
    step(1);
    props_->beat(true);
    clock_.advance(0.24 * 0.75);
    EXPECT_NEAR(props_->countdown()->rimOpacity(), 0.12, 1e-9);
    step(1);
    props_->go();
    EXPECT_EQ(props_->guide()->lineColour(), FrameGuide::red());

    // With less motion a beat leaves the rim dark, also where a pulse would be at its brightest.
    reduceMotion_ = true;
    props_->beat(false);
    clock_.advance(0.133 * 0.6);
    EXPECT_DOUBLE_EQ(props_->countdown()->rimOpacity(), 0);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "countdown: beat at 50.000\n"
              "countdown: beat (last) at 51.080\n"
              "countdown: go at 52.260\n"
              "countdown: beat at 52.260\n");

    props_->hideGuide();
    EXPECT_FALSE(props_->guide()->isVisible());
}

TEST_F(TakePropsTest, BackdropAndTidyCover) {
    QImage picture(4, 2, QImage::Format_RGB32);
    picture.fill(Qt::red);
    props_->showBackdrop(QColor(), picture, ContentsGravity::resizeAspect, stageScreen());
    ASSERT_NE(props_->backdrop(), nullptr);
    EXPECT_EQ(props_->backdrop()->colour(), QColor(Qt::black));  // no usable colour: black
    EXPECT_EQ(props_->backdropImage(), picture);
    EXPECT_EQ(props_->backdrop()->geometry(), QRect(0, 0, 1440, 900));
    // Without a desktop picture there is nothing to cover with.
    EXPECT_FALSE(props_->showTidyCover(stageScreen()));
    EXPECT_EQ(props_->tidyCover(), nullptr);
}

}  // namespace
}  // namespace orvane
