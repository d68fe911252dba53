/*
 * Checks that SystemSoundSource records the monitor of the default sink into a SoundListener and
 * reports its state through callbacks. The first test drives a fake audio system through failing
 * and working starts. The others run a real sound server, play a tone and wait until the listener
 * hears it, across a change of default sink and a server restart. Starting, switching and
 * recovering are asynchronous, so the tests wait for a reported result or a changed monitor before
 * they go on.
 */
#include "app/sound/system_sound_source.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <future>
#include <mutex>
#include <vector>

#include "app/sound/sound_listener.h"
#include "platform/audio/audio_system_fake.h"
#include "platform/clock/clock.h"
#include "tests/support/display_server.h"
#include "tests/support/eventually.h"

namespace orvane {
namespace {

using testing::eventually;
using Outcome = std::optional<SystemSoundSource::SystemSoundError>;

// Starts the source and waits for its result.
Outcome begin(SystemSoundSource& source) {
    // get() blocks until the callback has set the value, which keeps the captured promise alive
    // for as long as it is needed. A promise takes one value, so a second report would throw.
    std::promise<Outcome> result;
    source.begin([&](const Outcome& o) { result.set_value(o); });
    return result.get_future().get();
}

// What the running source reported, from its own thread.
struct SystemReports {
    std::mutex mutex;
    std::vector<AudioError> lost;
    int resumed = 0;
    int changed = 0;

    // The braces fill the handlers by position: lost, resumed, changed. Each takes the mutex
    // because the test thread reads the same fields while the source runs.
    SystemSoundSource::Handlers handlers() {
        return {[this](const AudioError& e) {
                    std::lock_guard lock(mutex);
                    lost.push_back(e);
                },
                [this] {
                    std::lock_guard lock(mutex);
                    ++resumed;
                },
                [this] {
                    std::lock_guard lock(mutex);
                    ++changed;
                }};
    }
    // Runs the reader under the lock and returns by value, so what the caller compares is a copy
    // taken at one moment.
    template <class F>
    auto read(F f) {
        std::lock_guard lock(mutex);
        return f();
    }
};

TEST(SystemSoundFakeTest, StartFailuresNameTheirStep) {
    const auto audio = std::make_shared<FakeAudioSystem>();
    SoundListener listener;
    {
        // Nothing plays anywhere without a sink.
        SystemSoundSource source(audio, listener);
        const Outcome failed = begin(source);
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->step, "monitor");
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // check that leaves the reason in brackets open.
        EXPECT_EQ(failed->description().rfind("системный звук: monitor (", 0), 0u) << failed->description();
    }
    AudioDevice speakers;
    speakers.name = "speakers";
    speakers.channels = 2;
    speakers.sampleRate = 48000;
    audio->addSink(speakers);
    audio->setDefaults(std::nullopt, "speakers");
    // The failure is spent on the next source's start. The third source uses the same fake and
    // starts normally.
    audio->failNext(AudioError{AudioErrorKind::streamFailed, "busy"});
    {
        SystemSoundSource source(audio, listener);
        const Outcome failed = begin(source);
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->description(), "системный звук: record (busy)");
        // Ending after a failed start is harmless.
        source.end();
    }
    SystemSoundSource source(audio, listener);
    EXPECT_EQ(begin(source), std::nullopt);
    EXPECT_EQ(source.monitor(), "speakers.monitor");
    EXPECT_EQ(audio->push("speakers.monitor", std::vector<float>(2048, 0.5f)), 1);
    source.end();
    EXPECT_EQ(audio->openStreams(), 0);
}

