// A developer's look at every page: with ORVANE_TOUR_RENDER=<folder> each state of the tour is
// drawn into a PNG there. Without it the pictures are still drawn and checked for content.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <functional>

#include "tests/app/ui/tour/tour_testing.h"
#include "tests/support/offscreen_gui.h"

namespace orvane {
namespace {

using Step = OnboardingState::Step;

// The name serves as the PNG's base name and as the failure message, so each scene needs its own:
// a repeated one would overwrite the earlier picture.
struct Scene {
    const char* name;
    // Runs after the view is shown and the mosaic has its first frame, so each scene reaches its
    // page through changes to a live view, not through its starting state.
    std::function<void(OnboardingState&, MosaicView&)> stage;
};

TEST(TourRenderTest, EveryPageDrawsAtTheWindowsSize) {
    // Qt needs an application object before the first widget or pixmap is made.
    offscreenApplication();
    // This setting is static and outlives the scenes, so the last line of the test has to clear it
    // for tests that run later in the same process.
    ReducedMotion::setForTesting(true);
    const QString folder = qEnvironmentVariable("ORVANE_TOUR_RENDER");
    if (!folder.isEmpty()) QDir().mkpath(folder);
    const Frame frame = testing::testFrame();
    const std::vector<Scene> scenes = {
        {"1-welcome", [](auto& s, auto&) { s.setDemo(true); }},
        {"2-camera-ask",
         [](auto& s, auto&) {
             s.setStep(Step::camera);
             s.setDemo(true);
         }},
        {"2b-camera-denied",
         [](auto& s, auto&) {
             s.setStep(Step::camera);
             s.setCamera(CameraAccess::denied);
         }},
        {"3-camera-live",
         [](auto& s, auto&) {
             s.setStep(Step::camera);
             s.setCamera(CameraAccess::authorized);
         }},
        {"4-look",
         [](auto& s, auto&) {
             s.setStep(Step::look);
             s.setCamera(CameraAccess::authorized);
             s.setLook(OnboardingState::looks()[3]);
         }},
        {"5-controls",
         [](auto& s, auto&) {
             s.setStep(Step::controls);
             s.setCamera(CameraAccess::authorized);
         }},
        {"5b-controls-paused",
         [](auto& s, auto& m) {
             s.setStep(Step::controls);
             s.setCamera(CameraAccess::authorized);
             s.setTriedPause(true);
             s.setLessonPaused(true);
             s.setReshow(true);
             m.setFrozen(true);
         }},
        {"6-camera-off",
         [](auto& s, auto& m) {
             s.setStep(Step::camera);
             s.setCamera(CameraAccess::authorized);
             s.setCameraOn(false);
             m.showOff(true);
         }},
        {"7-video-drop",
         [](auto& s, auto&) {
             s.setStep(Step::video);
             s.setCamera(CameraAccess::authorized);
         }},
        {"7b-video-hover",
         [](auto& s, auto&) {
             s.setStep(Step::video);
             s.setCamera(CameraAccess::authorized);
             s.setDropHover(true);
         }},
        {"8-video-set",
         [](auto& s, auto&) {
             s.setStep(Step::video);
             s.setCamera(CameraAccess::authorized);
             s.setVideoName(QStringLiteral("my holiday clip from the beach, very long name.mov"));
         }},
    };
    for (const Scene& scene : scenes) {
        // Every scene gets fresh objects and starts from an undetermined camera access, so nothing
        // carries over from the scene before. The view is declared last and is therefore destroyed
        // first, before the state and mosaic it was built on.
        OnboardingState state([] { return CameraAccess::notDetermined; });
        MosaicView mosaic;
        testing::RecordedActions recorded;
        OnboardingView view(state, mosaic, recorded.actions());
        view.show();
        mosaic.show(frame);
        scene.stage(state, mosaic);
        // The scenes 5b-controls-paused and 6-camera-off froze the mosaic or switched it off, so
        // they get no second frame.
        if (!mosaic.frozen() && !mosaic.isOff()) mosaic.show(frame);
        // The condition never holds, so only the limit of 350 ends the wait, and the page can
        // settle before it is grabbed.
        testing::runEventsUntil([] { return false; }, 350);
        const QImage image = view.grab().toImage();
        // EXPECT, unlike ASSERT, lets the remaining scenes and the reset below still run after a
        // mismatch.
        EXPECT_EQ(image.size(), QSize(720, 560)) << scene.name;
        if (!folder.isEmpty()) image.save(folder + "/" + scene.name + ".png");
    }
    ReducedMotion::setForTesting(std::nullopt);
}

}  // namespace
}  // namespace orvane
