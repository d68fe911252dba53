#include "app/recording/recorder.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/recording/recording_config.h"
#include "movie_probe.h"
#include "platform/audio/audio_system.h"
#include "platform/audio/audio_system_fake.h"
#include "platform/capture/screen_capture_fake.h"
#include "platform/clock/clock.h"
#include "platform/dispatch/fake_main_queue.h"
#include "platform/layers/layer_tree.h"
#include "platform/screens/screens_fake.h"
#include "tests/support/app_process.h"
#include "tests/support/display_server.h"
#include "tests/support/eventually.h"
#include "tests/support/x_application.h"

extern char** environ;

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::eventually;
using testing::probeMovie;

const int quietRecorderLibraries = (av_log_set_level(AV_LOG_ERROR), 0);

// Tests on the real X screen run in a child that this variable marks.
constexpr const char* kRecorderChildVariable = "ORVANE_RECORDER_X_CHILD";

class TakeFolder {
public:
    TakeFolder() {
        std::string name = (fs::temp_directory_path() / "orvane-take-XXXXXX").string();
        path_ = ::mkdtemp(name.data());
    }
    ~TakeFolder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }
    std::vector<fs::path> files() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(path_)) out.push_back(e.path());
        return out;
    }

private:
    fs::path path_;
};

RecordSettings smallTake(const fs::path& folder) {
    RecordSettings s;
    s.folderPath = folder.string();
    s.quality = RecordSettings::Quality::native;
    s.frame = RecordSettings::Frame::full;
    s.sound = RecordSettings::Sound::none;
    s.fps = 30;
    return s;
}

TEST(RecorderTest, ColoursFromHexTexts) {
    struct Case {
        const char* text;
        QColor colour;
    } cases[] = {
        {"#abc", QColor(0xaa, 0xbb, 0xcc)},
        {"aabbcc", QColor(0xaa, 0xbb, 0xcc)},
        {"  F2E8D8 \n", QColor(0xf2, 0xe8, 0xd8)},
        {"##102030#", QColor(0x10, 0x20, 0x30)},
        {"abcde", QColor(0, 0, 0)},
        {"zzzzzz", QColor(0, 0, 0)},
        {"12345g", QColor(0, 0, 0)},
        {"", QColor(0, 0, 0)},
        {"#abcd", QColor(0, 0, 0)},
    };
    for (const auto& c : cases) {
        const QColor got = Recorder::color(c.text);
        EXPECT_EQ(got.rgba(), c.colour.rgba()) << '"' << c.text << '"';
        EXPECT_EQ(got.alpha(), 255) << c.text;
    }
    const auto rgb = Recorder::components(Recorder::color("ff8000"));
    EXPECT_FLOAT_EQ(rgb[0], 1.0f);
    EXPECT_NEAR(rgb[1], 128 / 255.0f, 1e-6);
    EXPECT_FLOAT_EQ(rgb[2], 0.0f);
    const auto grey = Recorder::components(QColor::fromHsvF(0, 0, 0.5));
    EXPECT_FLOAT_EQ(grey[0], grey[1]);
    EXPECT_FLOAT_EQ(grey[1], grey[2]);
}

TEST(RecorderTest, MapLagFromTheEnvironment) {
    EXPECT_EQ(RecordingConfig::mapLagFrom(nullptr), std::nullopt);
    EXPECT_EQ(RecordingConfig::mapLagFrom("0.025"), 0.025);
    for (const char* bad : {"nan", "inf", "-inf", "soon", ""})
        EXPECT_EQ(RecordingConfig::mapLagFrom(bad), std::nullopt) << bad;
}

// A recorder on a fake screen, capture, sound server and main queue.
class FakeTake : public ::testing::Test {
protected:
    void SetUp() override {
        screen_.frame = Rect(0, 0, 320, 180);
        screen_.visibleFrame = screen_.frame;
        screen_.name = "Fake";
        screen_.output = "FAKE-1";
        screens_.screens = {screen_};
        screens_.layout.primary = Rect(0, 0, 320, 180);
        screensBefore_ = Screens::setShared(&screens_);
        mainBefore_ = MainQueue::setShared(&main_);
        audio_ = std::make_shared<FakeAudioSystem>();
        Recorder::Services services;
        services.capture = [this] {
            auto c = std::make_unique<FakeScreenCapture>();
            c->failure = captureFailure_;
            capture_ = c.get();
            return c;
        };
        services.audio = audio_;
        recorder_ = std::make_unique<Recorder>(services);
    }
    void TearDown() override {
        recorder_.reset();
        MainQueue::setShared(mainBefore_);
        Screens::setShared(screensBefore_);
    }

