/*
 * Drives a SoundListener with made-up samples and a fake clock, and checks its downmix, hop
 * timing, history, classification and recordings. feed and snapshot are called without the lock,
 * while analyze, catchUp, lastFed, analyzer and reactor are used with listener.lock() held by the
 * test. Samples pass through analyze in hops of 512, each leaving one entry in the history that
 * snapshot returns. Recordings are read back with a strict WAV reader defined here, so a wrong
 * header fails a test as surely as wrong samples.
 */
#include "app/sound/sound_listener.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

#include "app/sound/yamnet_classifier.h"
#include "core/sound/audio_set_names.h"
#include "platform/clock/fake_clock.h"
#include "tests/app/sound/tiny_yamnet.h"
#include "tests/support/eventually.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

constexpr double hop48 = 512.0 / 48000.0;

// Stands in as the model loader, so tests that are not about classes need no model file.
std::shared_ptr<YAMNet> noModel() { return nullptr; }

// A 440 Hz sine at 48 kHz, loud enough to open the gate.
std::vector<float> tone(std::size_t count) {
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = 0.3f * static_cast<float>(std::sin(2 * M_PI * 440 * static_cast<double>(i) / 48000));
    return out;
}

// The default `since` lies before every time used on the fake clocks here, so it asks for the
// whole history.
std::vector<SoundListener::Sample> history(SoundListener& listener, double since = -1e9) {
    return listener.snapshot(since).samples;
}

// A mono float WAV file as read back byte by byte; `valid` only when every size agrees.
struct Wav {
    bool valid = false;
    std::uint32_t rate = 0;
    std::vector<float> samples;
};

// Builds a little-endian number from its highest byte down: the bytes 80 BB 00 00 give 0xBB80, or
// 48000. The cast to unsigned char keeps bytes of 0x80 and above from being sign-extended over the
// higher bits.
std::uint32_t le(const std::string& d, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(d[at + i]);
    return v;
}

