/*
 * Checks the tour's state object with no view: its starting values, when its setters announce a
 * change, and how numbers turn into pages. Each test builds its own state and passes a function
 * that supplies the camera answer, so the result doesn't depend on the machine's camera
 * permission.
 */
#include "app/ui/tour/onboarding_state.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(OnboardingStateTest, StartsOnTheWelcomePageWithTheNeutralLookAndTheSystemsCameraAnswer) {
    OnboardingState state([] { return CameraAccess::denied; });
    EXPECT_EQ(state.step(), OnboardingState::Step::welcome);
    EXPECT_EQ(state.look().id, "none");
    EXPECT_EQ(state.camera(), CameraAccess::denied);
    // The switch starts on although access is denied: the user's choice and the system's answer
    // are separate values.
    EXPECT_TRUE(state.cameraOn());
    EXPECT_FALSE(state.lookChosen() || state.triedPause() || state.lessonPaused() || state.reshow() ||
                 state.backwards() || state.demo() || state.dropHover());
    EXPECT_FALSE(state.videoName());
    EXPECT_EQ(state.rejected(), 0);
}

TEST(OnboardingStateTest, AnEqualWriteIsSilentAndADifferentOneAnnouncesOnlyItsField) {
    OnboardingState state([] { return CameraAccess::authorized; });
    int step = 0, look = 0, name = 0;
    QObject::connect(&state, &OnboardingState::stepChanged, [&] { ++step; });
    QObject::connect(&state, &OnboardingState::lookChanged, [&] { ++look; });
    QObject::connect(&state, &OnboardingState::videoNameChanged, [&] { ++name; });
    state.setStep(OnboardingState::Step::welcome);
    // The front look is "none", the one already set, so this write must stay silent like the two
    // beside it.
    state.setLook(OnboardingState::looks().front());
    state.setVideoName(std::nullopt);
    EXPECT_EQ(step + look + name, 0);
    state.setStep(OnboardingState::Step::look);
    state.setVideoName(QStringLiteral("clip.mp4"));
    state.setVideoName(QStringLiteral("clip.mp4"));
    EXPECT_EQ(step, 1);
    EXPECT_EQ(name, 1);
    EXPECT_EQ(look, 0);
}

TEST(OnboardingStateTest, SevenLooksInOrderAndStepsOnlyWithinTheFivePages) {
    const auto& looks = OnboardingState::looks();
    std::vector<std::string> ids;
    for (const auto& l : looks) {
        ids.push_back(l.id);
        EXPECT_EQ(l.id, l.effect);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"none", "nightVision", "crt", "glyphs", "datamosh2", "cctv",
                                             "dither"}));
    EXPECT_EQ(looks[3].title, QStringLiteral("ASCII"));
    EXPECT_EQ(OnboardingState::step(4), OnboardingState::Step::controls);
    // Numbers count from zero: 4 is the last page, while 5 and -1 give an empty result instead of
    // being clamped to a page.
    EXPECT_FALSE(OnboardingState::step(5));
    EXPECT_FALSE(OnboardingState::step(-1));
}

}  // namespace
}  // namespace orvane