    // A complete grab of a picture that changes with `n`, at `time` on the media clock.
    bool grab(int n, double time) {
        std::vector<std::uint8_t> pixels(320 * 180 * 4);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<std::uint8_t>((i / 4 + n * 37) % 251);
        CaptureFrame f;
        f.status = CaptureFrame::Status::complete;
        f.time = time;
        f.pixels = pixels.data();
        f.width = 320;
        f.height = 180;
        f.bytesPerRow = 320 * 4;
        return capture_->deliver(f);
    }
    // A microphone of `channels` at 48 kHz on the fake sound server.
    void addMicrophone(const char* name, int channels) {
        AudioDevice mic;
        mic.name = name;
        mic.channels = channels;
        mic.sampleRate = 48000;
        audio_->addSource(mic);
    }
    // A complete grab of `picture` (320 x 180, 32-bit).
    bool grab(const QImage& picture, double time) {
        const QImage image = picture.convertToFormat(QImage::Format_RGB32);
        CaptureFrame f;
        f.status = CaptureFrame::Status::complete;
        f.time = time;
        f.pixels = image.constBits();
        f.width = image.width();
        f.height = image.height();
        f.bytesPerRow = static_cast<int>(image.bytesPerLine());
        return capture_->deliver(f);
    }
    bool idle(double time) {
        CaptureFrame f;
        f.time = time;
        return capture_->deliver(f);
    }
    // Lets the record queue take what it was given (it drops beyond six waiting frames).
    static void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(15)); }

    // Runs posted main-thread work until `done` holds.
    template <class F>
    bool drainUntil(F done) {
        return eventually([&] {
            main_.drain();
            return done();
        });
    }

    std::optional<Recorder::Take> stopped() {
        bool called = false;
        std::optional<Recorder::Take> take;
        recorder_->stop([&](std::optional<Recorder::Take> t) {
            called = true;
            take = std::move(t);
        });
        EXPECT_TRUE(drainUntil([&] { return called; }));
        return take;
    }

    ScreenInfo screen_;
    FakeScreens screens_;
    Screens* screensBefore_ = nullptr;
    FakeMainQueue main_;
    MainQueue* mainBefore_ = nullptr;
    std::shared_ptr<FakeAudioSystem> audio_;
    std::optional<std::string> captureFailure_;
    FakeScreenCapture* capture_ = nullptr;
    std::unique_ptr<Recorder> recorder_;
    TakeFolder folder_;
};

TEST_F(FakeTake, FailedStartsStopEverythingAndLeaveNoFile) {
    AudioDevice sink;
    sink.name = "speakers";
    sink.channels = 2;
    sink.sampleRate = 48000;
    AudioDevice mic;
    mic.name = "mic";
    mic.channels = 1;
    mic.sampleRate = 48000;
    audio_->addSink(sink);
    audio_->addSource(mic);
    audio_->setDefaults("mic", "speakers");
    struct Case {
        const char* name;
        std::function<void(RecordSettings&, ScreenInfo&)> setup;
        std::string reason;  // empty: the writer's own text
    } cases[] = {
        // The sound streams are open by the time the capture refuses.
        {"capture refuses",
         [&](RecordSettings& s, ScreenInfo&) {
             s.sound = RecordSettings::Sound::both;
             captureFailure_ = "no shared memory";
         },
         "Экран для записи не найден: no shared memory"},
        {"no screen at all", [&](RecordSettings&, ScreenInfo&) { screens_.screens.clear(); },
         "Экран для записи не найден"},
        {"bad frame rate", [](RecordSettings& s, ScreenInfo&) { s.fps = 0; }, ""},
    };
    for (auto& c : cases) {
        RecordSettings settings = smallTake(folder_.path());
        ScreenInfo screen = screen_;
        captureFailure_.reset();
        const auto screensBefore = screens_.screens;
        c.setup(settings, screen);
        const auto started = recorder_->start(settings, screen, {}, false, std::nullopt, false);
        ASSERT_FALSE(started.ok()) << c.name;
        if (!c.reason.empty()) {
            EXPECT_EQ(started.error(), c.reason) << c.name;
        }
        EXPECT_FALSE(started.error().empty()) << c.name;
        EXPECT_TRUE(folder_.files().empty()) << c.name;
        EXPECT_EQ(audio_->openStreams(), 0) << c.name;
        EXPECT_FALSE(recorder_->running()) << c.name;
        EXPECT_EQ(recorder_->startedAt(), std::nullopt) << c.name;
        screens_.screens = screensBefore;
    }
}

// A screen unplugged since it was chosen records the first one there is.
TEST_F(FakeTake, AScreenThatHasGoneRecordsTheFirst) {
    ScreenInfo gone = screen_;
    gone.output = "HDMI-9";
    gone.frame = Rect(5000, 0, 640, 360);
    const auto started = recorder_->start(smallTake(folder_.path()), gone, {}, false, std::nullopt, false);
    ASSERT_TRUE(started.ok()) << started.error();
    ASSERT_TRUE(capture_->request());
    EXPECT_EQ(capture_->request()->area, (CaptureArea{0, 0, 320, 180}));
    (void)recorder_->stopAndWait();
}

