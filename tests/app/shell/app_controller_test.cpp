/*
 * Checks the figures the program reports about itself and the controller that ties the model to
 * its picture sources. The first tests feed telemetry, benchmark and status texts with hand-picked
 * numbers and compare exact results. The rest use a fixture in which cameras, defaults, clock and
 * main queue are fakes: a test changes the model or a camera, calls settle() to let queued work
 * and camera workers finish, then reads the model's error, the lost camera or the number of opens.
 * The model's signals reach the controller only after wireModel(), so tests without it start
 * sources directly.
 */
#include "app/shell/app_controller.h"

#include <QMetaMethod>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <thread>

#include "app/shell/benchmark.h"
#include "app/sources/sources_config.h"
#include "app/shell/status_line.h"
#include "app/shell/telemetry.h"
#include "platform/camera/camera_device_fake.h"
#include "platform/clock/fake_clock.h"
#include "platform/defaults/in_memory_defaults.h"
#include "platform/dispatch/fake_main_queue.h"

namespace orvane {
namespace {

// Builds a delivery whose face time is half its detection time. Without effectMs it carries no
// effect output at all; with it, the output has a duration but no pictures, which telemetry must
// tell apart from a real effect update.
FrameDelivery::Delivery delivery(int boxes, int faces, double detectMs, double arrived,
                                 std::optional<double> effectMs) {
    FrameDelivery::Delivery d;
    d.motion.boxes.assign(static_cast<std::size_t>(boxes), Rect{});
    d.motion.faces.assign(static_cast<std::size_t>(faces), Rect{});
    d.motion.milliseconds = detectMs;
    d.motion.faceMilliseconds = detectMs / 2;
    if (effectMs) d.effects = EffectOutput{{}, *effectMs, {}};
    d.arrived = arrived;
    return d;
}

TEST(TelemetryTest, AveragesPerDeliveredFrameAndRestarts) {
    // The argument is the start of the first period, and each take() ends one period and begins
    // the next.
    Telemetry t(10.0);
    // An empty period reports zeros, not 0/0.
    auto empty = t.take(10.5);
    EXPECT_DOUBLE_EQ(empty.fps, 0);
    EXPECT_DOUBLE_EQ(empty.detectMs, 0);
    EXPECT_DOUBLE_EQ(empty.seconds, 0.5);

    // Arrived at 10.5 and recorded at 10.51, hence the latency of 10 ms checked below.
    t.record(delivery(3, 1, 2.0, 10.5, 4.0), 10.51);
    auto one = t.take(11.5);
    EXPECT_DOUBLE_EQ(one.fps, 1);
    EXPECT_DOUBLE_EQ(one.regionsPerSecond, 3);
    EXPECT_DOUBLE_EQ(one.detectMs, 2);
    EXPECT_DOUBLE_EQ(one.effectMs, 4);
    EXPECT_NEAR(one.latencyMs, 10, 1e-6);
    EXPECT_EQ(one.faces, 1);

    t.record(delivery(1, 2, 1.0, 11.5, std::nullopt), 11.52);
    auto withPicture = delivery(5, 0, 3.0, 11.6, 2.0);
    withPicture.effects->frames[EffectKind::crt] = Frame();
    t.record(withPicture, 11.61);
    // Two deliveries in 11.5 to 13.5: 2 / 2 s = 1 fps, (1 + 5) / 2 s = 3 regions per second and (1
    // + 3) / 2 = 2 ms of detection. Rates divide by the seconds, durations by the deliveries.
    auto two = t.take(13.5);
    EXPECT_DOUBLE_EQ(two.seconds, 2);
    EXPECT_DOUBLE_EQ(two.fps, 1);
    EXPECT_DOUBLE_EQ(two.regionsPerSecond, 3);
    EXPECT_DOUBLE_EQ(two.detectMs, 2);
    // A delivery without effects adds 0 ms but still counts.
    EXPECT_DOUBLE_EQ(two.effectMs, 1);
    // Only a delivery that brought effect pictures updates an effect.
    EXPECT_DOUBLE_EQ(one.effectsPerSecond, 0);
    EXPECT_DOUBLE_EQ(two.effectsPerSecond, 0.5);
    EXPECT_EQ(two.faces, 0);
    // Faces of the latest delivery carry over into the next period.
    EXPECT_EQ(t.take(14).faces, 0);
    // take() also clears the frame counter, so a delivery is not counted in two periods.
    EXPECT_EQ(t.frames, 0);
    // A clock that went backwards still gives a positive period.
    EXPECT_DOUBLE_EQ(t.take(13).seconds, 0.001);
}

TEST(BenchmarkTest, StepsThroughCountsAndPrintsTable) {
    // Each window count is measured for five records: four answer measuring, and the fifth moves
    // to the next count or, after the last one, ends the run.
    Benchmark b({50, 100}, 5);
    EXPECT_EQ(b.currentCount(), 50);
    IntervalStats::Summary s{60, 1.0, 2.0, 1};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(b.record(s), Benchmark::Step::measuring());
    EXPECT_EQ(b.record(s), Benchmark::Step::moveTo(100));
    // One slow second among five at the second count gives (30 + 4 * 60) / 5 = 54 fps, (3 + 4 * 1)
    // / 5 = 1.4 ms and 4 / 5 = 0.8 hitches. The maximum is the largest value, 9.5, and not a mean.
    IntervalStats::Summary slow{30, 3.0, 9.5, 0};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(b.record(i == 0 ? slow : s), Benchmark::Step::measuring());
    EXPECT_EQ(b.record(s), Benchmark::Step::done());
    EXPECT_EQ(b.report(),
              "\nwindows | display fps | update ms avg | update ms max | hitches/s"
              "\n     50 |        60.0 |          1.00 |          2.00 |       1.0"
              "\n    100 |        54.0 |          1.40 |          9.50 |       0.8");
}

TEST(StatusLineTest, PrintsEveryFigureInOrder) {
    StatusLine line;
    line.mode = "motion";
    line.gauges.windows = 12;
    line.gauges.displayFps = 59.94;
    line.gauges.averageWorkMs = 0.456;
    line.gauges.maxWorkMs = 1.5;
    line.gauges.hitches = 2;
    line.gauges.cameraFps = 30;
    line.gauges.regionsPerSecond = 12.4;
    line.gauges.detectMs = 0.7;
    line.gauges.faces = 1;
    line.gauges.faceMs = 3.25;
    // Exactly halfway between two printed values. 0.25 is exact in binary, and the expected text
    // has it rounded to the even digit, 0.2.
    line.gauges.freezeMs = 0.25;
    line.gauges.latencyMs = 9.96;
    line.gauges.dropped = 3;
    line.width = 0.1234;
    line.width90 = 0.2;
    line.birthsPerSecond = 6.4;
    // Given with the mouth first and a motion count among them: the text lists the eye before the
    // mouth and leaves the motion windows out.
    line.parts = StatusLine::partsText({{WindowLifecycle::Kind::mouth, 1},
                                        {WindowLifecycle::Kind::eye, 2},
                                        {WindowLifecycle::Kind::motion, 9}});
    line.life = 1.25;
    line.coverage = 0.5;
    line.echoMB = 3.6;
    // The whole line is compared, so a changed order, unit or number of decimals fails here. The
    // effect time was not set, and its default prints as -1.00ms.
    EXPECT_EQ(line.text(),
              "mode=motion windows=12 display=59.9fps update=0.46ms(max 1.50) hitches=2 camera=30.0fps "
              "regions/s=12 detect=0.70ms faces=1 face=3.25ms freeze=0.2ms/s effects=-1.00ms latency=10.0ms "
              "dropped=3 width=0.123 width90=0.200 births=6/s faceBirths=0/s parts=eye:2,mouth:1 life=1.25 "
              "coverage=0.50 echoMB=4 gpuMB=0");

    // The fields set from here on are optional. Sound, screen rate and layers are appended after
    // gpuMB, so the earlier part of the line keeps its layout when they are absent.
    line.gauges.effectMs = 2.5;
    line.sound = StatusLine::soundText(0.5, true, 7, -61.6);
    line.screenFps = 58.04;
    line.layers = true;
    line.effectsPerSecond = 14.96;
    const std::string text = line.text();
    EXPECT_NE(text.find(" effects=2.50ms "), std::string::npos);
    EXPECT_EQ(text.substr(text.find(" gpuMB=0")),
              " gpuMB=0 sound=0.50 open=1 hits=7 floor=-62dB screen=58.0fps layers=1");
    // The effect rate has a text of its own, which is empty while no rate is set; the tail
    // compared above does not contain it.
    EXPECT_EQ(line.effectRateText(), "effectRate=15.0/s");
    line.effectsPerSecond.reset();
    EXPECT_EQ(line.effectRateText(), "");
    // With no parts the text is a dash, so the field in the status line still has a value.
    EXPECT_EQ(StatusLine::partsText({}), "-");
}

TEST(LoadNoticeTest, Texts) {
    EXPECT_EQ(LoadNotice::stress(31.2, 150, 100), "Компьютер не успевал (31 fps): окон 150 → 100");
    // The arguments are the frame rate, the delay in milliseconds and the window cap. The first
    // two are rounded to whole numbers for the message.
    EXPECT_EQ(LoadNotice::slow(35.4, 180.2, 200),
              "Компьютер не успевал (35 fps, задержка 180 мс): окон не больше 200, пока не станет легче. "
              "Настройка «Максимум окон» не изменена.");
    EXPECT_EQ(LoadNotice::eased(300), "Нагрузка спала: окон не больше 300.");
}

// A controller without a launch: fake cameras, an in-memory model and a main queue the test
// drains by hand on a clock it moves.
class ControllerTest : public ::testing::Test {
protected:
    // The shared queue and defaults are replaced before the controller is built, and the earlier
    // ones are kept so TearDown can put them back for other tests.
    void SetUp() override {
        before_ = MainQueue::setShared(&queue);
        defaultsBefore_ = UserDefaults::standard();
        UserDefaults::setStandard(defaults);
        cameras->add(camera("cam-1"));
        cameras->add(camera("cam-2"));
        AppController::Environment environment;
        // The model gets the same store that is installed as standard, so a value saved by either
        // route can be read back from this one object.
        environment.model.defaults = defaults;
        environment.model.presetFolder = std::filesystem::temp_directory_path() / "orvane-no-presets";
        environment.model.queue = &queue;
        environment.model.clock = &clock;
        environment.model.log = [](std::string_view) {};
        environment.cameras = cameras;
        controller = std::make_unique<AppController>(Options{}, std::move(environment));
    }
    // The controller goes first, and the queue is drained while the fakes are still installed, so
    // work left behind by its destruction does not run against the restored queue or defaults.
    void TearDown() override {
        controller.reset();
        queue.drain();
        UserDefaults::setStandard(defaultsBefore_);
        MainQueue::setShared(before_);
    }

