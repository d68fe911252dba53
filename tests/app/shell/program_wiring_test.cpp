// What the controller hands its engines from the system: the camera's frame-rate cap from the
// optimisation switches, the stage screen to the light, and the desktop's wish for less motion to
// the take's props, its guide and the style dip.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTemporaryDir>
#include <QVariantAnimation>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "app/light/screen_light.h"
#include "app/model/app_screen.h"
#include "app/model/desk_style.h"
#include "app/model/optimization_settings.h"
#include "app/recording/countdown.h"
#include "app/recording/frame_guide.h"
#include "app/recording/take_props.h"
#include "app/ui/kit/motion.h"
#include "platform/clock/clock.h"
#include "lab_shell_fixture.h"
#include "tests/support/app_process.h"

namespace orvane::program_wiring {
namespace {

using Item = OptimizationSettings::Item;

// A camera offering up to 60 frames a second, started the way the program starts a camera.
class CameraCap : public testing::LabShellFixture {
protected:
    void adjust(AppController::Environment& environment) override {
        FakeCameraLayer::Camera camera;
        camera.info = {"fast", "Fast camera", "/dev/fast", false};
        camera.formats = {{CameraPixelFormat::yuyv, 1280, 720, {{1, 60}}}};
        cameras->add(camera);
        environment.cameras = cameras;
    }
    void TearDown() override {
        OptimizationSettings::processShared().write(before_);
        LabShellFixture::TearDown();
    }

