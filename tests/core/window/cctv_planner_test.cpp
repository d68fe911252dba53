/*
 * Drives a seeded planner with hand-made tracks and a clock given by the test. update() draws a
 * new set of patches when its time has come and returns true; between plans it returns false and
 * may move the patches along with their tracks. Since every decision comes from one random stream,
 * the number and order of draws are part of the behaviour, and the tests check them exactly or by
 * ranges over many seeds.
 */
#include "core/window/cctv_planner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <set>
#include <string>
#include <vector>

using namespace orvane;
using namespace orvane::CCTV;

namespace {

// The id is fixed at 1, so the anchor of such a track reads like "subject#1".
Track track(Kind kind, std::string name, Rect rect) { return Track{kind, std::move(name), 1, rect, 0.9}; }

// The areas are 0.4, 0.0015 and 0.01, so the planner meets both large tracks, with patches inside,
// and small ones, with patches around them.
const std::vector<Track> someTracks = {
    track(Kind::subject, "subject", Rect(0.1, 0.1, 0.5, 0.8)),
    track(Kind::eye, "eye_L", Rect(0.3, 0.2, 0.05, 0.03)),
    track(Kind::hand, "hand_R", Rect(0.5, 0.6, 0.1, 0.1)),
};

}  // namespace

TEST(CCTVPlanner, FirstUpdatePlansAndDrawsInTheirFixedOrder) {
    // One large track, no text and no silhouettes: every draw of the single patch is known.
    const Track big = track(Kind::subject, "subject", Rect(0.2, 0.1, 0.4, 0.5));
    Planner planner(42);
    const Planner::Settings settings{.amount = 0, .empty = 0, .silhouettes = 0, .text = false};
    ASSERT_TRUE(planner.update(10.0, std::span(&big, 1), settings));
    ASSERT_EQ(planner.patches().size(), 1u);

    // A second generator with the same seed replays the planner's stream. Draws whose result is
    // not needed must still be taken, or all later values would shift.
    SplitMix64 r(42);
    // The time of the next plan is drawn first: the default hold of 0.45 s times 0.6 to 1.4, so
    // between 0.27 and 0.63 s ahead.
    const double nextChange = 10.0 + 0.45 * (0.6 + 0.8 * r.uniform());
    r.uniform();  // empty plan?
    r.uniform();  // track choice, taken with one track too
    // Named variables fix the order of the draws. Written as arguments of one call they could be
    // evaluated in any order.
    const double u1 = r.uniform(), u2 = r.uniform(), u3 = r.uniform(), u4 = r.uniform();
    r.uniform();  // silhouette
    // The seed takes a whole raw draw and keeps its low 32 bits.
    const auto seed = static_cast<std::uint32_t>(r.next());
    const double density = 0.3 + 0.2 * r.uniform();
    // The chance is zero at amount 0, yet the draw is still spent.
    const bool secondary = r.uniform() < 0.0;
    const double textX = 0.08 + 0.5 * r.uniform();
    const double textY = 0.12 + 0.6 * r.uniform();
    const bool covers = r.uniform() < 0.7;

    // The size is drawn before the place, and the place is scaled by the room left over: a width
    // of 0.8 leaves 0.2 to shift in, so the patch stays inside the track.
    const double w = 0.35 + 0.45 * u1, h = 0.3 + 0.45 * u2;
    Patch expected;
    expected.anchor = "subject#1";
    expected.relative = Rect(u3 * (1 - w), u4 * (1 - h), w, h);
    expected.rect =
        Rect(0.2 + expected.relative.minX() * 0.4, 0.1 + expected.relative.minY() * 0.5, w * 0.4, h * 0.5);
    expected.seed = seed;
    expected.density = density;
    expected.secondary = secondary;
    expected.textAt = Point{textX, textY};
    expected.covers = covers;
    // This compares doubles exactly, so the expected values above have to be computed with the
    // same operations in the same order as the planner's.
    EXPECT_EQ(planner.patches()[0], expected);

    // The next plan comes exactly at the drawn time.
    EXPECT_FALSE(planner.update(std::nextafter(nextChange, 0.0), std::span(&big, 1), settings));
    EXPECT_TRUE(planner.update(nextChange, std::span(&big, 1), settings));
}

