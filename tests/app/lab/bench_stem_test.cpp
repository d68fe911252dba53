/*
 * Exercises the stem bench from a synthetic drum kit written to disk, through scoring by role, to
 * the printed table. The smaller tests feed hand-made sample arrays to the onset finder and to the
 * search for the busiest span, where the expected times can be worked out exactly. A folder
 * without audio counts as a valid, empty run, while a kit that cannot be written must give an
 * error naming its folder.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/lab/bench/bench_audio.h"
#include "app/lab/bench/stem_bench.h"
#include "tests/support/app_process.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using orvane::testing::ScratchFolder;

// The kit is written as three 16-bit stems that read back as the drums signal's parts.
TEST(StemBenchTest, SyntheticKitWritesItsStemsAndScoresTwoRoles) {
    ScratchFolder scratch;
    auto kit = StemBench::synthetic(scratch.dir / "kit", 120);
    ASSERT_TRUE(kit) << kit.error();
    ASSERT_EQ(kit->size(), 3u);
    const std::vector<std::pair<std::string, InstrumentRole>> expected{
        {"kick", InstrumentRole::hit}, {"snare", InstrumentRole::hit}, {"hat", InstrumentRole::sparkle}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const StemBench::Stem& stem = (*kit)[i];
        EXPECT_EQ(stem.name, expected[i].first);
        EXPECT_EQ(stem.role, expected[i].second);
        // 20 s at 48 kHz.
        EXPECT_EQ(stem.samples.size(), 20u * 48000u);
        auto read = readMonoFile(scratch.dir / "kit" / (stem.name + ".wav"));
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(read->rate, 48000);
        ASSERT_EQ(read->samples.size(), stem.samples.size());
        double worst = 0;
        for (std::size_t k = 0; k < stem.samples.size(); ++k)
            worst = std::max(worst, std::abs(double(read->samples[k]) - stem.samples[k]));
        // One 16-bit step is about 1/32768, so the limit allows roughly two steps of rounding
        // error.
        EXPECT_LT(worst, 1.0 / 16000) << stem.name;
    }

    const auto scores = StemBench::run(*kit, 16);
    // Kick and snare share the hit role and are scored together, so three stems give two scores.
    ASSERT_EQ(scores.size(), 2u);
    EXPECT_EQ(scores[0].role, InstrumentRole::hit);
    EXPECT_EQ(scores[1].role, InstrumentRole::sparkle);
    // 16 s at 120 a minute: kicks and snares on every beat, hats on every half beat.
    EXPECT_NEAR(scores[0].played, 32, 2);
    EXPECT_NEAR(scores[1].played, 64, 2);
    // With 32 hits played, more than 24 must be found.
    EXPECT_GT(scores[0].stems.found, scores[0].played * 3 / 4);
    const std::string table = StemBench::table(scores, 16);
    EXPECT_EQ(table.substr(0, table.find('\n')), "role      path    hits");
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 4);
}

TEST(StemBenchTest, FolderWithoutAudioPrintsAnEmptyTable) {
    ScratchFolder scratch;
    const StemBench::Printed printed = StemBench::commandLine(scratch.dir.string());
    // Finding nothing to score still ends with status 0.
    EXPECT_EQ(printed.status, 0);
    EXPECT_EQ(printed.text, "stems from " + scratch.dir.string() +
                                ": \nscored: 0–30 s of the song\nrole      path    hits\n");
}

TEST(StemBenchTest, UnwritableKitFailsNamingTheFolder) {
    ScratchFolder scratch;
    // No folder can be made below a plain file, whatever the user's permissions, so the failure is
    // dependable.
    const fs::path plain = scratch.dir / "plain";
    std::ofstream(plain) << "x";
    auto kit = StemBench::synthetic(plain / "kit", 120);
    ASSERT_FALSE(kit);
    EXPECT_NE(kit.error().find((plain / "kit").string()), std::string::npos) << kit.error();
}

// Onsets go 5 ms a hop whatever the rate; 44.1 kHz hops are 220 samples.
TEST(StemBenchTest, OnsetsAreTimedFiveMillisecondsAHop) {
    for (const double rate : {48000.0, 44100.0}) {
        // 48000 × 0.005 is 240; 44100 × 0.005 is 220.5, cut to 220.
        const std::size_t hop = static_cast<std::size_t>(rate * 0.005);
        std::vector<float> samples(hop * 400, 0.0f);
        // Bursts ten hops long start at hops 100 and 300, which read as 0.5 s and 1.5 s. At 44.1
        // kHz hop 100 really lies at 22000 / 44100 = 0.499 s, so the exact match shows that hops
        // are counted, not samples.
        for (const std::size_t at : {hop * 100, hop * 300})
            for (std::size_t k = at; k < at + hop * 10; ++k) samples[k] = 0.5f;
        EXPECT_EQ(StemBench::onsets(samples, rate), (std::vector<double>{0.5, 1.5})) << rate;
    }
}

TEST(StemBenchTest, BusiestSpanPrefersTheEarlierOfEqualWindows) {
    // At 1000 samples a second a sample index is a time in milliseconds, which keeps the sizes
    // below easy to follow.
    const auto stem = [](double seconds, std::vector<int> loud) {
        StemBench::Stem s{"s", InstrumentRole::hit, std::vector<float>(std::size_t(seconds * 1000), 0.0f),
                          1000};
        for (const int second : loud)
            for (int k = 0; k < 1000; ++k) s.samples[std::size_t(second * 1000 + k)] = 0.5f;
        return s;
    };
    struct Case {
        const char* name;
        double seconds;
        std::vector<int> loud;
        double start;
    };
    // With the loud second 9, windows starting at 2 and later hold it equally, and 2 wins. With
    // the loud second 36, a window from 8 covers seconds 8 to 37, while one from 6 would stop just
    // short of it.
    for (const Case& c : std::vector<Case>{
             {"no longer than 32 s: not cut", 32, {20}, 0},
             {"the loud second in every window: earliest", 40, {9}, 2},
             {"only later windows hold it", 40, {36}, 8},
         }) {
        const std::vector<StemBench::Stem> stems{stem(c.seconds, c.loud)};
        const StemBench::Busiest b = StemBench::busiest(stems, 30);
        EXPECT_EQ(b.start, c.start) << c.name;
        // The stems keep two seconds before the chosen start: start 8 drops 6000 samples, start 2
        // drops none. Start 0 means nothing was cut and must not turn into a negative size.
        const double cut = c.start > 0 ? (c.start - 2) * 1000 : 0;
        EXPECT_EQ(b.stems.front().samples.size(), stems.front().samples.size() - std::size_t(cut)) << c.name;
    }

    // A stem ending two samples into a second has no mean there; that second is not busy.
    std::vector<StemBench::Stem> ragged{stem(40, {}), stem(35, {})};
    ragged[0].role = InstrumentRole::silent;
    // Only the two appended samples take the value 0.5. If they counted as a loud second 35, a
    // later window would win instead of 2.
    ragged[1].samples.resize(35002, 0.5f);
    EXPECT_EQ(StemBench::busiest(ragged, 30).start, 2);
}

}  // namespace
}  // namespace orvane
