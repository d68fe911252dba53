/*
 * Checks the scoring of sound detection against numbers small enough to work out by hand. Onset
 * scoring pairs played times with detected ones and yields counts and latencies, from which
 * recall, median latency and jitter are derived. Pitch and trend scoring work on pairs of values,
 * and input with nothing to measure gives 1.0 for a ratio or an empty optional.
 */
#include "core/sound/sound_score.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace orvane {
namespace {

using Hits = SoundScore::Hits;

TEST(SoundScoreHits, MatchesDetectionsWithinReach) {
    struct Case {
        const char* what;
        std::vector<double> played;
        std::vector<double> found;
        Hits expected;
    };
    auto hits = [](int played, int found, int extra, std::vector<double> latencies) {
        Hits h(played);
        h.found = found;
        h.extra = extra;
        h.latencies = std::move(latencies);
        return h;
    };
    const std::vector<Case> cases = {
        {"close played onsets merge", {1.02, 1.0}, {}, hits(1, 0, 0, {})},
        {"early, extra and late", {2.0, 1.0}, {1.5, 2.03, 0.98}, hits(2, 2, 1, {-0.02, 0.03})},
        // One detection in reach of both: the first takes it, the second the next one.
        {"shared detection", {1.0, 1.06}, {1.04, 1.1}, hits(2, 2, 0, {0.04, 0.04})},
        {"shared detection, none left", {1.0, 1.06}, {1.04}, hits(2, 1, 0, {0.04})},
        {"too early and too late", {1.0}, {0.9, 1.2}, hits(1, 0, 2, {})},
        {"nothing played", {}, {0.5}, hits(0, 0, 1, {})},
        {"broken times ignored",
         {1.0, std::nan("")},
         {1.01, std::numeric_limits<double>::infinity()},
         hits(1, 1, 0, {0.01})},
    };
    for (const Case& c : cases) {
        // The 0.1 is the reach after an onset: 0.9 stays unmatched against 1.0, so the early reach
        // is shorter, and 1.0 and 1.06 stay apart, so the merge gap is shorter too.
        const Hits h = SoundScore::hits(c.played, c.found, 0.05, 0.1, 0.05);
        EXPECT_EQ(h.played, c.expected.played) << c.what;
        EXPECT_EQ(h.found, c.expected.found) << c.what;
        EXPECT_EQ(h.extra, c.expected.extra) << c.what;
        // Stops on a mismatch, because the loop below indexes both lists with the same k.
        ASSERT_EQ(h.latencies.size(), c.expected.latencies.size()) << c.what;
        for (size_t k = 0; k < h.latencies.size(); ++k)
            EXPECT_NEAR(h.latencies[k], c.expected.latencies[k], 1e-12) << c.what;
    }
}

TEST(SoundScoreHits, DerivedFigures) {
    Hits h(4);
    h.found = 3;
    EXPECT_DOUBLE_EQ(h.recall(), 0.75);
    EXPECT_EQ(Hits(0).recall(), 1.0);
    EXPECT_EQ(Hits(-2).recall(), 1.0);
    EXPECT_EQ(h.medianLatency(), std::nullopt);
    EXPECT_EQ(h.jitter(), std::nullopt);

    h.latencies = {0.03, 0.01};
    // An even count takes the upper middle value, not an average: sorted 0.01, 0.03 gives 0.03.
    EXPECT_EQ(h.medianLatency(), 0.03);
    EXPECT_EQ(h.jitter(), std::nullopt);

    h.latencies = {0.05, -0.01, 0.02, 0.0, 0.04, 0.01, 0.03, 0.06, 0.07, 0.08};
    EXPECT_EQ(h.medianLatency(), 0.04);
    EXPECT_DOUBLE_EQ(*h.jitter(), 0.08 - 0.0);  // sorted[9] - sorted[1]
}

TEST(SoundScorePitch, ErrorsInCents) {
    // Reference frequency first, called one second. A reference of zero or less is left out of
    // played; a call of 0 counts as played but not called, hence 3 and 2.
    const std::vector<std::pair<double, double>> pairs = {
        {440, 466.16}, {440, 0}, {0, 440}, {-1, 440}, {220, 440}};
    const auto p = SoundScore::pitch(pairs);
    EXPECT_EQ(p.played, 3);
    EXPECT_EQ(p.called, 2);
    ASSERT_EQ(p.cents.size(), 2u);
    EXPECT_NEAR(p.cents[0], 100, 0.1);
    EXPECT_NEAR(p.cents[1], 1200, 1e-9);
    EXPECT_DOUBLE_EQ(p.coverage(), 2.0 / 3);
    EXPECT_NEAR(*p.medianCents(), 1200, 1e-9);
    EXPECT_EQ(p.wrong(), 1);

    const SoundScore::Pitch none;
    EXPECT_EQ(none.coverage(), 1.0);
    EXPECT_EQ(none.medianCents(), std::nullopt);

    SoundScore::Pitch mixed;
    // The median is taken over magnitudes: 10, 20, 200 gives 20, where signed values would give
    // -20.
    mixed.cents = {-200, 10, -20};
    EXPECT_EQ(mixed.medianCents(), 20);
    EXPECT_EQ(mixed.wrong(), 1);
}

TEST(SoundScoreTrend, ShareOfClearAgreement) {
    EXPECT_EQ(SoundScore::trend({}), std::nullopt);
    const std::vector<std::pair<double, double>> zeros = {{0, 1}, {0, -1}};
    EXPECT_EQ(SoundScore::trend(zeros), std::nullopt);
    const std::vector<std::pair<double, double>> half = {{0.5, 0.2}, {0.5, -0.2}, {0, 1}};
    EXPECT_EQ(SoundScore::trend(half), 0.5);
    // Both signs agree, but 0.05 is too faint to count while staying in the total, so the share is
    // 1 of 2.
    const std::vector<std::pair<double, double>> faint = {{1, 0.05}, {-1, -0.06}};
    EXPECT_EQ(SoundScore::trend(faint), 0.5);
}

}  // namespace
}  // namespace orvane
