#include "app/sound/video_sound.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/sound/sound_listener.h"
#include "platform/audio/audio_system_fake.h"
#include "platform/clock/clock.h"
#include "tests/app/sound/wav_fixture.h"
#include "tests/support/display_server.h"
#include "tests/support/eventually.h"

namespace orvane {
namespace {

using testing::eventually;
using testing::SoundScratchFolder;
using testing::writeFloatWav;

constexpr int kVideoRate = 48000;

AudioDevice videoSpeakerDevice() {
    AudioDevice device;
    device.name = "speakers";
    return device;
}

// Makes a small movie with the ffmpeg tool; false when it cannot.
bool makeMovie(const std::filesystem::path& file, const std::string& sound) {
    std::string command =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=15:duration=3";
    if (!sound.empty()) command += " -f lavfi -i \"" + sound + "\" -c:a aac -shortest";
    command += " -c:v mpeg4 -pix_fmt yuv420p '" + file.string() + "'";
    return std::system(command.c_str()) == 0 && std::filesystem::exists(file);
}

std::shared_ptr<FakeAudioSystem> speakers() {
    auto audio = std::make_shared<FakeAudioSystem>();
    audio->addSink(videoSpeakerDevice());
    audio->setDefaults(std::nullopt, "speakers");
    return audio;
}

// A movie whose sound is a 20 ms burst of 1 kHz every half second over silence.
std::filesystem::path clickMovie(const SoundScratchFolder& folder) {
    const auto movie = folder.path() / "clicks.mp4";
    EXPECT_TRUE(
        makeMovie(movie, "aevalsrc='if(lt(mod(t\\,0.5)\\,0.02)\\,0.9*sin(2*PI*1000*t)\\,0)':s=48000:d=3"));
    return movie;
}

// Plays the movie's sound from its start to its end and counts the onsets the listener found.
int onsetsHeard(VideoSound& sound, SoundListener& listener, const std::filesystem::path& movie) {
    const double began = mediaTime();
    if (!sound.load(movie.string())) return -1;
    // The picture's loop starts: from then on sound plays on real time, until it runs out.
    sound.seek(0);
    EXPECT_TRUE(eventually([&] { return !sound.position(); }, std::chrono::seconds(20)));
    sound.stop();
    int onsets = 0;
    for (const SoundListener::Sample& s : listener.snapshot(began).samples) onsets += s.onset ? 1 : 0;
    return onsets;
}

TEST(VideoSound, ClickTrackDrivesHitsThroughTheListener) {
    SoundScratchFolder folder("video-clicks");
    const auto movie = clickMovie(folder);
    SoundListener listener;
    auto audio = speakers();
    // Muted: nothing reaches the server, the listener hears it all the same.
    VideoSound sound(listener, false, audio, systemClock());
    const int onsets = onsetsHeard(sound, listener, movie);
    EXPECT_EQ(audio->openStreams(), 0);
    // Clicks at 0, 0.5, …, 2.5 s.
    EXPECT_GE(onsets, 5);
    EXPECT_LE(onsets, 8);
}

TEST(VideoSound, AloudTheServerPullsWhatTheListenerHears) {
    testing::PulseServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    std::shared_ptr<AudioSystem> audio = AudioSystem::connectPulse();
    ASSERT_TRUE(audio->connected());
    SoundScratchFolder folder("video-aloud");
    const auto movie = clickMovie(folder);
    SoundListener listener;
    VideoSound sound(listener, true, audio, systemClock());
    // The server may take a while to start asking; the sound then starts late, not cut.
    const int onsets = onsetsHeard(sound, listener, movie);
    EXPECT_GE(onsets, 5);
    EXPECT_LE(onsets, 8);
}

TEST(VideoSound, MovieWithoutSoundIsSilent) {
    SoundScratchFolder folder("video-silent");
    const auto movie = folder.path() / "quiet.mp4";
    ASSERT_TRUE(makeMovie(movie, ""));
    SoundListener listener;
    auto audio = speakers();
    VideoSound sound(listener, true, audio, systemClock());
    EXPECT_FALSE(sound.load(movie.string()));
    EXPECT_FALSE(sound.sampleRate());
    EXPECT_EQ(audio->openStreams(), 0);
}

TEST(VideoSound, RendersFromThePlayPosition) {
    SoundScratchFolder folder("video-render");
    // 1.5 s whose left channel counts the frame and right channel is its negative.
    const std::size_t frames = kVideoRate * 3 / 2;
    std::vector<float> samples(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        samples[2 * i] = static_cast<float>(i) / frames;
        samples[2 * i + 1] = -static_cast<float>(i) / frames;
    }
    const auto file = folder.path() / "ramp.wav";
    writeFloatWav(file, samples, 2, kVideoRate);

    SoundListener listener;
    auto audio = speakers();
    VideoSound sound(listener, true, audio, systemClock());
    ASSERT_TRUE(sound.load(file.string()));
    EXPECT_EQ(sound.sampleRate(), 48000.0);
    ASSERT_EQ(audio->openStreams(), 1);
    ASSERT_TRUE(eventually([&] { return sound.decoded(); }));

    const auto pullFrom = [&](std::size_t from, std::size_t count) {
        const std::size_t before = audio->played("speakers").size();
        audio->pull("speakers", count);
        const std::vector<float> all = audio->played("speakers");
        return std::vector<float>(all.begin() + static_cast<std::ptrdiff_t>(before + from * 2), all.end());
    };
    // Before the first seek: silence and no position.
    EXPECT_EQ(pullFrom(0, 100), std::vector<float>(200, 0.0f));
    EXPECT_FALSE(sound.position());

    // Across the one-second piece boundary, every frame in place.
    sound.seek(47990);
    const std::vector<float> across = pullFrom(0, 20);
    for (std::size_t i = 0; i < 20; ++i) {
        EXPECT_FLOAT_EQ(across[2 * i], samples[2 * (47990 + i)]);
        EXPECT_FLOAT_EQ(across[2 * i + 1], samples[2 * (47990 + i) + 1]);
    }
    EXPECT_EQ(sound.position(), 48010);

    // Running off the end: the rest silent, then silent until the next seek.
    sound.seek(static_cast<std::int64_t>(frames) - 10);
    const std::vector<float> tail = pullFrom(0, 30);
    EXPECT_FLOAT_EQ(tail[2 * 9], samples[2 * (frames - 1)]);
    EXPECT_EQ(tail[2 * 10], 0.0f);
    EXPECT_FALSE(sound.position());

    // The listener was fed what was rendered, muted or not.
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(listener.lock());
        return listener.lastFed().has_value();
    }));

    // Stopped for good: the stream closes and a seek does nothing.
    sound.stop();
    sound.seek(0);
    EXPECT_FALSE(sound.position());
    EXPECT_EQ(audio->openStreams(), 0);
}