TEST(CCTVPlanner, PatchCountFollowsAmountAndEmptyChance) {
    struct Case {
        double amount;
        double empty;
        std::size_t patches;
    };
    // The counts fit 1 + 7 × amount, rounded: 0.5 gives 4.5 and so 5. Amounts outside 0 to 1 are
    // clamped and NaN counts as 0. An empty chance of 1 leaves no patches at any amount.
    const Case cases[] = {{0, 0, 1}, {0.5, 0, 5}, {1, 0, 8}, {3, 0, 8}, {-1, 0, 1}, {NAN, 0, 1}, {0.5, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        Planner planner(7);
        // With a hold of 0 each update makes a new plan, so the loop tests five independent draws.
        const Planner::Settings settings{.amount = c.amount, .hold = 0, .empty = c.empty};
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(planner.update(i, someTracks, settings));
            EXPECT_EQ(planner.patches().size(), c.patches);
        }
    }
}

TEST(CCTVPlanner, NoTracksPlanNothingButScheduleTheNextPlan) {
    Planner planner(1);
    const Planner::Settings settings{.empty = 0};
    EXPECT_TRUE(planner.update(0, {}, settings));
    EXPECT_TRUE(planner.patches().empty());
    // The next plan is at least 0.6 × 0.45 s away.
    EXPECT_FALSE(planner.update(0.26, someTracks, settings));
    EXPECT_TRUE(planner.patches().empty());
    // The longest wait is 1.4 × 0.45 = 0.63 s, so by 0.64 the new plan is due whatever was drawn.
    EXPECT_TRUE(planner.update(0.64, someTracks, settings));
    EXPECT_FALSE(planner.patches().empty());
}

TEST(CCTVPlanner, SilhouettesTextAndCovering) {
    std::size_t covering = 0, total = 0;
    Planner noSilhouettes(3), allSilhouettes(3), noText(3), withText(3);
    for (int i = 0; i < 40; ++i) {
        noSilhouettes.update(i, someTracks, {.hold = 0, .empty = 0, .silhouettes = 0});
        for (const Patch& p : noSilhouettes.patches()) {
            EXPECT_EQ(p.silhouette, Silhouette::none);
            covering += p.covers;
            ++total;
        }
        allSilhouettes.update(i, someTracks, {.hold = 0, .empty = 0, .silhouettes = 1});
        for (const Patch& p : allSilhouettes.patches()) {
            EXPECT_NE(p.silhouette, Silhouette::none);
            // A patch with a silhouette must not cover, so the share of covering patches is
            // counted in the run without silhouettes.
            EXPECT_FALSE(p.covers);
        }
        noText.update(i, someTracks, {.hold = 0, .empty = 0, .text = false});
        for (const Patch& p : noText.patches()) EXPECT_TRUE(p.lines.empty());
    }
    EXPECT_NEAR(static_cast<double>(covering) / total, 0.7, 0.08);

    // The skipped text draws shift everything after them.
    Planner a(9), b(9);
    a.update(0, someTracks, {.empty = 0, .text = true});
    b.update(0, someTracks, {.empty = 0, .text = false});
    // The first patch draws its seed before its text, so both planners agree on it; the text draws
    // then move the stream on for the second patch in just one of them.
    EXPECT_EQ(a.patches()[0].seed, b.patches()[0].seed);
    EXPECT_NE(a.patches()[1].seed, b.patches()[1].seed);
}

TEST(CCTVPlanner, SmallThingsGetPatchesAroundThemLargeOnesInside) {
    const Track small = track(Kind::face, "face", Rect(0.4, 0.4, 0.1, 0.1));  // area 0.01
    const Track large = track(Kind::face, "face", Rect(0.4, 0.4, 0.2, 0.1));  // area 0.02
    for (std::uint64_t seed = 0; seed < 30; ++seed) {
        Planner planner(seed);
        // Amount 1 gives eight patches a plan, so the 30 seeds check 240 patches of each sort.
        planner.update(0, std::span(&small, 1), {.amount = 1, .empty = 0});
        for (const Patch& p : planner.patches()) {
            // Around a small track the patch has equal relative sides, 0.9 to 1.5 times the track,
            // and its centre strays up to 0.15 from the middle. Relative sizes are in units of the
            // track, hence s × 0.1 in the picture.
            const double s = p.relative.width();
            EXPECT_EQ(p.relative.height(), s);
            EXPECT_GE(s, 0.9);
            EXPECT_LE(s, 1.5);
            EXPECT_NEAR(p.relative.midX(), 0.5, 0.15 + 1e-12);
            EXPECT_NEAR(p.rect.width(), s * 0.1, 1e-12);
        }
        Planner inside(seed);
        inside.update(0, std::span(&large, 1), {.amount = 1, .empty = 0});
        for (const Patch& p : inside.patches()) {
            EXPECT_TRUE(Rect(0, 0, 1, 1).contains(p.relative));
            EXPECT_GE(p.relative.width(), 0.35);
            EXPECT_LE(p.relative.height(), 0.75);
        }
    }
}