// A display change between the setup and the start: the take grabs the screen where it stands
// now, at its present size, not where it stood when it was handed over.
TEST_F(FakeTake, TheScreensCurrentGeometryIsRecorded) {
    ScreenInfo left = screen_;
    left.output = "FAKE-0";
    ScreenInfo moved = screen_;
    moved.frame = Rect(320, 0, 320, 180);
    moved.visibleFrame = moved.frame;
    ScreenInfo resized = screen_;
    resized.frame = Rect(0, 0, 640, 360);
    resized.visibleFrame = resized.frame;
    struct Case {
        const char* name;
        std::vector<ScreenInfo> now;
        Rect primary;
        CaptureArea area;
    } cases[] = {
        {"a screen was added to its left", {left, moved}, Rect(0, 0, 320, 180), {320, 0, 320, 180}},
        {"its resolution changed", {resized}, Rect(0, 0, 640, 360), {0, 0, 640, 360}},
    };
    for (const Case& c : cases) {
        screens_.screens = c.now;
        screens_.layout.primary = c.primary;
        const auto started =
            recorder_->start(smallTake(folder_.path()), screen_, {}, false, std::nullopt, false);
        ASSERT_TRUE(started.ok()) << c.name << ": " << started.error();
        ASSERT_TRUE(capture_->request()) << c.name;
        EXPECT_EQ(capture_->request()->area, c.area) << c.name;
        (void)recorder_->stopAndWait();
    }
}

// A machine without system sound still records the picture and the microphone.
TEST_F(FakeTake, NoSystemSoundLeavesItsTrackOut) {
    addMicrophone("mic", 1);
    audio_->setDefaults("mic", std::nullopt);
    RecordSettings settings = smallTake(folder_.path());
    settings.sound = RecordSettings::Sound::both;
    const auto started = recorder_->start(settings, screen_, {}, false, std::nullopt, false);
    ASSERT_TRUE(started.ok()) << started.error();
    EXPECT_EQ(audio_->openStreams(), 1);
    EXPECT_TRUE(recorder_->running());
    (void)recorder_->stopAndWait();
    EXPECT_EQ(audio_->openStreams(), 0);
}

TEST_F(FakeTake, StopWithoutAFinishedTakeGivesNone) {
    EXPECT_EQ(stopped(), std::nullopt);
    EXPECT_EQ(recorder_->stopAndWait(), std::nullopt);

    // A take that never got a picture is no file.
    const auto started = recorder_->start(smallTake(folder_.path()), screen_, {}, false, std::nullopt, false);
    ASSERT_TRUE(started.ok()) << started.error();
    EXPECT_TRUE(recorder_->running());
    EXPECT_TRUE(recorder_->startedAt());
    EXPECT_TRUE(idle(mediaTime()));
    EXPECT_EQ(stopped(), std::nullopt);
    EXPECT_FALSE(recorder_->running());
    EXPECT_TRUE(folder_.files().empty());
}

TEST_F(FakeTake, ACaptureThatEndsByItselfFinishesTheFile) {
    std::optional<std::optional<Recorder::Take>> reported;
    recorder_->onStoppedByItself = [&](std::optional<Recorder::Take> take) { reported = std::move(take); };
    const auto started = recorder_->start(smallTake(folder_.path()), screen_, {}, false, std::nullopt, false);
    ASSERT_TRUE(started.ok()) << started.error();
    EXPECT_EQ(capture_->request()->area, (CaptureArea{0, 0, 320, 180}));
    EXPECT_NEAR(capture_->request()->interval, 1.0 / 30, 1e-9);
    const double t0 = 1000;
    for (int n = 0; n < 10; ++n) {
        ASSERT_TRUE(grab(n, t0 + n / 30.0));
        pause();
    }
    // Nothing new on the screen for a while: the picture stays until the take ends.
    for (int n = 10; n < 30; ++n) {
        ASSERT_TRUE(idle(t0 + n / 30.0));
        pause();
    }
    EXPECT_TRUE(capture_->end("display gone"));

    ASSERT_TRUE(drainUntil([&] { return reported.has_value(); }));
    ASSERT_TRUE(*reported);
    const Recorder::Take take = **reported;
    EXPECT_EQ(take.url, started.value());
    EXPECT_EQ(take.frames, 30);  // ten pictures, the last one kept on while the screen stays still
    EXPECT_EQ(take.dropped, 0);
    EXPECT_FALSE(recorder_->running());
    EXPECT_EQ(stopped(), std::nullopt);

    const auto movie = probeMovie(take.url);
    ASSERT_TRUE(movie.opened);
    EXPECT_EQ(movie.videoCodec, "h264");
    EXPECT_EQ(movie.width, 320);
    EXPECT_EQ(movie.height, 180);
    EXPECT_GE(movie.pictures.size(), 10u);
    EXPECT_NEAR(movie.seconds, 30 / 30.0, 0.05) << movie.lastPicture;
}

