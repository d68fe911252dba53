#include "app/lab/bench/reference_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/lab/bench/bench_audio.h"
#include "app/lab/bench/clap_bench.h"
#include "tests/support/app_process.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using orvane::testing::ScratchFolder;
using Samples = ReferenceKit::Samples;

std::string bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

float peakOf(const Samples& samples) {
    float peak = 0;
    for (const float s : samples) peak = std::max(peak, std::fabs(s));
    return peak;
}

// The whole kit is made once for this binary: it renders 43 clips and speaks 6 times.
class ReferenceKitTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch_ = new ScratchFolder;
        // A kit made into an existing folder replaces its own files and leaves the rest.
        fs::create_directories(folder());
        std::ofstream(folder() / "keep.txt") << "mine";
        std::ofstream(folder() / "piano.wav") << "stale";
        made_ = new Result<std::vector<ReferenceKit::Item>, std::string>(ReferenceKit::make(folder()));
    }
    static void TearDownTestSuite() {
        delete made_;
        delete scratch_;
    }
    void SetUp() override { ASSERT_TRUE(*made_) << made_->error(); }

    static fs::path folder() { return scratch_->dir / "kit"; }
    static const std::vector<ReferenceKit::Item>& items() { return made_->value(); }

    static ScratchFolder* scratch_;
    static Result<std::vector<ReferenceKit::Item>, std::string>* made_;
};

ScratchFolder* ReferenceKitTest::scratch_ = nullptr;
Result<std::vector<ReferenceKit::Item>, std::string>* ReferenceKitTest::made_ = nullptr;

TEST_F(ReferenceKitTest, WritesEveryListedSoundAndLabelsTheScoringReads) {
    ASSERT_EQ(items().size(), 51u);
    // The scoring reads back exactly what was made.
    const auto listed = ReferenceKit::items(folder());
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_EQ(*listed, items());

    using T = SoundTag;
    struct Expected {
        std::size_t index;
        ReferenceKit::Item item;
    };
    for (const Expected& e : std::vector<Expected>{
             {0, {"piano.wav", {T::piano}, "GM 0"}},
             {29, {"sitar.wav", {T::sitar}, "GM 104"}},
             {30, {"drum-kick.wav", {T::kick}, "GM drums"}},
             {39, {"drum-kit.wav", {T::drumKit, T::kick, T::snare, T::hihat}, "GM drums"}},
             {40, {"speech-samantha.wav", {T::speech}, "espeak-ng en-us+f3"}},
             {43, {"speech-milena-ru.wav", {T::speech}, "espeak-ng ru+f2"}},
             {44, {"whisper.wav", {T::whisper}, "espeak-ng en-us+whisper"}},
             {45, {"claps.wav", {T::clap}, "made here"}},
             {48, {"silence-room.wav", {T::silence}, "made here"}},
             {49, {"mix-band.wav", {T::drumKit, T::bass, T::piano, T::music}, "mix"}},
             {50, {"mix-speech-over-piano.wav", {T::speech, T::piano}, "mix"}},
         })
        EXPECT_EQ(items()[e.index], e.item) << e.index;

    EXPECT_EQ(bytesOf(folder() / "keep.txt"), "mine");
    EXPECT_NE(bytesOf(folder() / "piano.wav"), "stale");
}

// Rendered clips end on the first whole block past 6 s, synthesised ones at 6 s; every sound is
// normalised to a peak of 0.7 except the quiet room.
TEST_F(ReferenceKitTest, ClipsHaveTheirLengthsAndLevels) {
    for (std::size_t i = 0; i < items().size(); ++i) {
        const std::string& file = items()[i].file;
        const auto sound = readMonoFile(folder() / file);
        ASSERT_TRUE(sound) << file << ": " << sound.error();
        EXPECT_EQ(sound->rate, 48000) << file;
        const bool rendered = i < 40 || file == "mix-band.wav";
        const bool synthesised = i >= 45 && i < 49;
        if (rendered)
            EXPECT_EQ(sound->samples.size(), 288256u) << file;
        else if (synthesised)
            EXPECT_EQ(sound->samples.size(), 288000u) << file;
        else
            EXPECT_GT(sound->samples.size(), 48000u * 2) << file;  // a spoken sentence or two
        const float peak = peakOf(sound->samples);
        if (file == "silence-room.wav") {
            EXPECT_GT(peak, 0.002f) << file;
            EXPECT_LE(peak, 0.0031f) << file;
        } else {
            EXPECT_NEAR(peak, 0.7f, 0.002f) << file;
        }
    }
}