// True only when the shell reports exit status 0; the output is thrown away.
bool pactl(const std::string& arguments) {
    return std::system(("pactl " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

// Members are destroyed in reverse order, so the server outlives the audio connection and the
// listener. A failed assertion in SetUp keeps the test body from running.
class SystemSoundPulseTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.ok()) << server.error();
        audio = AudioSystem::connectPulse();
        ASSERT_TRUE(audio->connected());
    }

    // Plays a steady tone on `sink` until the stream goes.
    std::unique_ptr<AudioPlayback> tone(const std::optional<std::string>& sink) {
        // The phase lives in the mutable lambda and carries over between calls, so the sine does
        // not jump where one buffer ends and the next begins. The caller has to keep the returned
        // playback, since resetting it ends the tone.
        auto played = audio->play(sink, 1,
                                  [phase = 0.0](float* out, std::size_t frames) mutable {
                                      for (std::size_t i = 0; i < frames; ++i, phase += 0.0576)
                                          out[i] = 0.3f * static_cast<float>(std::sin(phase));
                                      return frames;
                                  },
                                  {});
        EXPECT_TRUE(played.ok()) << played.error().message;
        return played.ok() ? std::move(played).value() : nullptr;
    }

    // Whether the listener heard something loud since `since`.
    bool heardTone(double since) {
        // An amplitude of 0.3 peaks near -10 dB relative to 1.0, far above this threshold, while
        // silence stays below it.
        for (const auto& s : listener.snapshot(since).samples)
            if (s.decibels > -30) return true;
        return false;
    }

    testing::PulseServer server;
    std::shared_ptr<AudioSystem> audio;
    SoundListener listener;
};

TEST_F(SystemSoundPulseTest, HearsWhatPlaysAndFollowsTheDefaultSink) {
    SystemSoundSource source(audio, listener);
    SystemReports reports;
    source.setHandlers(reports.handlers());
    ASSERT_EQ(begin(source), std::nullopt);
    EXPECT_EQ(source.monitor(), "orvane_null.monitor");
    EXPECT_EQ(source.name(), "Системный звук компьютера");

    auto playing = tone(std::nullopt);
    EXPECT_TRUE(eventually([&] { return heardTone(0); }));
    playing.reset();

    ASSERT_TRUE(pactl("load-module module-null-sink sink_name=orvane_other"));
    ASSERT_TRUE(pactl("set-default-sink orvane_other"));
    // pactl returning does not mean the source has followed yet, so the new monitor is awaited
    // before anything is played to it.
    ASSERT_TRUE(eventually([&] { return source.monitor() == "orvane_other.monitor"; }));
    EXPECT_TRUE(eventually([&] { return reports.read([&] { return reports.changed; }) == 1; }));
    // Moving to another sink counts as one change and not as a loss.
    EXPECT_TRUE(reports.read([&] { return reports.lost.empty(); }));

    // Clearing the listener and taking a new start time keep the tone heard earlier from passing
    // as sound from the new sink.
    listener.reset();
    const double since = mediaTime();
    playing = tone("orvane_other");
    EXPECT_TRUE(eventually([&] { return heardTone(since); }));
}

TEST_F(SystemSoundPulseTest, LostServerIsReportedAndListeningResumes) {
    SystemSoundSource source(audio, listener);
    SystemReports reports;
    source.setHandlers(reports.handlers());
    ASSERT_EQ(begin(source), std::nullopt);

    server.kill();
    // This must be an assertion that stops the test, because the next line indexes the first
    // entry.
    ASSERT_TRUE(eventually([&] { return reports.read([&] { return reports.lost.size(); }) == 1; }));
    EXPECT_EQ(reports.read([&] { return reports.lost[0].kind; }), AudioErrorKind::noServer);
    EXPECT_EQ(source.monitor(), std::nullopt);

    ASSERT_TRUE(server.restart()) << server.error();
    // begin() is not called again: the same source reconnects by itself, and its monitor is
    // checked only after it reports resuming.
    ASSERT_TRUE(eventually([&] { return reports.read([&] { return reports.resumed; }) == 1; }));
    EXPECT_EQ(source.monitor(), "orvane_null.monitor");
    const double since = mediaTime();
    auto playing = tone(std::nullopt);
    EXPECT_TRUE(eventually([&] { return heardTone(since); }));
}

}  // namespace
}  // namespace orvane