TEST_F(FakeTake, TheChosenMicrophoneIsHeardFromTheFirstPictureOn) {
    for (const char* name : {"desk-mic", "usb-mic"}) addMicrophone(name, 2);
    audio_->setDefaults("desk-mic", std::nullopt);
    RecordSettings settings = smallTake(folder_.path());
    settings.sound = RecordSettings::Sound::microphone;
    settings.microphoneID = "usb-mic";
    const auto started = recorder_->start(settings, screen_, {}, false, std::nullopt, false);
    ASSERT_TRUE(started.ok()) << started.error();

    // 1600 frames of a 440 Hz sine, stereo, continuing the phase.
    int sample = 0;
    auto tone = [&](double level) {
        std::vector<float> chunk(2 * 1600);
        for (int i = 0; i < 1600; ++i, ++sample)
            chunk[2 * i] = chunk[2 * i + 1] =
                static_cast<float>(level * std::sin(2 * std::numbers::pi * 440 * sample / 48000));
        return chunk;
    };
    // Before the first picture: loud, and never in the file.
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(audio_->push("usb-mic", tone(0.9)), 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(33));
    }
    const double first = mediaTime();
    for (int n = 0; n < 30; ++n) {
        ASSERT_TRUE(grab(n, mediaTime()));
        audio_->push("usb-mic", tone(0.3));
        std::this_thread::sleep_for(std::chrono::milliseconds(33));
    }
    // About a second, longer when the machine is busy: the sound spans what really passed.
    const double took = mediaTime() - first;
    const auto take = recorder_->stopAndWait();
    ASSERT_TRUE(take);
    const auto movie = probeMovie(take->url);
    ASSERT_EQ(movie.sound.size(), 1u);
    // Chunks are placed by when they arrive, so on a loaded machine late ones leave gaps:
    // the level only needs to show the tone is there at all.
    EXPECT_GT(movie.toneLevel(0, 440), 0.01);
    float peak = 0;
    for (float v : movie.sound[0].left) peak = std::max(peak, std::abs(v));
    EXPECT_LT(peak, 0.5f);
    EXPECT_NEAR(static_cast<double>(movie.sound[0].left.size()) / 48000, took, 0.25);
}

// On a busy machine the sound server's chunks arrive late and in bunches: they still follow
// one another on the take's time line, so the sound is whole, neither cut where a bunch
// overlaps the chunks before it nor spread out with silence.
TEST_F(FakeTake, SoundHandedOverInBunchesStaysWhole) {
    addMicrophone("mic", 2);
    audio_->setDefaults("mic", std::nullopt);
    RecordSettings settings = smallTake(folder_.path());
    settings.sound = RecordSettings::Sound::microphone;
    const auto started = recorder_->start(settings, screen_, {}, false, std::nullopt, false);
    ASSERT_TRUE(started.ok()) << started.error();

    int sample = 0;
    auto chunk = [&] {  // 10 ms of a 440 Hz sine
        std::vector<float> out(2 * 480);
        for (int i = 0; i < 480; ++i, ++sample)
            out[2 * i] = out[2 * i + 1] = static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * 440 * sample / 48000));
        return out;
    };
    // Like a real microphone's, the samples keep pace with the clock however late the pushes
    // come: each push hands over every whole chunk recorded since the first one.
    const double opened = mediaTime();
    const auto pushRecorded = [&] {
        while (sample + 480 <= (mediaTime() - opened) * 48000) audio_->push("mic", chunk());
    };
    audio_->push("mic", chunk());
    // On time until the first picture.
    while (mediaTime() < opened + 0.1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        pushRecorded();
    }
    const double first = mediaTime();
    ASSERT_TRUE(grab(0, first));
    pause();
    // Then every 0.3 s, the 0.3 s of sound that passed, at once.
    int n = 1;
    for (int bunch = 0; bunch < 5; ++bunch) {
        const double until = first + 0.3 * (bunch + 1);
        while (mediaTime() < until) {
            ASSERT_TRUE(grab(n++, mediaTime()));
            std::this_thread::sleep_for(std::chrono::milliseconds(33));
        }
        pushRecorded();
    }
    const auto take = recorder_->stopAndWait();
    ASSERT_TRUE(take);
    const auto movie = probeMovie(take->url);
    ASSERT_EQ(movie.sound.size(), 1u);
    // The tone, without holes, through the bunches: 10 ms windows that are silent (a gap of
    // silence where a bunch came late) would show.
    const auto& left = movie.sound[0].left;
    ASSERT_GT(left.size(), 48000u * 13 / 10);
    int silent = 0;
    for (std::size_t from = 48000 / 20; from + 480 <= 48000 * 7 / 5; from += 480) {
        float peak = 0;
        for (std::size_t i = from; i < from + 480; ++i) peak = std::max(peak, std::abs(left[i]));
        if (peak < 0.1f) ++silent;
    }
    EXPECT_EQ(silent, 0);
}

// A take whose grabs stop for 0.67 s, as on a loaded machine: every empty slot is dropped.
TEST_F(FakeTake, SlotsWithoutAPictureCountAsDropped) {
    const auto started = recorder_->start(smallTake(folder_.path()), screen_, {}, false, std::nullopt, false);
    ASSERT_TRUE(started.ok()) << started.error();
    const double t0 = 500;
    for (int n : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 30, 31, 32, 33, 34}) {
        ASSERT_TRUE(grab(n, t0 + n / 30.0));
        pause();
    }
    const auto take = stopped();
    ASSERT_TRUE(take);
    EXPECT_EQ(take->frames, 15);
    EXPECT_EQ(take->dropped, 20);
    EXPECT_FALSE(take->cutShort);
}

