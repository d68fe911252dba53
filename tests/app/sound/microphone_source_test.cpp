/*
 * Checks how a microphone is chosen, opened, lost and found again, and that its sound reaches a
 * SoundListener. The path is the same throughout: make picks a device or fails, start opens the
 * stream, and samples then flow to the listener until stop. Most tests drive a fake audio system
 * and remove devices or the server under a running source. Its recovery happens on another thread,
 * so they poll with eventually instead of looking once. The last test runs the path against a
 * private PulseAudio server with clicks fed through a pipe.
 */
#include "app/sound/microphone_source.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <vector>

#include "app/sound/sound_listener.h"
#include "platform/audio/audio_system_fake.h"
#include "tests/support/display_server.h"
#include "tests/support/eventually.h"
#include "tests/support/fifo.h"

namespace orvane {
namespace {

using testing::eventually;
using MicErrorKind = MicrophoneSource::MicrophoneError::Kind;

AudioDevice describedMicrophone(std::string name, std::string description, int channels = 1) {
    AudioDevice d;
    d.name = std::move(name);
    d.description = std::move(description);
    d.channels = channels;
    d.sampleRate = 48000;
    return d;
}

AudioDevice sink(std::string name) {
    AudioDevice d;
    d.name = std::move(name);
    d.description = d.name;
    d.channels = 2;
    d.sampleRate = 48000;
    return d;
}

// What a running source reported, from its own thread.
struct MicReports {
    // Held both by the handlers, which write from the source's thread, and by the counting methods
    // that the test polls.
    std::mutex mutex;
    std::vector<MicrophoneSource::MicrophoneError> lost;
    int resumed = 0;

    MicrophoneSource::Handlers handlers() {
        // The order matters, as the handlers are filled in by position: loss first, then
        // resumption.
        return {[this](const MicrophoneSource::MicrophoneError& e) {
                    std::lock_guard lock(mutex);
                    lost.push_back(e);
                },
                [this] {
                    std::lock_guard lock(mutex);
                    ++resumed;
                }};
    }
    std::size_t losses() {
        std::lock_guard lock(mutex);
        return lost.size();
    }
    int resumes() {
        std::lock_guard lock(mutex);
        return resumed;
    }
};

// Offers a stereo and a mono microphone beside one sink. "usb_mic" is added first and so is the
// one taken when the default is of no use; several expectations rest on that order.
class MicrophoneFakeTest : public ::testing::Test {
protected:
    void SetUp() override {
        audio->addSink(sink("speakers"));
        audio->addSource(describedMicrophone("usb_mic", "USB Mic", 2));
        audio->addSource(describedMicrophone("laptop_mic", "Laptop Mic"));
        // The default source is a monitor, which is never a microphone.
        audio->setDefaults("speakers.monitor", "speakers");
    }

    // Reads the listener under its own lock. It tells that some block has arrived, not from which
    // device, as the sources of a test share the listener.
    bool heard() {
        std::lock_guard lock(listener.lock());
        return listener.lastFed().has_value();
    }

