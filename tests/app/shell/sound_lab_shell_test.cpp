// How the shell drives the sound lab: shown in lab mode while not paused, fed by the frames
// and the display ticks, and handed the mannequin in the dummy scene.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <filesystem>

#include "app/lab/sound_lab.h"
#include "app/shell/app_controller.h"
#include "platform/camera/camera_device_fake.h"
#include "platform/clock/fake_clock.h"
#include "platform/defaults/in_memory_defaults.h"
#include "platform/dispatch/fake_main_queue.h"
#include "platform/screens/screens_fake.h"
#include "tests/app/shell/lab_shell_fixture.h"
#include "tests/app/stage/stage_window_fakes.h"

namespace orvane {
namespace {

using Kind = WindowLifecycle::Kind;

using testing::modelEnvironment;

// True when the lab's own flag and each of its windows agree with the wanted state, so a
// half-hidden lab fails for both values. With no windows made yet the flag alone decides.
bool allShown(const SoundLabMode& lab, bool shown) {
    if (lab.isShown() != shown) return false;
    for (const StageWindowRef& w : lab.windows())
        if (w->isVisible() != shown) return false;
    return true;
}

class SoundLabShell : public testing::LabShellFixture {
protected:
    // A stage screen whose visible frame leaves room for a panel at the bottom.
    SoundLabShell() : LabShellFixture(875) {}
    SoundLabMode& lab() { return *controller->soundLab(); }
};

TEST_F(SoundLabShell, ShownInLabModeWhileNotPaused) {
    // Checked before any mode change, since the first show fills the list. The hidden check below
    // therefore rests on the flag alone.
    EXPECT_TRUE(lab().windows().empty()) << "made when first shown";
    EXPECT_EQ(lab().screen(), stage.visibleFrame);
    EXPECT_TRUE(allShown(lab(), false));

    model().setMode(AppModel::Mode::lab);
    ASSERT_EQ(lab().windows().size(), 11u);
    EXPECT_TRUE(allShown(lab(), true));
    controller->setPaused(true);
    EXPECT_TRUE(allShown(lab(), false));
    controller->setPaused(false);
    EXPECT_TRUE(allShown(lab(), true));

    model().setMode(AppModel::Mode::sound);
    EXPECT_TRUE(allShown(lab(), false));
    // A pause and resume outside lab mode must not bring the lab back, so resuming has to look at
    // the mode and not just undo the pause.
    controller->setPaused(true);
    controller->setPaused(false);
    EXPECT_TRUE(allShown(lab(), false)) << "resuming shows it only in lab mode";

    // Switching to lab while paused waits for the resume.
    controller->setPaused(true);
    // The mode changes first and the pause ends later, the reverse of the order above. Showing
    // needs both conditions, whichever is met last.
    model().setMode(AppModel::Mode::lab);
    EXPECT_TRUE(allShown(lab(), false));
    controller->setPaused(false);
    EXPECT_TRUE(allShown(lab(), true));
}

TEST_F(SoundLabShell, AStageMoveLaysTheLabOutOnTheNewVisibleFrame) {
    // The visible frame is 30 shorter than the full one (1050 against 1080), so a layout made on
    // the wrong rectangle would fail the comparisons.
    ScreenInfo other;
    other.frame = Rect(1440, 0, 1920, 1080);
    other.visibleFrame = Rect(1440, 0, 1920, 1050);
    other.name = "other";
    screens.screens = {stage, other};
    controller->stageMoved(other);
    EXPECT_EQ(lab().screen(), other.visibleFrame);
    // The expected cells come from the same layout function, so this checks the rectangle and the
    // count of 11 windows handed to it, not the geometry itself.
    EXPECT_EQ(lab().cells(), SoundLabMode::layOut(other.visibleFrame, 11));
}

// The lab and sound runner on a stage of recording windows.
class SoundLabRunner : public ::testing::Test {
protected:
    // Member initialisers run before this body, so the runner already exists when the context gets
    // its director and lab. It can reach them only by reading the context it was given later on,
    // not from a copy taken when it was made.
    SoundLabRunner() {
        director.apply(MotionSettings(), MotionSettings().maxWindows, false);
        context.director = &director;
        context.lab = &lab;
        // Showing creates the windows. Without it the title lookup would index an empty list and
        // the loop over the windows would check nothing.
        lab.show();
    }

    // A frame whose own tracking found nothing.
    void deliver() {
        FrameDelivery::Delivery d;
        d.frame = picture;
        runner->frame(d, {});
    }
    std::string title(std::size_t i) const { return lab.windows()[i]->title(); }

    // Declaration order matters from here on: the queue, model, director and listener take the
    // clock, and the runner takes the context, so each must be built after what it uses and
    // destroyed before it.
    FakeClock clock{100};
    FakeMainQueue queue{clock};
    AppModel model{modelEnvironment(std::make_shared<InMemoryDefaults>(), queue, clock)};
    WindowDirector director{std::make_shared<WindowStage>(Rect(0, 0, 1920, 1080), WindowKind::real,
                                                          testing::fakeServices(queue, clock)),
                            clock};
    // The second function returns the middle of the range it is asked for, for example 5 for 0 to
    // 10, so the lab gets the same numbers on every run.
    SoundLabMode lab{Rect(0, 0, 1920, 1055), [] { return std::make_shared<testing::FakeStageWindow>(); },
                     [](double lo, double hi) { return (lo + hi) / 2; }};
    SoundListener listener{clock};
    ModeContext context{model, listener};
    std::unique_ptr<ModeRunner> runner = makeSoundRunner(context);
    const Frame picture = testing::solidFrame(64, 36);
};

TEST_F(SoundLabRunner, FramesFeedTheLabAndTheDummySceneBirthsTheMannequin) {
    struct Case {
        AppModel::Mode mode;
        SoundLab::Scene scene;
        std::map<Kind, int> births;
    };
    // In silence only the resting eyes and mouth are born, and only the mannequin has them.
    for (const Case& c :
         {Case{AppModel::Mode::lab, SoundLab::Scene::dummy, {{Kind::eye, 2}, {Kind::mouth, 1}}},
          Case{AppModel::Mode::lab, SoundLab::Scene::camera, {}},
          Case{AppModel::Mode::lab, SoundLab::Scene::sensors, {}},
          Case{AppModel::Mode::sound, SoundLab::Scene::dummy, {}}}) {
        SCOPED_TRACE(toString(c.scene));
        model.setMode(c.mode);
        model.setLabScene(c.scene);
        // Drops births counted before this case, so the comparison below covers the one delivered
        // frame only.
        director.takeBirths();
        deliver();
        EXPECT_EQ(director.takeBirths(), c.births);
        for (const StageWindowRef& w : lab.windows()) EXPECT_EQ(w->imageContents(), picture.pixelBuffer);
    }
}

// Sound mode comes first because the titles must still be untouched there; after a lab tick they
// would no longer be empty.
TEST_F(SoundLabRunner, DisplayTicksTitleTheMeasureWindowsInLabModeOnly) {
    model.setMode(AppModel::Mode::sound);
    runner->tick(1.0 / 60);
    EXPECT_EQ(title(0), "");
    model.setMode(AppModel::Mode::lab);
    runner->tick(1.0 / 60);
    // Nothing has been fed to the listener, so the level reads zero and the tone shows a dash.
    // Indexes 0 and 10 are the first and last of the 11 windows.
    EXPECT_EQ(title(0), "громкость 0.00");
    EXPECT_EQ(title(10), "тон —");
}

}  // namespace
}  // namespace orvane
