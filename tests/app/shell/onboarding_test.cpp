// The first-run tour as the controller runs it: when the launch opens it, what it puts aside
// and gives back, the video that takes the camera's place, the pause lesson and the ways the
// tour ends. The tour is driven through the record its views are given.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/shell/app_controller.h"
#include "app/ui/tour/mosaic_view.h"
#include "app/ui/tour/onboarding_window.h"
#include "tests/app/shell/lab_shell_fixture.h"
#include "tests/support/app_process.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using Step = OnboardingState::Step;

TEST(TourAtLaunch, OpensOnAnOrdinaryFirstRunOrWhenAsked) {
    struct Case {
        std::vector<std::string> arguments;
        bool done;
        bool opens;
    };
    const Case cases[] = {
        {{}, false, true},
        {{"--log", "--screen", "2"}, false, true},
        {{}, true, false},
        {{"--onboarding"}, true, true},
        {{"--snapshot-onboarding", "/tmp/x"}, true, true},
        {{"--source", "test"}, false, false},
        {{"--video", "/tmp/a.mov"}, false, false},
        {{"--effect", "crt"}, false, false},
        {{"--ink", "light"}, false, false},
        {{"--mix"}, false, false},
        {{"--defaults"}, false, false},
        {{"--preset", "Ночь"}, false, false},
        {{"--no-panel"}, false, false},
        {{"--mode", "collage"}, false, false},
        {{"--mode", "motion"}, false, true},
        {{"--bench", "2"}, false, false},
        {{"--snapshot-layers", "/tmp/x"}, false, false},
        {{"--calibrate-layers", "/tmp/x"}, false, false},
        {{"--fade-probe", "/tmp/x"}, false, false},
        {{"--onboarding", "--source", "test"}, false, true},
    };
    for (const Case& c : cases) {
        std::vector<std::string> all = {"orvane"};
        all.insert(all.end(), c.arguments.begin(), c.arguments.end());
        const Options::Parsed parsed = Options::parse(all);
        std::string named;
        for (const auto& a : c.arguments) named += a + " ";
        ASSERT_TRUE(parsed.warnings.empty()) << named << parsed.warnings.front();
        EXPECT_EQ(AppController::tourAtLaunch(parsed.options, c.done), c.opens) << named << "done=" << c.done;
    }
}

class TourController : public testing::LabShellFixture {
protected:
    void SetUp() override {
        LabShellFixture::SetUp();
        // A camera is connected unless a test unplugs it.
        model().setCameras({CameraInfo{"cam", "Webcam", false, "web.camera"}});
    }
    void adjust(AppController::Environment& environment) override {
        environment.cameraAccess = [this] { return access; };
        environment.welcomeClip = [this] { return clip; };
    }

    OnboardingState& state() { return controller->onboarding().state(); }
    MosaicView& mosaic() { return controller->onboarding().mosaic(); }
    OnboardingActions actions() { return controller->onboardingActions(); }
    // The end as the window's fade brings it: the window hidden, then the tour ended.
    void endTour() {
        if (QWidget* window = controller->onboarding().window()) window->hide();
        controller->endOnboarding();
    }
    // A file of that name in the scratch folder (its content does not matter).
    std::string file(const std::string& name) {
        const fs::path path = scratch.dir / name;
        std::ofstream(path) << "x";
        return path.string();
    }
    static const OnboardingState::Look& look(const std::string& id) {
        for (const auto& l : OnboardingState::looks())
            if (l.id == id) return l;
        return OnboardingState::looks().front();
    }

    CameraAccess access = CameraAccess::authorized;
    std::optional<fs::path> clip;
    testing::ScratchFolder scratch;
};