// Walks the chunks up to data and returns early, with `valid` still false, when a check fails. A
// file that cannot be opened reads as an empty string and fails the first length check.
Wav readListenerWav(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Wav wav;
    // The RIFF size leaves out its own four bytes and the tag before it, hence the 8; compare
    // gives 0 on a match.
    if (d.size() < 12 || d.compare(0, 4, "RIFF") || d.compare(8, 4, "WAVE") || le(d, 4, 4) != d.size() - 8)
        return wav;
    bool floatMono = false;
    std::optional<std::uint32_t> factFrames;
    for (std::size_t at = 12; at + 8 <= d.size();) {
        const std::string tag = d.substr(at, 4);
        const std::uint32_t size = le(d, at + 4, 4);
        if (at + 8 + size > d.size()) return wav;
        if (tag == "fmt ") {
            // Format 3 is IEEE float. One channel of 32 bits makes frames of 4 bytes, so at 48000
            // Hz the byte rate must be 192000.
            floatMono = le(d, at + 8, 2) == 3 && le(d, at + 10, 2) == 1 && le(d, at + 22, 2) == 32 &&
                        le(d, at + 20, 2) == 4 && le(d, at + 16, 4) == 4 * le(d, at + 12, 4);
            wav.rate = le(d, at + 12, 4);
        } else if (tag == "fact") {
            factFrames = le(d, at + 8, 4);
        } else if (tag == "data") {
            // fmt and fact must both come before data: an unset factFrames is unequal to every
            // number, so a missing fact chunk is refused here too.
            if (!floatMono || factFrames != size / 4 || size % 4) return wav;
            wav.samples.resize(size / 4);
            std::memcpy(wav.samples.data(), d.data() + at + 8, size);
            wav.valid = true;
            return wav;
        }
        // Chunks are padded to an even length and the size does not count the pad byte: a size of
        // 5 moves on by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return wav;
}

TEST(SoundListener, DownmixesEveryLayoutToTheMeanOfItsChannels) {
    tiny_onnx::ScratchFolder folder;
    FakeClock clock(10);
    SoundListener listener(clock, noModel);
    listener.startRecording(folder.path() / "in.wav");

    const std::vector<float> stereo{1, 3, 2, 4, 0, 0, 9};  // the lone 9 is no whole frame
    listener.feed(stereo, 2, 48000);
    const std::vector<float> left{1, 2, 0}, right{3, 4, 0}, centre{5, -3, 3};
    const std::vector<const float*> three{left.data(), right.data(), centre.data()};
    listener.feed(three, 3, 48000);
    // Nothing usable: no frames, no channels, no rate.
    listener.feed(std::vector<float>{1}, 2, 48000);
    listener.feed(stereo, 0, 48000);
    listener.feed(stereo, 2, 0);
    listener.feed(std::span<const float* const>(three), 0, 48000);
    listener.feed(std::span<const float* const>{}, 3, 48000);

    EXPECT_EQ(listener.stopRecording(), folder.path() / "in.wav");
    const Wav wav = readListenerWav(folder.path() / "in.wav");
    ASSERT_TRUE(wav.valid);
    EXPECT_EQ(wav.rate, 48000u);
    // The interleaved frames (1, 3), (2, 4) and (0, 0) give 2, 3 and 0. The separate channels give
    // (1 + 3 + 5) / 3 = 3, (2 + 4 - 3) / 3 = 1 and (0 + 0 + 3) / 3 = 1. The five unusable calls
    // add nothing.
    EXPECT_EQ(wav.samples, (std::vector<float>{2, 3, 0, 3, 1, 1}));
}

TEST(SoundListener, IgnoredChunksLeaveNothingFed) {
    FakeClock clock(10);
    SoundListener listener(clock, noModel);
    listener.feed(std::vector<float>{}, 2, 48000);
    listener.feed(std::vector<float>{0.5f, 0.5f}, 2, -48000);
    std::lock_guard guard(listener.lock());
    EXPECT_FALSE(listener.lastFed());
}

TEST(SoundListener, CarriesAPartialHopToTheNextChunk) {
    FakeClock clock(10);
    SoundListener listener(clock, noModel);
    {
        std::lock_guard guard(listener.lock());
        listener.analyze(std::vector<float>(1000, 0.1f), 48000, 10);
        // 1000 samples make one hop of 512 and leave 488; the 24 fed below complete the second
        // hop.
        EXPECT_EQ(listener.analyzer().waiting(), 488);
    }
    EXPECT_EQ(history(listener).size(), 1u);
    {
        std::lock_guard guard(listener.lock());
        listener.analyze(std::vector<float>(24, 0.1f), 48000, 10);
        EXPECT_EQ(listener.analyzer().waiting(), 0);
    }
    EXPECT_EQ(history(listener).size(), 2u);
}

TEST(SoundListener, HopsOfOneChunkEndOneHopApartAtTheChunksEnd) {
    FakeClock clock(5);
    SoundListener listener(clock, noModel);
    {
        std::lock_guard guard(listener.lock());
        // The last argument is the time at which the chunk ends, so earlier hops are counted back
        // from it: the three end near 4.9787, 4.9893 and 5 s.
        listener.analyze(std::vector<float>(3 * 512, 0.2f), 48000, 5);
        EXPECT_EQ(listener.lastFed(), 5);
    }
    const auto samples = history(listener);
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_DOUBLE_EQ(samples[0].time, 5 - 2 * hop48);
    EXPECT_DOUBLE_EQ(samples[1].time, 5 - hop48);
    EXPECT_DOUBLE_EQ(samples[2].time, 5);
}

TEST(SoundListener, CatchesUpWithAtMostTwoSecondsOfSilence) {
    struct Case {
        double gap;
        std::size_t blocks;
        double lastFed;  // after the catch-up, from the chunk's end
    };
    // A gap of 0.25 s adds nothing. One second holds 93.75 hops, so 93 whole blocks are added and
    // lastFed stops at the end of the last. Ten seconds are capped at two, 187.5 hops or 187
    // blocks, yet lastFed moves on the full 10 s, so the skipped time is not made up later.
    for (const Case& c : {Case{0.25, 0, 0}, Case{1, 93, 93 * hop48}, Case{10, 187, 10}}) {
        FakeClock clock(100);
        SoundListener listener(clock, noModel);
        {
            std::lock_guard guard(listener.lock());
            listener.analyze(std::vector<float>(512, 0.3f), 48000, 100);
            listener.catchUp(100 + c.gap);
            EXPECT_NEAR(*listener.lastFed(), 100 + c.lastFed, 1e-9) << "gap " << c.gap;
            clock.setMediaTime(*listener.lastFed());
        }
        const auto samples = history(listener);
        ASSERT_EQ(samples.size(), 1 + c.blocks) << "gap " << c.gap;
        for (std::size_t i = 1; i < samples.size(); ++i) {
            // The silent blocks follow straight on from the chunk, even when the gap is longer
            // than what they fill.
            EXPECT_NEAR(samples[i].time, 100 + hop48 * static_cast<double>(i), 1e-9);
            EXPECT_FALSE(samples[i].onset || samples[i].bassHit || samples[i].voiceHit || samples[i].highHit);
        }
    }
}

TEST(SoundListener, ResetForgetsTheReadingButKeepsTheSettings) {
    FakeClock clock(20);
    SoundListener listener(clock, noModel);
    {
        std::lock_guard guard(listener.lock());
        listener.reactor().settings.gate = 17;
        listener.analyze(std::vector<float>(2048, 0.5f), 48000, 20);
    }
    listener.reset();
    // The clock is now 480 s past the old chunk, so a remembered feed time would bring in silent
    // blocks.
    clock.setMediaTime(500);
    const auto snap = listener.snapshot(-1);
    EXPECT_TRUE(snap.samples.empty()) << "no catch-up before the first chunk";
    std::lock_guard guard(listener.lock());
    EXPECT_FALSE(listener.lastFed());
    EXPECT_EQ(listener.reactor().settings.gate, 17);
    // A newly built reactor with the same settings shows what an empty reading looks like.
    EXPECT_EQ(listener.reactor().state(), SoundReactor(listener.reactor().settings).state());
    listener.catchUp(1000);
    EXPECT_FALSE(listener.lastFed());
}

TEST(SoundListener, HistoryKeepsTheNewest1125HopsOldestFirst) {
    FakeClock clock(50);
    SoundListener listener(clock, noModel);
    // One hop more than the history holds; 1125 hops of 512 samples are 12 s at 48 kHz.
    const std::size_t n = SoundListener::historyLength + 1;
    {
        std::lock_guard guard(listener.lock());
        // Two chunks, so the ring wraps across a call.
        listener.analyze(tone(512 * 1000), 48000, 50 - 126 * hop48);
        // The first chunk ends 126 hops before 50 and this one fills just those 126, so the times
        // run on without a gap.
        listener.analyze(tone(512 * 126), 48000, 50);
    }
    const auto samples = history(listener);
    ASSERT_EQ(samples.size(), SoundListener::historyLength);
    // The first of the 1 126 hops is gone; the second opens the list.
    EXPECT_NEAR(samples.front().time, 50 - static_cast<double>(n - 2) * hop48, 1e-9);
    EXPECT_DOUBLE_EQ(samples.back().time, 50);
    EXPECT_TRUE(std::is_sorted(samples.begin(), samples.end(),
                               [](const auto& a, const auto& b) { return a.time < b.time; }));

    const auto since = listener.snapshot(50 - 9.5 * hop48).samples;
    // The limit falls halfway between two hops: those ending 0 to 9 hops before 50 are newer than
    // it, which makes ten.
    ASSERT_EQ(since.size(), 10u);
    EXPECT_NEAR(since.front().time, 50 - 9 * hop48, 1e-9);

    const auto later = listener.snapshot(51);
    EXPECT_TRUE(later.samples.empty());
    EXPECT_EQ(later.bands.size(), static_cast<std::size_t>(kSpectrumBandCount));
    EXPECT_GT(later.state.decibels, -60) << "the reading comes even without samples";
}

class SoundListenerClasses : public ::testing::Test {
protected:
    // Both files must exist before load, with the names at the path that classesFile derives from
    // the model's. The result of load is passed on as it is, so the caller checks it for null.
    std::shared_ptr<YAMNet> install() {
        const fs::path model = folder.path() / "YAMNet.onnx";
        tiny_onnx::write(model, tiny_yamnet::bandMeanModel());
        tiny_yamnet::writeNames(YAMNet::classesFile(model), tiny_yamnet::classNames(YAMNet::classCount));
        return YAMNet::load(model);
    }

    tiny_onnx::ScratchFolder folder;
};

TEST_F(SoundListenerClasses, EveryChoiceFallsBackToTheInstrumentClassifierWithoutAModel) {
    FakeClock clock;
    int loads = 0;
    SoundListener listener(clock, [&loads] {
        ++loads;
        return std::shared_ptr<YAMNet>();
    });
    using C = SoundListener::Classifier;
    for (C choice : {C::both, C::yamnet, C::macos}) EXPECT_EQ(listener.use(choice), C::macos);
    // Each choice runs the loader again, C::macos included, so a null result is not remembered.
    EXPECT_EQ(loads, 3);
}

TEST_F(SoundListenerClasses, YAMNetServesEveryChoiceAndReportsTheTopFiveSorted) {
    const auto yamnet = install();
    ASSERT_TRUE(yamnet);
    FakeClock clock(30);
    SoundListener listener(clock, [&] { return yamnet; });
    using C = SoundListener::Classifier;
    for (C choice : {C::macos, C::both, C::yamnet}) EXPECT_EQ(listener.use(choice), C::yamnet);

    const auto sound = tiny_yamnet::risingNoise(YAMNet::patchSamples);
    {
        std::lock_guard guard(listener.lock());
        // At 16 kHz this sound is one patch long; the same sound is fed again once classifying is
        // on, so only the switch differs.
        listener.analyze(sound, 16000, 30);
    }
    EXPECT_TRUE(listener.snapshot(0).classes.empty()) << "nothing is classified while off";

    listener.setClassifies(true);
    {
        std::lock_guard guard(listener.lock());
        listener.analyze(sound, 16000, 31);
    }
    // Classes can arrive after analyze has returned, so the test polls for them.
    ASSERT_TRUE(testing::eventually([&] { return !listener.snapshot(0).classes.empty(); }));

    // The expected labels come from running the model directly on the same patch, with confidences
    // cut at 0.05.
    const auto all = AudioSetNames::confidences(yamnet->names(), *yamnet->scores(yamnet->patch(sound)), 0.05);
    ASSERT_GT(all.size(), 5u) << "the fixture must give more than five labels";
    std::vector<SoundListener::Label> expected;
    for (const auto& [name, confidence] : all) expected.push_back({name, confidence});
    // Stable, because the lists are compared in order and labels of equal confidence must keep the
    // order confidences gave them.
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& a, const auto& b) { return a.confidence > b.confidence; });
    expected.resize(5);
    EXPECT_EQ(listener.snapshot(0).classes, expected);

    listener.setClassifies(false);
    EXPECT_TRUE(listener.snapshot(0).classes.empty());
}