TEST(CCTVPlanner, SameSeedSamePlansAndPatchesFollowTheirTracks) {
    Planner a(2024), b(2024);
    // The updates span 1.9 s while a plan lasts at most 0.63 s, so the planners have to agree on
    // several plans and not just on the first.
    for (int i = 0; i < 20; ++i) {
        a.update(i * 0.1, someTracks, {});
        b.update(i * 0.1, someTracks, {});
        ASSERT_EQ(a.patches(), b.patches());
    }

    std::vector<Track> tracks = {track(Kind::subject, "subject", Rect(0.1, 0.1, 0.5, 0.8))};
    Planner following(5), still(5);
    following.update(0, tracks, {.empty = 0});
    still.update(0, tracks, {.empty = 0, .follow = false});
    // This has to be a copy, because the next update moves the patch.
    const Patch before = following.patches()[0];
    tracks[0].rect = Rect(0.3, 0.1, 0.5, 0.4);
    // 0.01 s is too soon for a new plan, so update() returns false although the patch has moved
    // with its track.
    EXPECT_FALSE(following.update(0.01, tracks, {.empty = 0}));
    EXPECT_FALSE(still.update(0.01, tracks, {.empty = 0, .follow = false}));
    const Patch& moved = following.patches()[0];
    EXPECT_NEAR(moved.rect.minX(), 0.3 + before.relative.minX() * 0.5, 1e-12);
    EXPECT_NEAR(moved.rect.height(), before.relative.height() * 0.4, 1e-12);
    EXPECT_EQ(still.patches()[0].rect, before.rect);
    // A patch whose track is gone keeps its place.
    EXPECT_FALSE(following.update(0.02, {}, {.empty = 0}));
    EXPECT_EQ(following.patches()[0].rect, moved.rect);
}

TEST(CCTVPlanner, ErrorLinesUseEveryTemplate) {
    // regex_match needs the whole line to fit, so a template also bounds its numbers: the MALLOC
    // one accepts 8 to 63.
    const std::vector<std::regex> templates = {
        std::regex("MEM_ERR: 0x[0-9A-F]{4}"),
        std::regex("CRC_FAIL:0x[0-9A-F]{4}_[ABCF]"),
        std::regex("PTR_CORRUPT"),
        std::regex("[01]{8}"),
        std::regex("DATA_SEG_[ABCF]"),
        std::regex("RETRY_CNT: [1-5]"),
        std::regex("FRAME_DAT_LOST"),
        std::regex("0xDEADBEEF ERR:DATA_LOST"),
        std::regex("PAGE_FLT_ADDR: 0x0000[0-9A-F]{4}"),
        std::regex("CHECKSUM_FAIL"),
        std::regex("0x[0-9A-F]{4} DEALLOC ERR"),
        std::regex("TRACK_LOSS"),
        std::regex("PXL_DATA_FAIL"),
        std::regex("SYS_STATE: RED"),
        std::regex("MALLOC ([89]|[1-5][0-9]|6[0-3])KB REQ"),
        std::regex("CORR_SECT: [0-9A-F]{2}_[0-9A-F]{2}"),
        std::regex("MEM_CORRUPT_SEG_[1-9]"),
    };
    std::vector<int> used(templates.size(), 0);
    int stuck = 0;
    for (std::uint64_t seed = 0; seed < 400; ++seed) {
        SplitMix64 random(seed);
        const auto lines = Planner::errorLines(random);
        ASSERT_GE(lines.size(), 2u);
        ASSERT_LE(lines.size(), 5u);
        // A set drops duplicates, so a size of one means that all lines of this result are the
        // same.
        if (std::set<std::string>(lines.begin(), lines.end()).size() == 1) ++stuck;
        for (const std::string& l : lines) {
            int matches = 0;
            for (std::size_t t = 0; t < templates.size(); ++t) {
                if (std::regex_match(l, templates[t])) {
                    ++used[t];
                    ++matches;
                }
            }
            // Exactly one match shows that the line has a known form and that the templates do not
            // overlap, which would blur the usage counts.
            EXPECT_EQ(matches, 1) << l;
        }
    }
    // About 40 % of the sets repeat one line.
    EXPECT_GT(stuck, 100);
    for (std::size_t t = 0; t < templates.size(); ++t) EXPECT_GT(used[t], 0) << "template " << t;
}
