/*
 * Plays a test signal through a fake audio system on a fake clock, checking what the output
 * receives and when a stream is open. The fixture registers one sink as the default; each test
 * builds a SignalSource, hands it the audio system with playOn, then calls begin. The audible case
 * compares pulled samples with a separate render of the signal; the other checks that feeding goes
 * on without a stream.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/sound/signal_source.h"
#include "app/sound/sound_listener.h"
#include "platform/audio/audio_system_fake.h"
#include "platform/clock/fake_clock.h"
#include "tests/support/eventually.h"

namespace orvane {
namespace {

class SignalPlaybackTest : public ::testing::Test {
protected:
    void SetUp() override {
        AudioDevice speakers;
        speakers.name = "speakers";
        speakers.channels = 2;
        speakers.sampleRate = 48000;
        audio->addSink(speakers);
        audio->setDefaults(std::nullopt, "speakers");
    }

    FakeClock clock{100.0};
    SoundListener listener{clock};
    std::shared_ptr<FakeAudioSystem> audio = std::make_shared<FakeAudioSystem>();
};

TEST_F(SignalPlaybackTest, PlaysTheLoopSofterFromItsStartTime) {
    TestSignal signal(TestSignal::Kind::noise, 120, 48000);
    const std::vector<float> loop = signal.render();
    ASSERT_FALSE(loop.empty());
    SignalSource source(signal, listener, true, clock);
    source.playOn(audio);
    source.begin();
    ASSERT_EQ(audio->openStreams(), 1);

    // Asked at once, the server gets the 0.1 s lead in silence, then the loop at 0.7.
    audio->pull("speakers", 4800 + 1000);
    const std::vector<float> played = audio->played("speakers");
    // One value per frame is kept although the sink has two channels, so loop sample i lands at
    // index 4800 + i.
    ASSERT_EQ(played.size(), 5800u);
    for (std::size_t i = 0; i < 4800; ++i) ASSERT_EQ(played[i], 0.0f) << i;
    for (std::size_t i = 0; i < 1000; ++i) ASSERT_FLOAT_EQ(played[4800 + i], 0.7f * loop[i]) << i;

    source.end();
    EXPECT_EQ(audio->openStreams(), 0);
}

TEST_F(SignalPlaybackTest, SilentWhenNotAudibleOrWhenTheOutputFails) {
    TestSignal signal(TestSignal::Kind::metronome, 120, 48000);
    {
        SignalSource quiet(signal, listener, false, clock);
        quiet.playOn(audio);
        quiet.begin();
        EXPECT_EQ(audio->openStreams(), 0);
    }
    audio->failNext(AudioError{AudioErrorKind::noServer, "gone"});
    SignalSource source(signal, listener, true, clock);
    source.playOn(audio);
    source.begin();
    EXPECT_EQ(audio->openStreams(), 0);
    // The listener is fed all the same.
    clock.advance(0.2);
    // The start lies at 100.1 and the clock is now at 100.2, so 4800 samples are due, nine whole
    // blocks of 512.
    EXPECT_TRUE(testing::eventually([&] { return source.fed() > 0; }));
}

}  // namespace
}  // namespace orvane