// A timed take's movie is as long as asked, within a frame, whether the grabs came late,
// ran past its end or stopped early; stopped by hand before its end, it ends with its last tick.
TEST_F(FakeTake, ATimedTakeIsAsLongAsAsked) {
    struct Case {
        const char* what;
        double seconds;
        int grabs;      // grabs 0..grabs-1, one a slot
        bool waitOut;   // the stop comes after the take's length has passed
        double length;  // of the movie
    } cases[] = {
        {"the grabs stop early, the stop comes late", 1.0, 21, true, 1.0},
        {"the grabs run past the end", 1.0, 45, true, 1.0},
        {"stopped by hand before the end", 4.0, 21, false, 21 / 30.0},
    };
    for (const Case& c : cases) {
        const auto started =
            recorder_->start(smallTake(folder_.path()), screen_, {}, false, std::nullopt, false, c.seconds);
        ASSERT_TRUE(started.ok()) << started.error();
        const double began = mediaTime();
        const double t0 = 700;
        for (int n = 0; n < c.grabs; ++n) {
            ASSERT_TRUE(grab(n, t0 + n / 30.0));
            pause();
        }
        if (c.waitOut)
            while (mediaTime() - began < c.seconds + 0.05)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const auto take = stopped();
        ASSERT_TRUE(take) << c.what;
        const auto movie = probeMovie(take->url);
        ASSERT_TRUE(movie.opened) << c.what;
        EXPECT_NEAR(movie.seconds, c.length, 1 / 30.0 - 1e-6) << c.what;
        EXPECT_NEAR(movie.lastPicture, c.length - 1 / 30.0, 1 / 30.0 - 1e-6) << c.what;
        EXPECT_EQ(take->frames + take->dropped, std::lround(c.length * 30)) << c.what;
    }
}

// The sound server dies during a take and comes back: the take's sound stream reopens, the
// gap is silence, and the track runs as long as the picture.
TEST_F(FakeTake, SoundComesBackAfterTheServerReturns) {
    if (std::getenv(kRecorderChildVariable)) GTEST_SKIP() << "runs in the parent";
    testing::PulseServer pulse;
    ASSERT_TRUE(pulse.ok()) << pulse.error();
    auto audio = AudioSystem::connectPulse();
    ASSERT_TRUE(audio->connected());
    double phase = 0;
    auto playTone = [&] {
        return audio->play(std::nullopt, 2,
                           [&phase](float* out, std::size_t frames) {
                               for (std::size_t i = 0; i < frames; ++i) {
                                   out[2 * i] = out[2 * i + 1] = static_cast<float>(0.4 * std::sin(phase));
                                   phase += 2 * std::numbers::pi * 440 / 48000;
                               }
                               return frames;
                           },
                           {});
    };
    auto tone = playTone();
    ASSERT_TRUE(tone.ok()) << tone.error().message;
    // A fresh server takes a while before its monitor delivers; the take starts after that.
    {
        std::atomic<int> chunks{0};
        auto monitor = audio->record(audio->systemSoundSource(), 2, [&](const AudioChunk&) { ++chunks; }, {});
        ASSERT_TRUE(monitor.ok()) << monitor.error().message;
        ASSERT_TRUE(eventually([&] { return chunks >= 10; }));
    }
    Recorder::Services services;
    services.capture = [this] {
        auto c = std::make_unique<FakeScreenCapture>();
        capture_ = c.get();
        return c;
    };
    services.audio = audio;
    recorder_ = std::make_unique<Recorder>(services);
    RecordSettings settings = smallTake(folder_.path());
    settings.sound = RecordSettings::Sound::system;
    const auto started = recorder_->start(settings, screen_, {}, false, std::nullopt, false);
    ASSERT_TRUE(started.ok()) << started.error();

    // Pictures in real time for `seconds`.
    int n = 0;
    auto film = [&](double seconds) {
        const double until = mediaTime() + seconds;
        while (mediaTime() < until) {
            grab(n++, mediaTime());
            std::this_thread::sleep_for(std::chrono::milliseconds(33));
        }
    };
    film(1.5);
    pulse.kill();
    film(1.0);
    ASSERT_TRUE(pulse.restart());
    ASSERT_TRUE(eventually([&] { return audio->connected(); }));
    tone = playTone();
    ASSERT_TRUE(tone.ok()) << tone.error().message;
    film(3.0);
    const auto take = stopped();
    ASSERT_TRUE(take);

    const auto movie = probeMovie(take->url);
    ASSERT_EQ(movie.sound.size(), 1u);
    const double picture = movie.seconds;
    const double sound = static_cast<double>(movie.sound[0].left.size()) / 48000;
    // At least the time filmed; waiting for the server adds to it.
    EXPECT_GT(picture, 5.3);
    EXPECT_NEAR(sound, picture, 0.15);
    // Heard before the loss, and again in the last second and a half.
    EXPECT_GT(movie.level(0, 0.3, 1.2), 0.1);
    EXPECT_GT(movie.level(0, picture - 1.5, picture - 0.2), 0.1);
}

// A green backdrop with a red square on it.
QImage stageOnBackdrop() {
    QImage image(320, 180, QImage::Format_RGB32);
    image.fill(QColor(0, 255, 0));
    QPainter painter(&image);
    painter.fillRect(QRect(120, 60, 80, 60), QColor(255, 0, 0));
    return image;
}