TEST_F(ReferenceKitTest, SynthesisedSoundsAreTheSameOnEveryRun) {
    ScratchFolder again;
    const struct {
        const char* file;
        Samples (*make)();
    } sounds[]{{"claps.wav", &ReferenceKit::claps},
               {"snaps.wav", &ReferenceKit::snaps},
               {"whistle.wav", &ReferenceKit::whistle},
               {"silence-room.wav", &ReferenceKit::room}};
    for (const auto& s : sounds) {
        ASSERT_TRUE(ReferenceKit::write(s.make(), again.dir / s.file)) << s.file;
        const std::string made = bytesOf(folder() / s.file);
        EXPECT_EQ(made.size(), 44u + 2 * 288000) << s.file;
        EXPECT_TRUE(made == bytesOf(again.dir / s.file)) << s.file;
    }
}

// The clap bench on the kit's made sounds, at the figures the kit and the detector stand at: at
// sensitivity 0.5 it hears 3 of the 14 claps of "claps.wav" (at 0.10, 1.78 and 3.88 s) and takes
// every one of the 10 snaps for a clap (their noise runs past the detector's 10 kHz band, and
// the kit's digital silence waives the length rule); at the highest sensitivity it hears most of
// the claps. Whatever it hears lies on one of the kit's sounds.
TEST_F(ReferenceKitTest, TheClapBenchHearsTheKitsClapsAtTheirTimes) {
    // The numbers of the kit's sounds, `every` seconds apart from `first`, that were heard.
    const auto heard = [](const std::vector<double>& found, double first, double every, int count) {
        std::vector<int> numbers;
        for (const double t : found) {
            const int n = static_cast<int>(std::lround((t - first) / every));
            EXPECT_GE(n, 0) << t;
            EXPECT_LT(n, count) << t;
            EXPECT_NEAR(t, first + n * every, 0.03);
            numbers.push_back(n);
        }
        return numbers;
    };
    const std::vector<int> everySnap = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const auto claps = ClapBench::claps(folder() / "claps.wav", 0.5);
    ASSERT_TRUE(claps.has_value());
    EXPECT_EQ(heard(*claps, 0.1, 0.42, 14), (std::vector<int>{0, 4, 9}));
    const auto snaps = ClapBench::claps(folder() / "snaps.wav", 0.5);
    ASSERT_TRUE(snaps.has_value());
    EXPECT_EQ(heard(*snaps, 0.1, 0.6, 10), everySnap);

    const auto keen = ClapBench::claps(folder() / "claps.wav", 1.0);
    ASSERT_TRUE(keen.has_value());
    EXPECT_GE(heard(*keen, 0.1, 0.42, 14).size(), 10u);
    const auto keenSnaps = ClapBench::claps(folder() / "snaps.wav", 1.0);
    ASSERT_TRUE(keenSnaps.has_value());
    EXPECT_EQ(heard(*keenSnaps, 0.1, 0.6, 10), everySnap);
}

// A clap is four bursts of high-passed noise, the last ending 0.024 + 0.12 s after its start,
// then silence until the next; a snap a 2 500 Hz ring of 80 ms after one millisecond of noise.
TEST(ReferenceKitSoundsTest, ClapsAndSnapsHaveTheirShapes) {
    const Samples claps = ReferenceKit::claps();
    ASSERT_EQ(claps.size(), 288000u);
    double lagOne = 0, power = 0;
    for (int n = 0; n < 14; ++n) {
        const double at = 0.1 + n * 0.42;
        const auto start = static_cast<std::size_t>(std::floor(at * 48000));
        const auto end = static_cast<std::size_t>(std::floor((at + 0.024) * 48000)) + 5760;
        const auto next = n < 13 ? static_cast<std::size_t>(std::floor((at + 0.42) * 48000)) : claps.size();
        EXPECT_NE(claps[start], 0.0f) << "clap " << n;
        for (std::size_t i = end; i < next; ++i) ASSERT_EQ(claps[i], 0.0f) << "clap " << n << " at " << i;
        for (std::size_t i = start + 1; i < end; ++i) {
            lagOne += static_cast<double>(claps[i]) * claps[i - 1];
            power += static_cast<double>(claps[i]) * claps[i];
        }
    }
    // High-passed noise: neighbouring samples lean apart, where noise around 1–2 kHz would
    // follow each other closely.
    EXPECT_LT(lagOne / power, 0.0);

    const Samples snaps = ReferenceKit::snaps();
    ASSERT_EQ(snaps.size(), 288000u);
    for (int n = 0; n < 10; ++n) {
        const auto start = static_cast<std::size_t>(std::floor((0.1 + n * 0.6) * 48000));
        const auto next =
            n < 9 ? static_cast<std::size_t>(std::floor((0.1 + (n + 1) * 0.6) * 48000)) : snaps.size();
        for (std::size_t i = start + 3840; i < next; ++i) ASSERT_EQ(snaps[i], 0.0f) << "snap " << n;
        int crossings = 0;
        for (std::size_t i = start + 49; i < start + 3840; ++i)
            crossings += (snaps[i - 1] < 0) != (snaps[i] < 0) ? 1 : 0;
        // Two a period: 2 × 2 500 Hz × 79 ms.
        EXPECT_NEAR(crossings, 395, 2) << "snap " << n;
    }
}