// The effect comes back unless a look was chosen; the glyph settings come back only when the
// tour had been done before, so a first run keeps the glyph look it chose.
TEST_F(TourController, TheLookAtTheEnd) {
    GlyphSettings own;
    own.cellSize = 40;
    own.ink = GlyphSettings::Ink::dark;
    struct Case {
        bool doneBefore;
        std::optional<std::string> chosen;
        std::string effect;
        GlyphSettings glyphs;
    };
    const Case cases[] = {
        {false, std::nullopt, "crt", own}, {false, "glyphs", "glyphs", AppController::tourGlyphs(own)},
        {true, "glyphs", "glyphs", own},   {false, "none", "none", own},
        {true, "dither", "dither", own},
    };
    for (const Case& c : cases) {
        const std::string named =
            std::string(c.doneBefore ? "again" : "first") + " " + c.chosen.value_or("-");
        MotionSettings look = model().motion();
        look.effects.effect = "crt";
        look.effects.glyphs = own;
        model().setMotion(look);
        defaults->set("onboardingDone", c.doneBefore);

        controller->beginOnboarding();
        EXPECT_EQ(model().motion().effects.effect, "none") << named;
        EXPECT_EQ(state().look().id, "none") << named;
        if (c.chosen) actions().choose(TourController::look(*c.chosen));
        if (c.chosen) {
            EXPECT_EQ(model().motion().effects.effect, *c.chosen) << named;
        }
        endTour();

        EXPECT_EQ(model().motion().effects.effect, c.effect) << named;
        EXPECT_TRUE(model().motion().effects.glyphs == c.glyphs) << named;
        EXPECT_EQ(model().mode(), AppModel::Mode::motion) << named;
        EXPECT_FALSE(controller->onboardingActive()) << named;
    }
    // The tour's glyph look changes only what it needs.
    const GlyphSettings tour = AppController::tourGlyphs(own);
    EXPECT_EQ(tour.cellSize, 26);
    EXPECT_EQ(tour.ink, GlyphSettings::Ink::light);
    EXPECT_EQ(tour.show, GlyphSettings::Show::everything);
    EXPECT_EQ(tour.layout, own.layout);
    EXPECT_EQ(tour.phrase, own.phrase);
}

// The example clip plays in preview mode; a user's video replaces it only while the video page
// shows, and a second video keeps the substitute that played before the first.
TEST_F(TourController, AVideoTakesTheClipsPlaceOnTheVideoPage) {
    clip = scratch.dir / "welcome.mov";
    // The camera not asked for yet: the camera page keeps the clip.
    model().setSource(SourceChoice::camera("cam"));
    access = CameraAccess::notDetermined;
    model().setMode(AppModel::Mode::collage);
    controller->beginOnboarding();
    ASSERT_TRUE(controller->onboardingActive());
    const SourceChoice example = SourceChoice::video(clip->string());
    EXPECT_EQ(controller->demoSource(), example);
    EXPECT_TRUE(state().demo());
    EXPECT_EQ(model().mode(), AppModel::Mode::preview);
    EXPECT_FALSE(controller->paused());

    actions().next();
    actions().next();
    actions().next();
    ASSERT_EQ(state().step(), Step::video);
    EXPECT_EQ(controller->demoSource(), example);

    const SourceChoice own = model().source();
    for (const std::string& refused :
         {file("song.mp3"), file("photo.png"), file("notes"), (scratch.dir / "missing.mp4").string()})
        EXPECT_FALSE(actions().useVideo(refused)) << refused;
    EXPECT_EQ(state().rejected(), 4);
    EXPECT_EQ(state().videoName(), std::nullopt);

    const std::string first = file("first.mp4");
    const std::string second = file("second.MKV");
    EXPECT_TRUE(actions().useVideo(first));
    EXPECT_TRUE(actions().useVideo(second));
    EXPECT_EQ(controller->demoSource(), SourceChoice::video(second));
    EXPECT_EQ(state().videoName(), QString("second.MKV"));
    EXPECT_FALSE(state().demo());
    EXPECT_EQ(model().source(), own) << "the camera is allowed: the video is only for the tour";

    actions().back();
    EXPECT_EQ(state().videoName(), std::nullopt);
    EXPECT_EQ(controller->demoSource(), example) << "the clip played before the first video";
    EXPECT_TRUE(state().demo());
    EXPECT_EQ(state().rejected(), 4);

    endTour();
    EXPECT_EQ(model().mode(), AppModel::Mode::motion);
    EXPECT_EQ(model().source(), own);
    EXPECT_EQ(controller->demoSource(), std::nullopt);
    EXPECT_FALSE(controller->paused()) << "undecided access resumes";
}

// Without the camera a taken video becomes the program's source; with the camera the source
// stays and the era browser is offered once.
TEST_F(TourController, TheEndWithAndWithoutTheCamera) {
    model().setSource(SourceChoice::camera("cam"));
    access = CameraAccess::denied;
    controller->beginOnboarding();
    endTour();
    EXPECT_TRUE(controller->paused());
    EXPECT_TRUE(model().error().has_value());
    EXPECT_FALSE(defaults->getBool("timeMachineOffered").has_value());

    controller->beginOnboarding();
    const std::string video = file("mine.webm");
    EXPECT_TRUE(actions().useVideo(video));
    EXPECT_EQ(model().source(), SourceChoice::video(video));
    endTour();
    EXPECT_FALSE(controller->paused()) << "the video needs no permission";
    EXPECT_EQ(model().source(), SourceChoice::video(video));

    model().setSource(SourceChoice::camera("cam"));
    access = CameraAccess::authorized;
    controller->beginOnboarding();
    endTour();
    EXPECT_FALSE(controller->paused());
    EXPECT_EQ(defaults->getBool("timeMachineOffered"), true);
}