TEST(SoundListenerRecording, WritesOneValidFileAndAnotherBesideItWhenTheRateChanges) {
    tiny_onnx::ScratchFolder folder;
    FakeClock clock(1);
    SoundListener listener(clock, noModel);
    const fs::path file = folder.path() / "claps.wav";
    const fs::path second = folder.path() / "claps-2.wav";
    const fs::path third = folder.path() / "claps-3.wav";
    // A stale file from an earlier run is not replaced either.
    tiny_onnx::write(second, "earlier");

    EXPECT_FALSE(listener.stopRecording()) << "nothing was recording";
    listener.startRecording(file);
    // Takes the lock anew for each chunk, so that startRecording and stopRecording can be called
    // in between without it held.
    auto chunk = [&](std::vector<float> samples, double rate) {
        std::lock_guard guard(listener.lock());
        listener.analyze(samples, rate, clock.mediaTime());
    };
    chunk({0.25f, -0.5f}, 48000);
    chunk({1, 0}, 48000);
    chunk({0.75f}, 44100);
    chunk({-1}, 44100);
    // The change to 44100 Hz needs a new file, as a WAV header holds one rate. claps-2.wav is
    // taken, so claps-3.wav is used, and the path returned is that of the last file, not the one
    // asked for.
    EXPECT_EQ(listener.stopRecording(), third);
    chunk({0.5f}, 44100);  // after the stop: written nowhere

    const Wav first = readListenerWav(file);
    ASSERT_TRUE(first.valid);
    EXPECT_EQ(first.rate, 48000u);
    EXPECT_EQ(first.samples, (std::vector<float>{0.25f, -0.5f, 1, 0}));
    // An independent reader takes the file too.
    const auto decoded = YAMNet::read(file, 48000);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, first.samples);
    const Wav last = readListenerWav(third);
    ASSERT_TRUE(last.valid);
    EXPECT_EQ(last.rate, 44100u);
    EXPECT_EQ(last.samples, (std::vector<float>{0.75f, -1}));
    std::ifstream stale(second);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stale), {}), "earlier");

    // A new recording at the same file starts it afresh.
    listener.startRecording(file);
    chunk({0.125f}, 44100);
    EXPECT_EQ(listener.stopRecording(), file);
    // The file asked for is overwritten, unlike the one that stood in the way of a numbered name
    // above.
    EXPECT_EQ(readListenerWav(file).samples, (std::vector<float>{0.125f}));
    EXPECT_EQ(readListenerWav(file).rate, 44100u);
}