// After its twelfth note the whistle stays silent instead of its fall turning negative.
TEST(ReferenceKitSoundsTest, WhistleIsSilentAfterItsLastNote) {
    const Samples whistle = ReferenceKit::whistle();
    ASSERT_EQ(whistle.size(), 288000u);
    const Samples tune(whistle.begin(), whistle.begin() + 259200);
    EXPECT_NEAR(peakOf(tune), 0.7f, 1e-6f);
    const Samples after(whistle.begin() + 259200, whistle.end());
    EXPECT_LE(peakOf(after), 1e-6f);
}

TEST(ReferenceKitSoundsTest, LevelsAndMixes) {
    struct Case {
        const char* name;
        Samples in, out;
    };
    for (const Case& c : std::vector<Case>{
             {"empty", {}, {}},
             {"silence", {0, 0, 0}, {0, 0, 0}},
             {"near silence", {0.01f, -0.005f}, {0.01f, -0.005f}},
             {"quiet", {0.35f, -0.175f, 0}, {0.7f, -0.35f, 0}},
             {"loud negative peak", {0.5f, -1.4f}, {0.25f, -0.7f}},
         })
        EXPECT_EQ(ReferenceKit::normalize(c.in), c.out) << c.name;

    // Shorter tracks count as silence past their end; the sum is normalised.
    const Samples tracks[]{{0.1f, 0.1f, 0.1f}, {0.2f}};
    const Samples mixed = ReferenceKit::mix(tracks);
    ASSERT_EQ(mixed.size(), 3u);
    EXPECT_NEAR(mixed[0], 0.7f, 1e-6f);
    EXPECT_NEAR(mixed[1], 0.7f / 3, 1e-6f);

    EXPECT_LE(peakOf(ReferenceKit::room()), 0.003f);
}

TEST(ReferenceKitSoundsTest, StrikesAreTimedFromTheirCountBelowTheEnd) {
    struct Case {
        double every, offset;
        std::vector<double> first;
        std::size_t count;
        double last;
    };
    for (const Case& c : std::vector<Case>{
             {0.25, 0, {0, 0.25}, 23, 5.5},
             {1.5, 0, {0, 1.5, 3, 4.5}, 4, 4.5},
             {1.2, 1.0, {1.0, 2.2}, 4, 4.6},
             // Added up, 0.1 drifts below 5.7 for a 58th stroke.
             {0.1, 0, {0, 0.1}, 57, 5.6},
             {0, 0, {}, 0, 0},
         }) {
        const auto notes = ReferenceKit::strikes(42, c.every, c.offset);
        ASSERT_EQ(notes.size(), c.count) << c.every;
        for (std::size_t i = 0; i < c.first.size(); ++i)
            EXPECT_DOUBLE_EQ(notes[i].time, c.first[i]) << c.every;
        if (notes.empty()) continue;
        EXPECT_NEAR(notes.back().time, c.last, 1e-9) << c.every;
        EXPECT_EQ(notes.back(), (ReferenceKit::Note{notes.back().time, 42, 0.2, 100})) << c.every;
    }
}

TEST(ReferenceKitSoundsTest, FailuresSayWhatWentWrongAndWriteNoLabels) {
    ScratchFolder scratch;
    std::ofstream(scratch.dir / "file") << "x";
    const auto into = ReferenceKit::make(scratch.dir / "file" / "kit");
    ASSERT_FALSE(into);
    EXPECT_NE(into.error().find("cannot create"), std::string::npos) << into.error();

    const auto unknown = ReferenceKit::speak("hello", "no-such-voice");
    ASSERT_FALSE(unknown);
    EXPECT_NE(unknown.error().find("no-such-voice"), std::string::npos) << unknown.error();
    // The engine still speaks after a refused voice.
    const auto spoken = ReferenceKit::speak("hello", "en-us+f3");
    ASSERT_TRUE(spoken) << spoken.error();
    EXPECT_NEAR(peakOf(*spoken), 0.7f, 1e-5f);
}

}  // namespace
}  // namespace orvane