// Asking for the camera probes it again; the camera switch pauses and empties the mosaic.
TEST_F(TourController, CameraAskAndSwitch) {
    access = CameraAccess::denied;
    controller->beginOnboarding();
    EXPECT_EQ(state().camera(), CameraAccess::denied);
    EXPECT_TRUE(controller->paused()) << "no clip: nothing plays yet";
    access = CameraAccess::authorized;
    actions().askCamera();
    queue.drain();
    EXPECT_EQ(state().camera(), CameraAccess::authorized);
    EXPECT_FALSE(controller->paused());
    EXPECT_EQ(model().mode(), AppModel::Mode::preview);

    actions().setCamera(false);
    EXPECT_TRUE(controller->paused());
    EXPECT_TRUE(mosaic().isOff());
    actions().setCamera(true);
    EXPECT_FALSE(controller->paused());
    EXPECT_FALSE(mosaic().isOff());

    // Back from the system's settings with the camera refused.
    access = CameraAccess::denied;
    controller->cameraAccessMayHaveChanged();
    EXPECT_EQ(state().camera(), CameraAccess::denied);
    endTour();
    access = CameraAccess::authorized;
    controller->cameraAccessMayHaveChanged();
    EXPECT_EQ(state().camera(), CameraAccess::denied) << "only while the tour runs";
}

// With no camera connected the tour shows the camera as off and says none was found: the example
// clip plays on through the camera page, the switch cannot turn on, and the clip comes back
// after a user's video. A camera plugged in meanwhile makes the switch work.
TEST_F(TourController, WithoutACameraTheCameraIsShownOff) {
    clip = scratch.dir / "welcome.mov";
    model().setCameras({});
    model().setSource(SourceChoice::test());
    controller->beginOnboarding();
    EXPECT_FALSE(state().cameraOn());
    EXPECT_FALSE(state().cameraFound());
    EXPECT_EQ(state().camera(), CameraAccess::authorized);
    const SourceChoice example = SourceChoice::video(clip->string());
    EXPECT_EQ(controller->demoSource(), example);

    actions().next();
    ASSERT_EQ(state().step(), Step::camera);
    EXPECT_FALSE(state().cameraOn());
    EXPECT_EQ(controller->demoSource(), example) << "no camera to start: the clip plays on";
    EXPECT_TRUE(state().demo());
    actions().setCamera(true);
    EXPECT_FALSE(state().cameraOn());
    EXPECT_FALSE(controller->paused());

    actions().next();
    actions().next();
    ASSERT_EQ(state().step(), Step::video);
    EXPECT_TRUE(actions().useVideo(file("mine.mp4")));
    actions().next();
    EXPECT_EQ(controller->demoSource(), example);
    EXPECT_FALSE(controller->paused());
    EXPECT_FALSE(mosaic().isOff());

    endTour();
    EXPECT_FALSE(controller->paused());
    EXPECT_EQ(model().source(), SourceChoice::test());
    EXPECT_EQ(defaults->getBool("timeMachineOffered"), true);

    // Plugged in during the tour: found, and the switch turns it on.
    controller->beginOnboarding();
    EXPECT_FALSE(state().cameraFound());
    model().setCameras({CameraInfo{"/dev/video0", "USB", false, "web.camera"}});
    EXPECT_TRUE(state().cameraFound());
    actions().next();
    actions().setCamera(true);
    EXPECT_TRUE(state().cameraOn());
    model().setCameras({});
    EXPECT_FALSE(state().cameraFound());
    endTour();

    // Without the clip either, the mosaic itself is off.
    clip.reset();
    controller->beginOnboarding();
    EXPECT_TRUE(mosaic().isOff());
    endTour();
}

// During the tour the pause key holds the tour's picture instead of pausing the program.
TEST_F(TourController, PauseKeyIsTheLessonDuringTheTour) {
    clip = scratch.dir / "welcome.mov";
    controller->beginOnboarding();
    ASSERT_FALSE(controller->paused());
    for (bool held : {true, false, true}) {
        controller->pauseHotKeyPressed();
        EXPECT_TRUE(state().triedPause());
        EXPECT_EQ(state().lessonPaused(), held);
        EXPECT_EQ(mosaic().frozen(), held);
        EXPECT_FALSE(controller->paused());
    }
    endTour();
    EXPECT_FALSE(mosaic().frozen());
    controller->pauseHotKeyPressed();
    EXPECT_TRUE(controller->paused());

    // A new opening starts the lesson over.
    controller->beginOnboarding();
    EXPECT_FALSE(state().triedPause());
    EXPECT_FALSE(state().lessonPaused());
    EXPECT_EQ(state().step(), Step::welcome);
}

}  // namespace
}  // namespace orvane