    std::shared_ptr<FakeAudioSystem> audio = std::make_shared<FakeAudioSystem>();
    SoundListener listener;
};

TEST_F(MicrophoneFakeTest, ListsMicrophonesAndPicksTheDevice) {
    // The devices come in the order they were added, and the monitor is absent although it is the
    // default.
    EXPECT_EQ(MicrophoneSource::microphones(*audio),
              (std::vector<MicrophoneInfo>{{"usb_mic", "USB Mic"}, {"laptop_mic", "Laptop Mic"}}));

    struct Case {
        std::optional<std::string> id;
        std::optional<std::string> defaultSource;
        std::string device;
        std::string name;
    };
    // The first case shows that an explicit id wins over the default, the second that the default
    // is used when no id is given.
    for (const Case& c : {Case{"laptop_mic", "speakers.monitor", "laptop_mic", "Laptop Mic"},
                          Case{std::nullopt, "laptop_mic", "laptop_mic", "Laptop Mic"},
                          // A monitor as the default gives way to the first microphone.
                          Case{std::nullopt, "speakers.monitor", "usb_mic", "USB Mic"}}) {
        audio->setDefaults(c.defaultSource, "speakers");
        auto made = MicrophoneSource::make(audio, c.id, listener);
        ASSERT_TRUE(made.ok()) << made.error().description();
        auto& source = *made.value();
        EXPECT_EQ(source.name(), c.name);
        ASSERT_TRUE(source.start().ok());
        EXPECT_EQ(source.device(), c.device);
        // The same 1024 floats are 1024 frames for the mono device but 512 for the stereo one.
        EXPECT_EQ(audio->push(c.device, std::vector<float>(1024, 0.5f)), 1);
        // Each case closes its stream, so the single receiver counted in the next one cannot be
        // left over from this one.
        source.stop();
        EXPECT_EQ(audio->openStreams(), 0);
    }
    EXPECT_TRUE(heard());
}

TEST_F(MicrophoneFakeTest, FailuresCarryTheirTexts) {
    // Returns the error of whichever step fails, make or start, so the tests need not know where a
    // problem is noticed. If both succeed it returns a default error, which the caller's
    // expectation then has to tell apart.
    const auto failure = [&](std::optional<std::string> id) {
        auto made = MicrophoneSource::make(audio, std::move(id), listener);
        if (!made.ok()) return made.error();
        auto started = made.value()->start();
        return started.ok() ? MicrophoneSource::MicrophoneError{} : started.error();
    };
    EXPECT_EQ(failure("gone").description(), "Микрофон «gone» не найден");
    // Naming a monitor outright does not help: it is treated like an unknown microphone.
    EXPECT_EQ(failure("speakers.monitor").kind, MicErrorKind::deviceNotFound);

    audio->setAccessRefused(true);
    const auto refused = failure(std::nullopt);
    EXPECT_TRUE(refused.refused());
    EXPECT_EQ(refused.description(), "Нет доступа к микрофону");
    // Given back before the next step, so that the missing devices and not the refusal decide the
    // error.
    audio->setAccessRefused(false);

    audio->remove("usb_mic");
    audio->remove("laptop_mic");
    EXPECT_EQ(failure(std::nullopt).description(), "Нет микрофона");

    audio->setConnected(false);
    // Both microphones are already removed, yet neither "no microphone" nor "not found" is
    // expected. A missing server comes before any question about devices, with an id or without.
    for (const auto& id : {std::optional<std::string>(), std::optional<std::string>("usb_mic")}) {
        const auto noServer = failure(id);
        EXPECT_EQ(noServer.kind, MicErrorKind::audio);
        EXPECT_EQ(noServer.audio.kind, AudioErrorKind::noServer);
    }
    EXPECT_EQ(audio->openStreams(), 0);

    // Stopping a source that never started is harmless.
    audio->setConnected(true);
    audio->addSource(describedMicrophone("usb_mic", "USB Mic"));
    auto idle = MicrophoneSource::make(audio, std::nullopt, listener);
    ASSERT_TRUE(idle.ok());
    idle.value()->stop();
}

TEST_F(MicrophoneFakeTest, UnpluggedDeviceGivesWayAndComesBack) {
    auto made = MicrophoneSource::make(audio, "usb_mic", listener);
    ASSERT_TRUE(made.ok());
    auto& source = *made.value();
    MicReports reports;
    source.setHandlers(reports.handlers());
    ASSERT_TRUE(source.start().ok());

    audio->remove("usb_mic");
    // Waiting for the resumption is enough, because the loss is reported before it; exactly one
    // loss must then be on record.
    ASSERT_TRUE(eventually([&] { return reports.resumes() == 1; }));
    ASSERT_EQ(reports.losses(), 1u);
    EXPECT_EQ(reports.lost[0].description(), "Микрофон «usb_mic» не найден");
    // The source moved to the remaining microphone by itself, and its name follows the device in
    // use, not the one asked for.
    EXPECT_EQ(source.device(), "laptop_mic");
    EXPECT_EQ(source.name(), "Laptop Mic");

    audio->addSource(describedMicrophone("usb_mic", "USB Mic", 2));
    ASSERT_TRUE(eventually([&] { return source.device() == "usb_mic"; }));
    EXPECT_EQ(source.name(), "USB Mic");
    EXPECT_EQ(audio->openStreams(), 1);
}

TEST_F(MicrophoneFakeTest, LostServerIsReportedAndListeningResumes) {
    auto made = MicrophoneSource::make(audio, std::nullopt, listener);
    ASSERT_TRUE(made.ok());
    auto& source = *made.value();
    MicReports reports;
    source.setHandlers(reports.handlers());
    ASSERT_TRUE(source.start().ok());

    audio->setConnected(false);
    ASSERT_TRUE(eventually([&] { return reports.losses() == 1; }));
    EXPECT_EQ(reports.lost[0].audio.kind, AudioErrorKind::noServer);
    // With no server there is nothing to fall back on, so no device is in use until it returns.
    EXPECT_EQ(source.device(), std::nullopt);

    audio->setConnected(true);
    // The source reconnects without another start. No id was given and the default is a monitor,
    // so it opens "usb_mic" once more.
    ASSERT_TRUE(eventually([&] { return reports.resumes() == 1; }));
    EXPECT_EQ(audio->push("usb_mic", std::vector<float>(2048, 0.5f)), 1);
    EXPECT_TRUE(heard());
    source.stop();
    EXPECT_EQ(audio->openStreams(), 0);
}

// Runs pactl against the private server; false when it failed.
bool micPactl(const std::string& arguments) {
    return std::system(("pactl " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(MicrophonePulseTest, ClickTrackFromAPipeMicrophoneIsHeardWithItsBeats) {
    testing::PulseServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    // The pipe lies next to the server's socket. It is not made here, as module-pipe-source
    // creates it when loaded.
    const std::filesystem::path fifo =
        std::filesystem::path(server.socketPath()).parent_path() / "clicks.fifo";
    ASSERT_TRUE(
        micPactl("load-module module-pipe-source source_name=orvane_mic file=" + fifo.string() +
                 " format=float32le rate=48000 channels=1 source_properties=device.description=Pipe"));
    const auto audio = AudioSystem::connectPulse();
    // The connection fills its device list in the background, so making the source before the
    // microphone shows up could fail with "not found".
    ASSERT_TRUE(eventually([&] { return !MicrophoneSource::microphones(*audio).empty(); }));

    SoundListener listener;
    auto made = MicrophoneSource::make(audio, "orvane_mic", listener);
    ASSERT_TRUE(made.ok()) << made.error().description();
    ASSERT_TRUE(made.value()->start().ok());
    EXPECT_EQ(made.value()->name(), "Pipe");

    // Eight clicks, half a second apart: a short loud burst in silence.
    std::vector<float> clicks(4 * 48000, 0.0f);
    for (int beat = 0; beat < 8; ++beat)
        for (int i = 0; i < 480; ++i)
            clicks[static_cast<std::size_t>(beat * 24000 + 2400 + i)] =
                0.9f * std::sin(static_cast<float>(i) * 0.7f) * (1.0f - static_cast<float>(i) / 480.0f);
    ASSERT_TRUE(testing::writeSamples(fifo, clicks));

    // Counts the onsets in a fresh snapshot at each call, so polling it sees the beats as they
    // come in.
    const auto onsets = [&] {
        int n = 0;
        for (const auto& s : listener.snapshot(0).samples) n += s.onset;
        return n;
    };
    EXPECT_TRUE(eventually([&] { return onsets() >= 8; })) << onsets();
    // Two extra onsets are tolerated, but not a detector that fires several times for each click.
    EXPECT_LE(onsets(), 10);
    made.value()->stop();
}

}  // namespace
}  // namespace orvane
