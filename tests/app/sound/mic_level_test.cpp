/*
 * Checks the microphone meter: the sum that turns a block into a level from 0 to 1, and the
 * meter's life around it. A test pushes samples into a fake audio system, then calls tick, and
 * only then reads the level, since the meter publishes on its timer. The rest covers which device
 * is metered when ids, devices, the server or access change.
 */
#include "app/sound/mic_level.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/audio/audio_system_fake.h"
#include "platform/clock/fake_clock.h"
#include "platform/dispatch/fake_main_queue.h"

namespace orvane {
namespace {

AudioDevice microphone(std::string name, int channels = 1) {
    AudioDevice d;
    d.name = std::move(name);
    d.description = d.name;
    d.hardware = true;
    d.bus = "usb";
    d.channels = channels;
    d.sampleRate = 48000;
    return d;
}

TEST(MicLevelTest, LevelRunsFromMinus60ToZeroDecibelsOnTheFirstChannel) {
    struct Case {
        float amplitude;  // a square wave, so rms = amplitude
        double level;
    };
    // The level is (dB + 60) / 60, held between 0 and 1. An amplitude of 0.0316228 is -30 dB and
    // gives 0.5; 2.0 is about +6 dB and is cut to 1; 0.001 is -60 dB and gives 0, as do anything
    // quieter and pure silence.
    for (const Case c : {Case{1.0f, 1.0}, Case{2.0f, 1.0}, Case{0.0316228f, 0.5}, Case{0.001f, 0.0},
                         Case{0.0001f, 0.0}, Case{0.0f, 0.0}}) {
        // Two channels: the second is loud and must not count.
        std::vector<float> block;
        for (int i = 0; i < 64; ++i) block.insert(block.end(), {i % 2 ? c.amplitude : -c.amplitude, 1.0f});
        EXPECT_NEAR(MicLevel::levelOf(block.data(), 64, 2), c.level, 1e-4) << c.amplitude;
    }
}

// Offers a mono default, "mic", and a stereo "other", so blocks for the latter need twice the
// floats for the same number of frames.
class MeteringTest : public ::testing::Test {
protected:
    void SetUp() override {
        audio->addSource(microphone("mic"));
        audio->addSource(microphone("other", 2));
        audio->setDefaults("mic", std::nullopt);
    }

    // Time moves first so that the meter's next tick falls due; the drain then runs it.
    void tick() {
        clock.advance(MicLevel::kTick);
        queue.drain();
    }

    FakeClock clock;
    FakeMainQueue queue{clock};
    std::shared_ptr<FakeAudioSystem> audio = std::make_shared<FakeAudioSystem>();
};

TEST_F(MeteringTest, HoldsPeaksAndFallsBackTickByTick) {
    MicLevel meter(audio, &queue);
    int changes = 0;
    QObject::connect(&meter, &MicLevel::levelChanged, [&] { ++changes; });
    meter.start(std::nullopt);
    ASSERT_TRUE(meter.metering());

    audio->push("mic", std::vector<float>(1024, 1.0f));
    tick();
    EXPECT_DOUBLE_EQ(meter.level(), 1.0);
    // With no new block the level is multiplied by 0.8 at each tick: 1, 0.8, 0.64.
    tick();
    EXPECT_NEAR(meter.level(), 0.8, 1e-9);
    tick();
    EXPECT_NEAR(meter.level(), 0.64, 1e-9);
    // Each quiet block lets the held level fall too.
    audio->push("mic", std::vector<float>(1024, 0.001f));
    tick();
    // The quiet block takes the held level down by 0.85 on top of the tick's 0.8, giving 0.4352.
    EXPECT_NEAR(meter.level(), 0.64 * 0.8 * 0.85, 1e-9);
    // One change for each of the four ticks, and none for a push by itself.
    EXPECT_EQ(changes, 4);

    meter.stop();
    EXPECT_EQ(meter.level(), 0.0);
    EXPECT_EQ(audio->openStreams(), 0);
    // A tick left over from before the stop must not bring the level back.
    tick();
    EXPECT_EQ(meter.level(), 0.0);
}

TEST_F(MeteringTest, RestartsOnlyForAnotherDevice) {
    MicLevel meter(audio, &queue);
    meter.start("other");
    // The same id again keeps the open stream instead of adding a second one.
    meter.start("other");
    EXPECT_EQ(audio->openStreams(), 1);
    EXPECT_EQ(audio->push("other", std::vector<float>(2048, 1.0f)), 1);

    meter.start("mic");
    EXPECT_EQ(meter.listening(), "mic");
    EXPECT_EQ(audio->openStreams(), 1);
    // Switching closed the old stream, so a block for "other" now reaches nobody.
    EXPECT_EQ(audio->push("other", std::vector<float>(2048, 1.0f)), 0);
    EXPECT_EQ(audio->push("mic", std::vector<float>(1024, 1.0f)), 1);

    // An id the server does not know meters the default input.
    meter.start("gone");
    EXPECT_TRUE(meter.metering());
    EXPECT_EQ(audio->push("mic", std::vector<float>(1024, 1.0f)), 1);
}

TEST_F(MeteringTest, ResumesWhenTheDeviceOrServerReturns) {
    MicLevel meter(audio, &queue);
    meter.start("other");
    audio->remove("other");
    queue.drain();
    // Its device gone, the meter takes the default input.
    EXPECT_EQ(audio->push("mic", std::vector<float>(1024, 1.0f)), 1);

    audio->setConnected(false);
    queue.drain();
    EXPECT_FALSE(meter.metering());
    EXPECT_EQ(meter.level(), 0.0);
    // The meter starts again by itself, without a new call to start. "other" is still gone, so it
    // comes back on the default input.
    audio->setConnected(true);
    queue.drain();
    EXPECT_TRUE(meter.metering());
    EXPECT_EQ(audio->push("mic", std::vector<float>(1024, 1.0f)), 1);
    tick();
    EXPECT_DOUBLE_EQ(meter.level(), 1.0);
}

// Refused access is no error to the caller: start returns, but opens no stream.
TEST_F(MeteringTest, RefusedAccessMetersNothing) {
    audio->setAccessRefused(true);
    MicLevel meter(audio, &queue);
    EXPECT_FALSE(meter.allowed());
    EXPECT_TRUE(MicLevel::refused(*audio));
    meter.start(std::nullopt);
    EXPECT_FALSE(meter.metering());
    EXPECT_EQ(audio->openStreams(), 0);
}

TEST(FixedMicLevelTest, KeepsItsLevel) {
    MicLevel meter(0.4);
    EXPECT_TRUE(meter.allowed());
    // Unlike a live meter, whose stop sets the level to 0, a fixed one ignores both calls.
    meter.start(std::nullopt);
    meter.stop();
    EXPECT_EQ(meter.level(), 0.4);
    EXPECT_FALSE(meter.metering());
}

}  // namespace
}  // namespace orvane