    // The camera's record once the program has started its stream again.
    FakeCameraLayer::Record startCamera() {
        const int starts = cameras->record("fast").streamStarts;
        controller->sources().start(SourceChoice::camera("fast"));
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (cameras->record("fast").streamStarts == starts && std::chrono::steady_clock::now() < end) {
            queue.drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return cameras->record("fast");
    }

    std::shared_ptr<FakeCameraLayer> cameras = std::make_shared<FakeCameraLayer>();
    OptimizationSettings::Snapshot before_ = OptimizationSettings::current();
};

TEST_F(CameraCap, Camera30HoldsTheCameraToThirtyFramesASecond) {
    OptimizationSettings::processShared().write({true, {Item::lightWindows}});
    const FakeCameraLayer::Record uncapped = startCamera();
    ASSERT_EQ(uncapped.streamStarts, 1);
    EXPECT_FALSE(uncapped.frameRateAsked) << "without the item the camera runs as fast as it offers";

    OptimizationSettings::processShared().write({true, {Item::camera30}});
    const FakeCameraLayer::Record capped = startCamera();
    ASSERT_EQ(capped.streamStarts, 2);
    EXPECT_EQ(capped.frameRateAsked, 30);
}

// The light of a take being set up stays on the display the stage flew to, whatever the setup
// changes afterwards: it never goes back to the remembered display.
class LightFollowsStage : public testing::LabShellFixture {};

TEST_F(LightFollowsStage, SetupChangesKeepTheLightWhereTheStageIs) {
    screens.screens.front().identity = "stage-display";
    ScreenInfo side = stage;
    side.frame = Rect(1440, 0, 1280, 800);
    side.visibleFrame = side.frame;
    side.identity = "side-display";
    side.name = "side";
    screens.screens.push_back(side);
    controller->makeStage(screens.screens.front());
    controller->makeLight();
    ScreenLight& light = *controller->screenLight();
    const auto lit = [&](const std::string& id) {
        const LightPanel* panel = light.panel(id);
        return panel && panel->isVisible() && panel->alphaTarget() > 0;
    };

    RecordSettings take = model().recordSettings();
    take.frame = RecordSettings::Frame::full;
    take.stage = RecordSettings::Stage::desktop;
    model().setRecordSettings(take);
    LightSettings on = model().light();
    on.on = true;
    on.allScreens = false;
    model().setLight(on);
    model().setRecordSetup(true);
    ASSERT_TRUE(lit("stage-display"));

    controller->flyStage(side);
    ASSERT_TRUE(lit("side-display"));
    EXPECT_FALSE(lit("stage-display"));

    // Two changes of the setup: the light's strength, and the take's stage.
    on.setLevel(0.5);
    model().setLight(on);
    take.stage = RecordSettings::Stage::tidy;
    model().setRecordSettings(take);
    EXPECT_TRUE(lit("side-display"));
    EXPECT_FALSE(lit("stage-display")) << "the light went back to the remembered display";
    AppScreen::reset();
}

// The desktop says animations are off: a stand-in `gsettings` first on the path answers for
// GNOME's setting, and the program reads it the one way it always does. The scenario runs in a
// child process, since the answer is read once a process.
constexpr const char* kChildVariable = "ORVANE_REDUCED_MOTION_CHILD";

TEST(ReducedMotion, TheDesktopsSettingReachesTheTakeAndTheStyleDip) {
    if (std::getenv(kChildVariable)) GTEST_SKIP() << "the scenario itself runs in the child";
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const std::string tool = bin.path().toStdString() + "/gsettings";
    std::ofstream(tool) << "#!/bin/sh\n"
                           "[ \"$*\" = \"get org.gnome.desktop.interface enable-animations\" ] && echo false\n";
    ASSERT_EQ(::chmod(tool.c_str(), 0755), 0);
    const char* path = std::getenv("PATH");
    const std::string before = path ? path : "";
    ::setenv("PATH", (bin.path().toStdString() + ":" + before).c_str(), 1);
    const auto [status, output] = testing::runTestChild("ReducedMotionChild.*", kChildVariable);
    ::setenv("PATH", before.c_str(), 1);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

class ReducedMotionChild : public testing::LabShellFixture {
protected:
    void SetUp() override {
        if (!std::getenv(kChildVariable)) GTEST_SKIP() << "runs in the child of ReducedMotion";
        LabShellFixture::SetUp();
        DeskStyle::persists = false;
        controller->makeStage(stage);
    }
    void TearDown() override {
        if (!controller) return;
        LabShellFixture::TearDown();
        DeskStyle::persists = true;
    }
    void at(double seconds) {
        clock.setMediaTime(seconds);
        queue.drain();
    }
};

TEST_F(ReducedMotionChild, NothingPulsesBumpsOrHurries) {
    ASSERT_TRUE(ReducedMotion::isOn()) << "the stand-in gsettings was not read";

    // The style dip fades to black over 0.18 s and back over 0.28 s.
    controller->switchStyle(DeskStyle::ID::office98);
    ASSERT_NE(controller->styleDip(), nullptr);
    const auto* toBlack = controller->styleDip()->findChild<QVariantAnimation*>();
    ASSERT_NE(toBlack, nullptr);
    EXPECT_EQ(toBlack->duration(), 180);
    at(0.179);
    EXPECT_EQ(model().style(), DeskStyle::ID::today) << "the swap waits for black, 0.18 s in";
    at(0.18);
    EXPECT_EQ(model().style(), DeskStyle::ID::office98);
    // The fade back starts 0.06 s after the swap at the latest, and takes 0.28 s.
    at(0.24);
    QWidget* dip = controller->styleDip();
    ASSERT_NE(dip, nullptr);
    const auto* fade = dip->findChild<QVariantAnimation*>();
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->endValue().toDouble(), 0);
    EXPECT_EQ(fade->duration(), 280);
    at(0.24 + 0.28);
    EXPECT_EQ(controller->styleDip(), nullptr);

    // The countdown's rim does not pulse and its number does not bump. The props run on the
    // real clock, where a pulse starts dark and a bump at scale 1: each is read 0.05 s in, where
    // a rim pulse (0.6 s) and a bump (0.3 s) would show, and read again after a reading that a
    // stalled machine took too late.
    RecordProps& props = controller->recordProps();
    props.showCountdown(3, stage, std::nullopt);
    CountdownDisc* disc = props.countdown();
    ASSERT_NE(disc, nullptr);
    const auto readInside = [](const std::function<void()>& begin, double within,
                               const std::function<double()>& read) -> std::optional<double> {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const double begun = mediaTime();
            begin();
            while (mediaTime() < begun + 0.05) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const double value = read();
            if (mediaTime() < begun + within) return value;
        }
        return std::nullopt;
    };
    EXPECT_EQ(readInside([&] { props.beat(false); }, 0.5, [&] { return disc->rimOpacity(); }), 0.0);
    int n = 3;
    EXPECT_EQ(readInside([&] { disc->state().setN(n = 5 - n); }, 0.25, [&] { return disc->numberScale(); }),
              1.0);
    props.hideCountdown();

    // A take of part of the screen puts up the guide, which keeps still too.
    RecordSettings take = model().recordSettings();
    take.frame = RecordSettings::Frame::vertical;
    model().setRecordSettings(take);
    controller->beginTake();
    ASSERT_NE(props.guide(), nullptr);
    EXPECT_TRUE(props.guide()->look().reduceMotion);
}

}  // namespace
}  // namespace orvane::program_wiring