    // One YUYV format at 1280 by 720 and 30 frames a second is enough for a start. The device path
    // is derived from the id, so cameras do not share one.
    static FakeCameraLayer::Camera camera(const std::string& id) {
        FakeCameraLayer::Camera c;
        c.info = {id, "Camera " + id, "/dev/fake-" + id, false};
        c.formats = {{CameraPixelFormat::yuyv, 1280, 720, {{1, 30}}}};
        return c;
    }
    // Brings the controller to rest after a change. The first drain runs what is due at the new
    // time, which may start an open, and the second delivers what the worker posted. With one
    // drain, the outcome of the open would still be waiting in the queue.
    void settle(double seconds = 0) {
        clock.advance(seconds);
        queue.drain();
        // A camera opens on a worker; what it tells comes back on the main queue.
        controller->sources().waitForStarts();
        queue.drain();
    }
    int opens(const std::string& id) const { return cameras->record(id).opens; }

    // The queue is built from the clock, so the clock has to be declared first. Members are
    // destroyed in reverse order, which also lets the clock outlive the queue.
    FakeClock clock;
    FakeMainQueue queue{clock};
    std::shared_ptr<InMemoryDefaults> defaults = std::make_shared<InMemoryDefaults>();
    std::shared_ptr<FakeCameraLayer> cameras = std::make_shared<FakeCameraLayer>();
    std::unique_ptr<AppController> controller;

private:
    MainQueue* before_ = nullptr;
    std::shared_ptr<UserDefaults> defaultsBefore_;
};

TEST_F(ControllerTest, LostCameraWaitsForTheSameCameraToReturn) {
    AppModel& model = controller->model();
    // Subscribes to cameras coming and going; the removals and additions below reach the
    // controller through it.
    controller->sources().observeCameras();
    EXPECT_EQ(model.cameras().size(), 2u);
    controller->sources().start(SourceChoice::camera("cam-1"));
    settle();
    ASSERT_EQ(opens("cam-1"), 1);

    // Another camera going only refreshes the list.
    cameras->remove("cam-2");
    settle();
    EXPECT_EQ(model.cameras().size(), 1u);
    EXPECT_FALSE(controller->sources().lostCameraID());
    EXPECT_FALSE(model.error());

    cameras->remove("cam-1");
    settle();
    EXPECT_EQ(controller->sources().lostCameraID(), "cam-1");
    EXPECT_EQ(model.error(), "Камера «Camera cam-1» отключилась. Жду, пока она вернётся…");
    EXPECT_TRUE(model.cameras().empty());

    // A different camera coming back must not end the wait, although it appears in the list again.
    cameras->add(camera("cam-2"));
    settle();
    EXPECT_EQ(controller->sources().lostCameraID(), "cam-1");
    EXPECT_EQ(model.cameras().size(), 1u);

    // The chosen source starts again; the model still chose cam-1 at launch.
    model.setSource(SourceChoice::camera("cam-1"));
    cameras->add(camera("cam-1"));
    settle();
    EXPECT_FALSE(controller->sources().lostCameraID());
    EXPECT_FALSE(model.error());
    // One open from the first start and one from the return. The test starts nothing the second
    // time, so the controller did it.
    EXPECT_EQ(opens("cam-1"), 2);
}

// A camera that takes long to open holds a worker, never the main thread; replaced meanwhile,
// it never streams.
TEST_F(ControllerTest, ASlowCameraOpensOffTheMainThread) {
    // While opens are held, the test drains the queue and does not call settle(), which would wait
    // for a worker that cannot finish.
    cameras->holdOpens(true);
    controller->sources().start(SourceChoice::camera("cam-1"));
    queue.drain();
    // The name is already shown although the camera has not opened, so the model does not wait for
    // the worker.
    EXPECT_EQ(controller->model().sourceName(), "Camera cam-1");
    EXPECT_EQ(opens("cam-1"), 0);
    cameras->holdOpens(false);
    settle();
    EXPECT_EQ(opens("cam-1"), 1);
    EXPECT_TRUE(cameras->record("cam-1").streaming);

    cameras->holdOpens(true);
    controller->sources().start(SourceChoice::camera("cam-2"));
    queue.drain();
    // Replaces the source while the open of cam-2 is still held. Once released, that late open
    // must be closed again without streaming or leaving an error.
    controller->sources().start(SourceChoice::test());
    queue.drain();
    cameras->holdOpens(false);
    settle();
    EXPECT_FALSE(cameras->record("cam-2").streaming);
    // The close happens on another thread, so the test waits for it instead of reading the state
    // at once.
    EXPECT_TRUE(cameras->waitForClose("cam-2"));
    EXPECT_FALSE(controller->model().error());

    // An open that fails is told on the main thread.
    auto broken = camera("cam-3");
    broken.openError = CameraDeviceError{CameraDeviceErrorKind::failed, "/dev/fake-cam-3: busy"};
    cameras->add(broken);
    controller->sources().start(SourceChoice::camera("cam-3"));
    settle();
    EXPECT_TRUE(controller->model().error().has_value());
}

// Goes through the three things that can happen during the one-second wait before a restart:
// nothing, a switch to another source, or the camera being unplugged.
TEST_F(ControllerTest, FailedCameraRestartsAfterOneSecondUnlessSwitchedOrLost) {
    enum class Then { nothing, switchToTest, unplug };
    for (const Then then : {Then::nothing, Then::switchToTest, Then::unplug}) {
        SCOPED_TRACE(static_cast<int>(then));
        cameras->remove("cam-1");
        cameras->add(camera("cam-1"));
        controller->model().setSource(SourceChoice::camera("cam-1"));
        controller->sources().start(SourceChoice::camera("cam-1"));
        settle();
        // Read after the start of this round, so the checks below count only opens caused by the
        // failure.
        const int before = opens("cam-1");
        CameraSource::Event failed;
        failed.kind = CameraSource::Event::Kind::failed;
        // A failure counts only when it names the running source; the last part of this test sends
        // one that does not.
        failed.object = controller->sources().source();
        controller->sources().cameraFailed(failed);
        // The event carries no error details, so the message ends in the word for unknown.
        EXPECT_EQ(controller->model().error(), "Ошибка камеры, перезапускаю: неизвестно");

        // Half a second is too early for the restart. The 0.6 s further down brings the total to
        // 1.1 s, just past the delay, so a restart that was not cancelled would show by then.
        settle(0.5);
        EXPECT_EQ(opens("cam-1"), before);
        if (then == Then::switchToTest) controller->sources().start(SourceChoice::test());
        if (then == Then::unplug) {
            CameraSource::Event gone;
            gone.kind = CameraSource::Event::Kind::disconnected;
            gone.deviceID = "cam-1";
            controller->sources().cameraDisconnected(gone);
        }
        settle(0.6);
        EXPECT_EQ(opens("cam-1"), then == Then::nothing ? before + 1 : before);
        // Just the unplugged camera is remembered as lost. A plain failure or a switch to the test
        // picture must not leave the controller waiting for its return.
        EXPECT_EQ(controller->sources().lostCameraID().has_value(), then == Then::unplug);
    }
    // An event about another stream is not this source's.
    CameraSource::Event other;
    other.kind = CameraSource::Event::Kind::failed;
    // The address of the event itself cannot be that of a running source, so it stands for a
    // foreign stream.
    other.object = &other;
    controller->sources().start(SourceChoice::camera("cam-2"));
    settle();
    controller->sources().cameraFailed(other);
    EXPECT_FALSE(controller->model().error());
}

TEST_F(ControllerTest, EveryModelChangeTheEnginesFollowIsWired) {
    AppModel& m = controller->model();
    controller->wireModel();
    // A chosen source is saved and started.
    m.setSource(SourceChoice::camera("cam-1"));
    settle();
    EXPECT_EQ(opens("cam-1"), 1);
    EXPECT_EQ(SourceChoice::load(*defaults), SourceChoice::camera("cam-1"));
    // The mirror applies to the running camera; a new resolution restarts it.
    m.setMirror(!m.mirror());
    settle();
    EXPECT_EQ(opens("cam-1"), 1);
    // Picks whichever of the two differs from the current value, since setting the same resolution
    // again would be no change to react to.
    m.setCameraResolution(m.cameraResolution() == CameraResolution::hd720 ? CameraResolution::hd1080
                                                                          : CameraResolution::hd720);
    settle();
    EXPECT_EQ(opens("cam-1"), 2);
    // Not for the test picture.
    m.setSource(SourceChoice::test());
    settle();
    // Automatic differs from both resolutions used above, so this is a real change too, and the
    // unchanged count shows that no camera was opened for it.
    m.setCameraResolution(CameraResolution::automatic);
    settle();
    EXPECT_EQ(opens("cam-1"), 2);

    // The clap switch reaches the reactor; stress mode gets its 50 windows.
    ClapSwitch claps = m.clapSwitch();
    claps.sensitivity = 0.8;
    m.setClapSwitch(claps);
    EXPECT_DOUBLE_EQ(controller->reactorSettings().clapSensitivity, 0.8);
    m.setMode(AppModel::Mode::stress);
    EXPECT_EQ(m.settings().count, 50);

    // The action records reach the same members.
    const ControlBarActions bar = controller->barActions();
    const StatusMenuActions menu = controller->statusMenuActions();
    // Paused through one record and read through the other, then the reverse, which fails if
    // either keeps a state of its own.
    bar.setPaused(true);
    EXPECT_TRUE(menu.isPaused());
    menu.setPaused(false);
    EXPECT_FALSE(bar.isPaused());

    // Disconnecting tells whether a connection was there; last, as it undoes the wiring.
    const std::vector<std::pair<const char*, QMetaMethod>> wired = {
        {"settings", QMetaMethod::fromSignal(&AppModel::settingsChanged)},
        {"motion", QMetaMethod::fromSignal(&AppModel::motionChanged)},
        {"windowCap", QMetaMethod::fromSignal(&AppModel::windowCapChanged)},
        {"mode", QMetaMethod::fromSignal(&AppModel::modeChanged)},
        {"fit", QMetaMethod::fromSignal(&AppModel::fitChanged)},
        {"source", QMetaMethod::fromSignal(&AppModel::sourceChanged)},
        {"mirror", QMetaMethod::fromSignal(&AppModel::mirrorChanged)},
        {"cameraResolution", QMetaMethod::fromSignal(&AppModel::cameraResolutionChanged)},
        {"clapSwitch", QMetaMethod::fromSignal(&AppModel::clapSwitchChanged)},
        {"labScene", QMetaMethod::fromSignal(&AppModel::labSceneChanged)},
    };
    // An empty QMetaMethod matches any slot, so the result is true if at least one connection from
    // that signal to the controller existed. A signal that was never wired is reported by its
    // name.
    for (const auto& [name, signal] : wired)
        EXPECT_TRUE(QObject::disconnect(&m, signal, controller.get(), QMetaMethod())) << name;
}

TEST_F(ControllerTest, PartSmoothingFollowsTheLookAndTheConfiguration) {
    MotionSettings look = controller->model().motion();
    look.smoothParts = true;
    controller->configure(look);
    // Smoothing needs both the look and the configuration to allow it. This case relies on the
    // default configuration allowing it; the next two switch off one side at a time.
    EXPECT_TRUE(controller->partFinder()->smoothing());
    SourcesConfig config;
    config.smoothParts = false;
    SourcesConfig::install(config);
    controller->configure(look);
    EXPECT_FALSE(controller->partFinder()->smoothing());
    // The configuration is installed globally. Putting the default back makes the look the sole
    // reason for the last result and keeps the change from reaching later tests.
    SourcesConfig::install({});
    look.smoothParts = false;
    controller->configure(look);
    EXPECT_FALSE(controller->partFinder()->smoothing());
}

TEST_F(ControllerTest, ThePartFinderRunsOnlyInModesThatShowFacesOrParts) {
    AppModel& m = controller->model();
    controller->wireModel();
    MotionSettings look = m.motion();
    look.face = true;
    look.parts = {"eye"};
    m.setMotion(look);
    m.setMode(AppModel::Mode::motion);
    EXPECT_TRUE(controller->partFinder()->wantsFrame());
    // The look still asks for faces and eyes, so the mode alone turns the finder off, and going
    // back to motion turns it on without setting the look again.
    m.setMode(AppModel::Mode::stress);
    EXPECT_FALSE(controller->partFinder()->wantsFrame());
    m.setMode(AppModel::Mode::motion);
    EXPECT_TRUE(controller->partFinder()->wantsFrame());

    look.face = false;
    look.parts.clear();
    // Now the mode would allow it, but the look wants neither faces nor parts, so no frame is
    // needed.
    m.setMotion(look);
    EXPECT_FALSE(controller->partFinder()->wantsFrame());
}

TEST_F(ControllerTest, AppearanceChangesOnlyWhenItDiffers) {
    AppModel& m = controller->model();
    const bool dark = m.darkTheme();
    controller->applyTheme(!dark);
    EXPECT_EQ(m.darkTheme(), !dark);
    // Applying the same theme again must leave it as it is; an implementation that toggled would
    // flip it back here.
    controller->applyTheme(!dark);
    EXPECT_EQ(m.darkTheme(), !dark);
    controller->applyTheme(dark);
    EXPECT_EQ(m.darkTheme(), dark);
}

TEST_F(ControllerTest, PauseStopsTheSourceAndResumeStartsTheChosenOne) {
    // Sets the model's choice, which resuming goes by. It starts nothing by itself, because
    // wireModel() was not called.
    controller->model().setSource(SourceChoice::camera("cam-1"));
    controller->sources().start(SourceChoice::camera("cam-1"));
    settle();
    controller->setPaused(true);
    // A second pause must change nothing, so that a single resume is enough.
    controller->setPaused(true);
    EXPECT_EQ(controller->sources().source(), nullptr);
    // A start during the pause is not carried out, nor remembered: resuming opens cam-1 for the
    // second time, and cam-2 stays unopened.
    controller->sources().start(SourceChoice::camera("cam-2"));
    settle();
    EXPECT_EQ(controller->sources().source(), nullptr);
    EXPECT_EQ(opens("cam-2"), 0);
    controller->setPaused(false);
    settle();
    EXPECT_EQ(opens("cam-1"), 2);
}

TEST_F(ControllerTest, PicturesThatComeBeforeTheStageIsMadeAreNotShown) {
    controller->wireModel();
    controller->sources().start(SourceChoice::test());
    // The test picture runs on its own clock: give it the time for a good number of pictures.
    for (int i = 0; i < 40; ++i) {
        // A real sleep, since the fake clock does not drive the test picture. Forty rounds of 50
        // ms make about two seconds, and settle() in each round handles the pictures that have
        // arrived.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        settle();
    }
    // Nothing here creates a stage, so reaching this line with a source still present means the
    // deliveries were handled without one.
    EXPECT_NE(controller->sources().source(), nullptr);
}

}  // namespace
}  // namespace orvane