TEST_F(FakeTake, PanelRowsArePaintedAndBackdropsKeyedOut) {
    // A top panel of 20 points takes the place of the menu bar.
    screen_.visibleFrame = Rect(0, 0, 320, 160);
    screens_.screens = {screen_};
    struct Case {
        RecordSettings::Stage stage;
        const char* codec;
    } cases[] = {{RecordSettings::Stage::backdrop, "h264"}, {RecordSettings::Stage::alpha, "prores"}};
    for (const auto& c : cases) {
        RecordSettings settings = smallTake(folder_.path());
        settings.stage = c.stage;
        settings.backdrop = "00FF00";
        const auto started = recorder_->start(settings, screen_, {}, false,
                                              Recorder::Backdrop{QColor(0, 0, 255), QImage()}, false);
        ASSERT_TRUE(started.ok()) << started.error();
        for (int n = 0; n < 5; ++n) {
            ASSERT_TRUE(grab(stageOnBackdrop(), 2000 + n / 30.0));
            pause();
        }
        const auto take = recorder_->stopAndWait(30.0);
        ASSERT_TRUE(take);
        const auto movie = probeMovie(take->url);
        EXPECT_EQ(movie.videoCodec, c.codec);
        ASSERT_FALSE(movie.last.isNull());
        const QColor top = movie.last.pixelColor(40, 10);
        const QColor below = movie.last.pixelColor(40, 40);
        const QColor square = movie.last.pixelColor(160, 90);
        if (c.stage == RecordSettings::Stage::backdrop) {
            // The panel's rows show the backdrop, the rest what was captured.
            EXPECT_GT(top.blue(), 200);
            EXPECT_LT(top.green(), 60);
            EXPECT_GT(below.green(), 200);
            EXPECT_LT(below.blue(), 60);
        } else {
            // The backdrop's light becomes transparency; the panel rows are cleared; the red
            // square stays opaque.
            EXPECT_EQ(top.alpha(), 0);
            EXPECT_EQ(below.alpha(), 0);
            EXPECT_EQ(square.alpha(), 255);
            EXPECT_GT(square.red(), 200);
            EXPECT_TRUE(movie.clearAlpha);
            EXPECT_TRUE(movie.opaqueAlpha);
        }
    }
}

// The real X screen and sound server: the parent starts them, a child records.

TEST(RecorderOnX, RealTakesDecodeAsStated) {
    if (std::getenv(kRecorderChildVariable)) GTEST_SKIP() << "the takes run in the child";
    testing::XvfbServer x(320, 180);
    ASSERT_TRUE(x.ok()) << x.error();
    testing::PulseServer pulse;
    ASSERT_TRUE(pulse.ok()) << pulse.error();
    for (const char* scenario :
         {"RecorderOnXChild.DesktopTakeWithSystemSound", "RecorderOnXChild.ExactAlphaTake",
          "RecorderOnXChild.ExactAlphaTakeHoldsTheStagesOwnPicture"}) {
        const auto [status, output] = testing::runTestChild(scenario, kRecorderChildVariable);
        EXPECT_EQ(status, 0) << scenario << "\n" << output;
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << scenario << "\n" << output;
    }
}

// The X screen's capture, counting the pictures it hands on.
class CountingCapture final : public ScreenCapture {
public:
    explicit CountingCapture(std::shared_ptr<std::atomic<int>> pictures)
        : real_(ScreenCapture::x11()), pictures_(std::move(pictures)) {}
    std::optional<std::string> start(const Request& request, Output output) override {
        return real_->start(request, [this, output = std::move(output)](const CaptureFrame& frame) {
            output(frame);
            if (frame.status == CaptureFrame::Status::complete) ++*pictures_;
        });
    }
    void stop() override { real_->stop(); }

private:
    std::unique_ptr<ScreenCapture> real_;
    std::shared_ptr<std::atomic<int>> pictures_;
};