TEST(SoundListenerRecording, AFileThatCannotBeMadeDropsTheChunkAndTheNextTriesAgain) {
    tiny_onnx::ScratchFolder folder;
    FakeClock clock(1);
    SoundListener listener(clock, noModel);
    auto chunk = [&](std::vector<float> samples, double rate) {
        std::lock_guard guard(listener.lock());
        listener.analyze(samples, rate, 1);
    };
    listener.startRecording(folder.path() / "missing" / "claps.wav");
    chunk({0.5f}, 48000);
    // No file was ever made, so there is no path to return.
    EXPECT_FALSE(listener.stopRecording());

    // No WAV header can hold a rate of 4 GHz, so those chunks find no file to go to.
    const fs::path file = folder.path() / "claps.wav";
    listener.startRecording(file);
    // The rate itself would fit in 32 bits, but the byte rate is four times as large, 16e9, and
    // the field ends at 4294967295.
    chunk({0.5f}, 4e9);
    chunk({0.25f}, 48000);
    chunk({0.5f}, 4e9);
    chunk({0.75f}, 44100);
    // The first dropped chunk uses up no name, so 48000 Hz still gets claps.wav. The second comes
    // between two good rates, and 44100 Hz then takes the next number.
    EXPECT_EQ(listener.stopRecording(), folder.path() / "claps-2.wav");
    EXPECT_EQ(readListenerWav(file).samples, (std::vector<float>{0.25f}));
    EXPECT_EQ(readListenerWav(folder.path() / "claps-2.wav").samples, (std::vector<float>{0.75f}));
}

}  // namespace
}  // namespace orvane