// The room hears the playing sound or not as the user switches, without a restart: muting
// closes the stream while the listener goes on hearing; unmuting opens it again and plays on
// from where the clock got to, not from the start.
TEST(VideoSound, MutingAndUnmutingActOnThePlayingSound) {
    SoundScratchFolder folder("video-mute");
    // Ten seconds of a constant level, so any frame played aloud is not silence.
    std::vector<float> samples(static_cast<std::size_t>(kVideoRate) * 10 * 2, 0.5f);
    const auto file = folder.path() / "level.wav";
    writeFloatWav(file, samples, 2, kVideoRate);

    SoundListener listener;
    auto audio = speakers();
    VideoSound sound(listener, true, audio, systemClock());
    ASSERT_TRUE(sound.load(file.string()));
    ASSERT_TRUE(eventually([&] { return sound.decoded(); }));
    sound.seek(0);
    ASSERT_EQ(audio->openStreams(), 1);
    audio->pull("speakers", 100);
    EXPECT_EQ(audio->played("speakers").back(), 0.5f);

    sound.setAudible(false);
    EXPECT_FALSE(sound.audible());
    EXPECT_EQ(audio->openStreams(), 0);
    // Played on the media clock: the position moves on and the listener is fed.
    const std::int64_t mutedAt = sound.position().value_or(-1);
    ASSERT_TRUE(eventually([&] { return sound.position().value_or(0) > mutedAt + kVideoRate / 10; }));
    const double fed = [&] {
        std::lock_guard lock(listener.lock());
        return listener.lastFed().value_or(0);
    }();
    EXPECT_TRUE(eventually([&] {
        std::lock_guard lock(listener.lock());
        return listener.lastFed().value_or(0) > fed;
    }));

    sound.setAudible(true);
    ASSERT_EQ(audio->openStreams(), 1);
    const std::int64_t resumedAt = sound.position().value_or(-1);
    EXPECT_GT(resumedAt, mutedAt);
    audio->pull("speakers", 100);
    EXPECT_EQ(audio->played("speakers").back(), 0.5f);
    // The server now sets the pace: the clock no longer moves the position.
    const std::int64_t pulled = sound.position().value_or(-1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(sound.position(), pulled);
    EXPECT_EQ(pulled, resumedAt + 100);

    // Switching to what it already is changes nothing; once stopped, nothing reopens.
    sound.setAudible(true);
    EXPECT_EQ(audio->openStreams(), 1);
    sound.stop();
    sound.setAudible(false);
    sound.setAudible(true);
    EXPECT_EQ(audio->openStreams(), 0);
}

// The video thread stops the sound while the user mutes and unmutes it: the clock thread that
// muting starts and unmuting ends is never joined twice or left running, and afterwards
// nothing plays. (Run under the thread sanitizer, this also shows the two never race.)
TEST(VideoSound, StopWhileMutingAndUnmutingLeavesNothingRunning) {
    SoundScratchFolder folder("video-stop-race");
    std::vector<float> samples(static_cast<std::size_t>(kVideoRate) * 2, 0.5f);
    const auto file = folder.path() / "level.wav";
    writeFloatWav(file, samples, 2, kVideoRate);
    SoundListener listener;
    for (int round = 0; round < 20; ++round) {
        auto audio = speakers();
        VideoSound sound(listener, round % 2 == 0, audio, systemClock());
        ASSERT_TRUE(sound.load(file.string()));
        sound.seek(0);
        std::atomic<bool> toggling = true;
        std::thread user([&] {
            for (bool audible = round % 2 != 0; toggling; audible = !audible) sound.setAudible(audible);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 5));
        sound.stop();
        toggling = false;
        user.join();
        EXPECT_EQ(audio->openStreams(), 0) << "round " << round;
        EXPECT_FALSE(sound.position()) << "round " << round;
    }
}

}  // namespace
}  // namespace orvane