TEST_F(FakeTake, LosingTheDisplayFinishesTheTake) {
    if (std::getenv(kRecorderChildVariable)) GTEST_SKIP() << "runs in the parent";
    auto x = std::make_optional<testing::XvfbServer>(320, 180);
    ASSERT_TRUE(x->ok()) << x->error();
    auto pictures = std::make_shared<std::atomic<int>>(0);
    Recorder::Services services;
    services.capture = [pictures] { return std::make_unique<CountingCapture>(pictures); };
    recorder_ = std::make_unique<Recorder>(services);
    std::optional<std::optional<Recorder::Take>> reported;
    recorder_->onStoppedByItself = [&](std::optional<Recorder::Take> take) { reported = std::move(take); };
    const auto started = recorder_->start(smallTake(folder_.path()), screen_, {}, false, std::nullopt, false);
    ASSERT_TRUE(started.ok()) << started.error();
    // The display goes half a second into the take's pictures: a busy machine can take that
    // long to hand on the first.
    ASSERT_TRUE(eventually([&] { return pictures->load() > 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x.reset();

    ASSERT_TRUE(drainUntil([&] { return reported.has_value(); }));
    ASSERT_TRUE(*reported);
    EXPECT_GE((*reported)->frames, 5);
    EXPECT_FALSE(recorder_->running());
    const auto movie = probeMovie((*reported)->url);
    EXPECT_EQ(movie.videoCodec, "h264");
    EXPECT_GE(movie.frames, 5);
}

// A small red square that crosses the screen while events are processed.
class MovingWindow {
public:
    MovingWindow() {
        window_.setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        window_.setAutoFillBackground(true);
        QPalette p = window_.palette();
        p.setColor(QPalette::Window, QColor(220, 30, 30));
        window_.setPalette(p);
        window_.setGeometry(0, 60, 60, 60);
        window_.show();
        QObject::connect(&timer_, &QTimer::timeout, [this] { window_.move((window_.x() + 7) % 260, 60); });
        timer_.start(20);
        testing::settle();
    }
    QWidget& widget() { return window_; }

private:
    QWidget window_;
    QTimer timer_;
};

void runEvents(double seconds) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < seconds * 1000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

std::optional<Recorder::Take> stopOnX(Recorder& recorder) {
    bool called = false;
    std::optional<Recorder::Take> take;
    recorder.stop([&](std::optional<Recorder::Take> t) {
        called = true;
        take = std::move(t);
    });
    QElapsedTimer clock;
    clock.start();
    while (!called && clock.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(called);
    return take;
}

TEST(RecorderOnXChild, DesktopTakeWithSystemSound) {
    if (!std::getenv(kRecorderChildVariable)) GTEST_SKIP() << "started by RecorderOnX";
    testing::xApplication();
    MovingWindow moving;
    auto audio = AudioSystem::connectPulse();
    ASSERT_TRUE(audio->connected());
    ASSERT_TRUE(audio->systemSoundSource());
    // A 440 Hz tone played into the null sink is the system's sound.
    double phase = 0;
    auto tone = audio->play(std::nullopt, 2,
                            [&phase](float* out, std::size_t frames) {
                                for (std::size_t i = 0; i < frames; ++i) {
                                    out[2 * i] = out[2 * i + 1] = static_cast<float>(0.4 * std::sin(phase));
                                    phase += 2 * std::numbers::pi * 440 / 48000;
                                }
                                return frames;
                            },
                            {});
    ASSERT_TRUE(tone.ok()) << tone.error().message;
    // A fresh server takes a while before its monitor delivers; the take starts after that.
    {
        std::atomic<int> chunks{0};
        auto monitor = audio->record(audio->systemSoundSource(), 2, [&](const AudioChunk&) { ++chunks; }, {});
        ASSERT_TRUE(monitor.ok()) << monitor.error().message;
        QElapsedTimer clock;
        clock.start();
        while (chunks < 10 && clock.elapsed() < 10000) runEvents(0.05);
        ASSERT_GE(chunks, 10);
    }

    TakeFolder folder;
    Recorder::Services services;
    services.audio = audio;
    Recorder recorder(services);
    RecordSettings settings = smallTake(folder.path());
    settings.sound = RecordSettings::Sound::system;
    const auto screens = Screens::shared().list();
    ASSERT_FALSE(screens.empty());
    QElapsedTimer ran;
    ran.start();
    const auto started = recorder.start(settings, screens.front(), {}, false, std::nullopt, false);
    ASSERT_TRUE(started.ok()) << started.error();
    runEvents(1.5);
    // On a busy machine the events run over: the take lasts at most as long as they did.
    const double ranFor = static_cast<double>(ran.elapsed()) / 1000;
    const auto take = stopOnX(recorder);
    ASSERT_TRUE(take);
    EXPECT_GT(take->frames, 20);

    const auto movie = probeMovie(take->url);
    ASSERT_TRUE(movie.opened);
    EXPECT_EQ(movie.videoCodec, "h264");
    EXPECT_EQ(movie.profile, "High");
    EXPECT_EQ(movie.width, 320);
    EXPECT_EQ(movie.height, 180);
    EXPECT_DOUBLE_EQ(movie.fps, 30);
    // The first picture may come a little after the start; the last is the stop's.
    EXPECT_GE(movie.seconds, 1.5 - 0.3);
    EXPECT_LE(movie.seconds, ranFor + 0.3);
    EXPECT_GT(movie.pictures.size(), 10u);
    ASSERT_EQ(movie.sound.size(), 1u);
    EXPECT_EQ(movie.sound[0].codec, "aac");
    EXPECT_EQ(movie.sound[0].rate, 48000);
    EXPECT_EQ(movie.sound[0].channels, 2);
    EXPECT_GT(movie.toneLevel(0, 440), 0.1);
    EXPECT_LT(movie.toneLevel(0, 1000), 0.02);
}

TEST(RecorderOnXChild, ExactAlphaTake) {
    if (!std::getenv(kRecorderChildVariable)) GTEST_SKIP() << "started by RecorderOnX";
    testing::xApplication();
    MovingWindow moving;
    // A control window the picture leaves out.
    QWidget chrome;
    chrome.setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    chrome.setGeometry(200, 0, 120, 40);
    chrome.show();
    testing::settle();

    TakeFolder folder;
    Recorder recorder;
    RecordSettings settings = smallTake(folder.path());
    settings.stage = RecordSettings::Stage::alpha;
    const auto screens = Screens::shared().list();
    ASSERT_FALSE(screens.empty());
    QElapsedTimer ran;
    ran.start();
    const auto started = recorder.start(settings, screens.front(), {&chrome}, true, std::nullopt, false);
    ASSERT_TRUE(started.ok()) << started.error();
    runEvents(1.0);
    const double ranFor = static_cast<double>(ran.elapsed()) / 1000;
    const auto take = stopOnX(recorder);
    ASSERT_TRUE(take);

    const auto movie = probeMovie(take->url);
    ASSERT_TRUE(movie.opened);
    EXPECT_EQ(movie.videoCodec, "prores");
    EXPECT_EQ(movie.profile, "4444");
    EXPECT_EQ(movie.width, 320);
    EXPECT_EQ(movie.height, 180);
    EXPECT_GE(movie.seconds, 1.0 - 0.3);
    EXPECT_LE(movie.seconds, ranFor + 0.3);
    EXPECT_GT(movie.pictures.size(), 5u);
    EXPECT_TRUE(movie.clearAlpha);
    EXPECT_TRUE(movie.opaqueAlpha);
    EXPECT_TRUE(movie.sound.empty());
}

// A colour laid over magenta, the way an editor shows a transparent take on a plain track.
QColor overMagenta(const QColor& c) {
    const double a = c.alphaF();
    return QColor::fromRgbF(c.redF() * a + (1 - a), c.greenF() * a, c.blueF() * a + (1 - a));
}

// Only the stage's picture is in a transparent take: opaque where the stage is opaque, its soft
// shadow and half-transparent parts as they are, and nothing of the windows around it (a
// desktop below, a light panel above), which stay on the screen as they were.
TEST(RecorderOnXChild, ExactAlphaTakeHoldsTheStagesOwnPicture) {
    if (!std::getenv(kRecorderChildVariable)) GTEST_SKIP() << "started by RecorderOnX";
    testing::xApplication();
    const auto bare = [](QWidget& w, const QRect& place) {
        w.setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        w.setGeometry(place);
    };
    // A cream desktop under everything, and a panel over part of the stage.
    QWidget desktop;
    bare(desktop, QRect(0, 0, 320, 180));
    desktop.setStyleSheet("background: #F2E8D8");
    desktop.show();
    LayerWidget stage;
    bare(stage, QRect(0, 0, 320, 180));
    stage.setAttribute(Qt::WA_TranslucentBackground);
    {
        LayerTransaction batch;
        const auto add = [&](const Rect& frame, const QColor& colour, double radius) {
            auto layer = Layer::make();
            layer->setFrame(frame);
            layer->setBackgroundColor(colour);
            layer->setCornerRadius(radius);
            stage.rootLayer()->addSublayer(layer);
        };
        add(Rect(36, 36, 132, 92), QColor(0, 0, 0, 90), 14);      // shadow
        add(Rect(40, 40, 120, 80), QColor(30, 160, 70), 10);      // window body
        add(Rect(200, 60, 60, 60), QColor(220, 40, 40, 128), 0);  // half-transparent part
    }
    stage.show();
    QWidget light;
    bare(light, QRect(280, 0, 40, 180));
    light.setStyleSheet("background: white");
    light.show();
    testing::settle();
    runEvents(0.3);
    ASSERT_FALSE(stage.picture().isNull());
    const QImage reference = stage.picture().convertToFormat(QImage::Format_ARGB32);

    TakeFolder folder;
    Recorder::Services services;
    services.windows = [&] { return std::vector<QWidget*>{&stage}; };
    Recorder recorder(std::move(services));
    RecordSettings settings = smallTake(folder.path());
    settings.stage = RecordSettings::Stage::alpha;
    const auto screens = Screens::shared().list();
    ASSERT_FALSE(screens.empty());
    ASSERT_TRUE(recorder.start(settings, screens.front(), {}, true, std::nullopt, false).ok());
    runEvents(0.6);
    const auto take = stopOnX(recorder);
    ASSERT_TRUE(take);
    const auto movie = probeMovie(take->url);
    ASSERT_EQ(movie.last.size(), reference.size());

    int worst = 0;
    QPoint at;
    for (int y = 0; y < reference.height(); ++y)
        for (int x = 0; x < reference.width(); ++x) {
            const QColor want = overMagenta(reference.pixelColor(x, y));
            const QColor got = overMagenta(movie.last.pixelColor(x, y));
            const int d = std::max({std::abs(want.red() - got.red()), std::abs(want.green() - got.green()),
                                    std::abs(want.blue() - got.blue())});
            if (d > worst) {
                worst = d;
                at = QPoint(x, y);
            }
        }
    EXPECT_LE(worst, 6) << "at " << at.x() << "," << at.y() << " want "
                        << reference.pixelColor(at).name(QColor::HexArgb).toStdString() << " got "
                        << movie.last.pixelColor(at).name(QColor::HexArgb).toStdString();
    // The body is opaque, the desktop and the light are not in the picture, the shadow is soft.
    EXPECT_EQ(movie.last.pixelColor(100, 80).alpha(), 255);
    EXPECT_EQ(movie.last.pixelColor(10, 10).alpha(), 0);
    EXPECT_EQ(movie.last.pixelColor(300, 90).alpha(), 0);
    EXPECT_NEAR(movie.last.pixelColor(100, 141).alpha(), 90, 4);
    EXPECT_NEAR(movie.last.pixelColor(230, 90).alpha(), 128, 4);
}

}  // namespace
}  // namespace orvane
