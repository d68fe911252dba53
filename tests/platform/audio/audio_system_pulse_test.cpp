/*
 * Runs the PulseAudio side of AudioSystem against a private server: device lists and change
 * events, recording, playback, and the loss and return of the server. Pactl changes the server
 * from outside, a pipe feeds a virtual microphone, and Seen gathers what the layer reports from
 * its own thread. Those reports arrive asynchronously, so the tests poll with eventually before
 * asserting on them. The last test has no server and points the client at an unused socket
 * instead.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/audio/audio_system.h"
#include "tests/support/display_server.h"
#include "tests/support/eventually.h"
#include "tests/support/fifo.h"

namespace orvane {
namespace {

using testing::eventually;

// Runs pactl against the private server and gives its output, or none when it failed.
std::optional<std::string> pactl(const std::string& arguments) {
    // The string reaches the shell unquoted, so one argument string can carry several pactl
    // arguments separated by spaces.
    FILE* p = popen(("pactl " + arguments + " 2>/dev/null").c_str(), "r");
    if (!p) return std::nullopt;
    std::string out;
    std::array<char, 256> buf{};
    while (fgets(buf.data(), buf.size(), p)) out += buf.data();
    // A non-zero exit status means pactl failed. A command that succeeds silently gives an empty
    // string, which still counts as true in ASSERT_TRUE.
    if (pclose(p) != 0) return std::nullopt;
    return out;
}

// What a stream or a watch was told, collected from the layer's thread.
struct Seen {
    // Guards every field below. Code that reads channels or rate directly has to take it too.
    std::mutex mutex;
    std::vector<AudioEvent> events;
    std::vector<float> samples;
    std::vector<AudioError> ends;
    int channels = 0;
    int rate = 0;

    // The handlers capture this, so a Seen must outlive its watch or stream. The tests declare it
    // first, which makes it the last to be destroyed.
    AudioSystem::EventHandler onEvent() {
        return [this](AudioEvent e) {
            std::lock_guard lock(mutex);
            events.push_back(e);
        };
    }
    AudioSystem::ChunkHandler onChunk() {
        return [this](const AudioChunk& c) {
            std::lock_guard lock(mutex);
            // A frame holds one sample per channel, so 480 stereo frames append 960 floats,
            // interleaved.
            samples.insert(samples.end(), c.samples,
                           c.samples + c.frames * static_cast<std::size_t>(c.channels));
            channels = c.channels;
            rate = c.sampleRate;
        };
    }
    AudioSystem::EndHandler onEnd() {
        return [this](const AudioError& e) {
            std::lock_guard lock(mutex);
            ends.push_back(e);
        };
    }
    // Events are never cleared, so this tells whether the event came at any time since the watch
    // began, not whether it came just now.
    bool saw(AudioEvent e) {
        std::lock_guard lock(mutex);
        return std::find(events.begin(), events.end(), e) != events.end();
    }
    // Gives a copy of the first end reported, or nothing while the stream has not ended.
    std::optional<AudioError> end() {
        std::lock_guard lock(mutex);
        if (ends.empty()) return std::nullopt;
        return ends.front();
    }
    // The samples heard that are not silence, in order.
    std::vector<float> sound() {
        std::lock_guard lock(mutex);
        std::vector<float> out;
        // Exact zeros are dropped wherever they occur, so a test signal compared through this must
        // not contain any.
        std::copy_if(samples.begin(), samples.end(), std::back_inserter(out), [](float s) { return s != 0; });
        return out;
    }
};

bool hasDevice(const std::vector<AudioDevice>& list, const std::string& name) {
    return std::any_of(list.begin(), list.end(), [&](const AudioDevice& d) { return d.name == name; });
}

class PulseAudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.ok()) << server_.error();
        // No address is passed and the connection is asserted at once, so the server has to be up
        // before this call.
        audio_ = AudioSystem::connectPulse();
        ASSERT_TRUE(audio_->connected());
        // Only the path is chosen here. A test calls addPipeMicrophone before feed, so that a
        // source is reading the pipe.
        fifo_ = std::filesystem::path(server_.socketPath()).parent_path() / "mic.fifo";
    }

    // A microphone fed from a pipe: mono float samples at the layer's rate.
    void addPipeMicrophone() {
        ASSERT_TRUE(pactl("load-module module-pipe-source source_name=orvane_mic file=" + fifo_.string() +
                          " format=float32le rate=48000 channels=1"));
    }

    void feed(const std::vector<float>& samples) { ASSERT_TRUE(testing::writeSamples(fifo_, samples)); }

    // Members are destroyed in reverse order, so the fixture drops its AudioSystem before the
    // server goes away.
    testing::PulseServer server_;
    std::shared_ptr<AudioSystem> audio_;
    std::filesystem::path fifo_;
};

TEST_F(PulseAudioTest, ListsSinksSourcesAndTheirChanges) {
    EXPECT_TRUE(hasDevice(audio_->sinks(), "orvane_null"));
    // A monitor is a source but never a microphone.
    const auto sources = audio_->sources();
    const auto monitor = std::find_if(sources.begin(), sources.end(),
                                      [](const AudioDevice& d) { return d.name == "orvane_null.monitor"; });
    // The iterator is dereferenced next, so a missing monitor must stop the test here.
    ASSERT_NE(monitor, sources.end());
    EXPECT_EQ(monitor->monitorOf, "orvane_null");
    EXPECT_FALSE(hasDevice(audio_->microphones(), "orvane_null.monitor"));
    EXPECT_EQ(audio_->systemSoundSource(), "orvane_null.monitor");

    Seen seen;
    // The watch is in place before the module is loaded, so the change event cannot be missed.
    const auto watch = audio_->watch(seen.onEvent());
    addPipeMicrophone();
    ASSERT_TRUE(eventually([&] { return seen.saw(AudioEvent::sourcesChanged); }));
    // There is no second wait: the list must already hold the new source once the event has been
    // delivered.
    EXPECT_TRUE(hasDevice(audio_->microphones(), "orvane_mic"));

    // The system's sound follows the default sink.
    ASSERT_TRUE(pactl("load-module module-null-sink sink_name=orvane_other"));
    ASSERT_TRUE(pactl("set-default-sink orvane_other"));
    // Loading the sink can already change the server's defaults: wait for the one asked for.
    ASSERT_TRUE(eventually([&] { return audio_->defaultSink() == "orvane_other"; }));
    EXPECT_TRUE(seen.saw(AudioEvent::defaultsChanged));
    EXPECT_EQ(audio_->systemSoundSource(), "orvane_other.monitor");
}

TEST_F(PulseAudioTest, RecordsWhatTheMicrophoneIsFed) {
    addPipeMicrophone();
    ASSERT_TRUE(eventually([&] { return hasDevice(audio_->sources(), "orvane_mic"); }));
    Seen seen;
    // Recording starts before anything is fed, so the beginning of the signal is captured.
    auto stream = audio_->record("orvane_mic", 1, seen.onChunk(), seen.onEnd());
    ASSERT_TRUE(stream.ok()) << stream.error().message;

    std::vector<float> fed(48000);
    // A ramp from 0.001 (i = 0) to 1.0 (i = 999), repeated 48 times. The + 1 keeps it off zero,
    // which sound() would drop.
    for (std::size_t i = 0; i < fed.size(); ++i) fed[i] = static_cast<float>(i % 1000 + 1) / 1000.0f;
    feed(fed);
    // 40000 of the 48000 samples are enough, so the test does not depend on the tail arriving.
    ASSERT_TRUE(eventually([&] { return seen.sound().size() >= 40000; }));
    const auto heard = seen.sound();
    // The comparison is exact, so resampling, a volume change or a single lost sample would break
    // it. Silence before the ramp does not matter.
    EXPECT_TRUE(std::equal(heard.begin(), heard.begin() + 40000, fed.begin()));
    {
        // The stream still runs: what it wrote last is read under its lock.
        std::lock_guard lock(seen.mutex);
        EXPECT_EQ(seen.channels, 1);
        EXPECT_EQ(seen.rate, 48000);
    }

    // The device vanishing ends the stream with an error the caller sees.
    ASSERT_TRUE(pactl("unload-module module-pipe-source"));
    ASSERT_TRUE(eventually([&] { return seen.end().has_value(); }));
    EXPECT_EQ(seen.end()->kind, AudioErrorKind::noSuchDevice);
}

TEST_F(PulseAudioTest, RecordingAMissingDeviceFails) {
    Seen seen;
    // The failure must come back from the call itself, not later through the end handler.
    auto stream = audio_->record("no_such_source", 1, seen.onChunk(), seen.onEnd());
    ASSERT_FALSE(stream.ok());
    EXPECT_EQ(stream.error().kind, AudioErrorKind::noSuchDevice);
    auto playback = audio_->play("no_such_sink", 2, {}, {});
    ASSERT_FALSE(playback.ok());
    EXPECT_EQ(playback.error().kind, AudioErrorKind::noSuchDevice);
}

TEST_F(PulseAudioTest, PlaybackIsHeardOnTheSinkMonitor) {
    Seen heard;
    auto monitor = audio_->record("orvane_null.monitor", 2, heard.onChunk(), heard.onEnd());
    ASSERT_TRUE(monitor.ok()) << monitor.error().message;

    // One stream written to, one pulled from: both reach the sink.
    auto written = audio_->play("orvane_null", 2, {}, {});
    ASSERT_TRUE(written.ok()) << written.error().message;
    // One second of stereo: 96000 floats, and write is given that count rather than the 48000
    // frames.
    std::vector<float> tone(2 * 48000, 0.25f);
    written.value()->write(tone.data(), tone.size());
    // More than 4800 matching samples are 2400 stereo frames, or 50 ms at 48 kHz. The tolerance
    // allows for small conversion differences.
    ASSERT_TRUE(eventually([&] {
        const auto s = heard.sound();
        return std::count_if(s.begin(), s.end(), [](float v) { return std::abs(v - 0.25f) < 0.01f; }) > 4800;
    }));
    // Released before the next stream starts: mixed together, 0.25 and -0.5 would give -0.25,
    // which matches neither count.
    written.value().reset();

    // No sink is named, so the sound has to reach orvane_null as the default for the monitor to
    // hear it.
    auto pulled = audio_->play(std::nullopt, 2,
                               [](float* out, std::size_t frames) {
                                   std::fill(out, out + frames * 2, -0.5f);
                                   return frames;
                               },
                               {});
    ASSERT_TRUE(pulled.ok()) << pulled.error().message;
    ASSERT_TRUE(eventually([&] {
        const auto s = heard.sound();
        return std::count_if(s.begin(), s.end(), [](float v) { return std::abs(v + 0.5f) < 0.01f; }) > 4800;
    }));
}

TEST_F(PulseAudioTest, LosingTheServerEndsStreamsAndItsReturnReconnects) {
    Seen seen;
    const auto watch = audio_->watch(seen.onEvent());
    auto stream = audio_->record("orvane_null.monitor", 1, seen.onChunk(), seen.onEnd());
    ASSERT_TRUE(stream.ok()) << stream.error().message;

    server_.kill();
    ASSERT_TRUE(eventually([&] { return seen.saw(AudioEvent::disconnected); }));
    ASSERT_TRUE(eventually([&] { return seen.end().has_value(); }));
    EXPECT_EQ(seen.end()->kind, AudioErrorKind::noServer);
    EXPECT_FALSE(audio_->connected());
    // The lists must be emptied on disconnection, not left showing devices of the lost server.
    EXPECT_TRUE(audio_->sources().empty());
    auto again = audio_->record(std::nullopt, 1, {}, {});
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().kind, AudioErrorKind::noServer);

    ASSERT_TRUE(server_.restart()) << server_.error();
    // Nothing asks audio_ to reconnect; the same object must find the returned server by itself.
    ASSERT_TRUE(eventually([&] { return seen.saw(AudioEvent::connected); }));
    EXPECT_TRUE(audio_->connected());
    EXPECT_TRUE(hasDevice(audio_->sinks(), "orvane_null"));
    // The earlier stream ended with the old server, so recording again takes a new one.
    auto back = audio_->record("orvane_null.monitor", 1, {}, {});
    EXPECT_TRUE(back.ok());
}

TEST(PulseAudioWithoutServer, ReportsNoServer) {
    // A socket nobody listens on.
    setenv("PULSE_SERVER", "unix:/tmp/orvane-no-pulse-here/native", 1);
    const auto audio = AudioSystem::connectPulse();
    // Unset right after connecting, so the variable does not leak into later tests in this
    // process.
    unsetenv("PULSE_SERVER");
    // connectPulse still gives a usable object without a server; only the connection is absent.
    EXPECT_FALSE(audio->connected());
    EXPECT_TRUE(audio->sources().empty());
    auto stream = audio->record(std::nullopt, 1, {}, {});
    ASSERT_FALSE(stream.ok());
    EXPECT_EQ(stream.error().kind, AudioErrorKind::noServer);
}

}  // namespace
}  // namespace orvane
