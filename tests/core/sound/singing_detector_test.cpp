/*
 * Feeds a SingingDetector one pitch per block, with 0 for no pitch, and checks two shares of its
 * recent history: how much of the time was voiced, and how much of the voiced time kept a steady
 * pitch. The last test compares the detector's held share with a slower recomputation from its
 * stored entries.
 */
#include "core/sound/singing_detector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

using namespace orvane;

TEST(SingingDetector, HeldNoteCountsFromItsThirdBlock) {
    SingingDetector d;
    std::vector<double> held;
    for (int k = 0; k < 10; ++k) {
        d.feed(220, 0.1);
        EXPECT_DOUBLE_EQ(d.voiced(), 1);
        held.push_back(d.held());
    }
    EXPECT_EQ(held[0], 0);
    EXPECT_EQ(held[1], 0);
    // The third block is the first to lie 0.2 s after the start of the note; the second, at 0.1 s,
    // is too early. One held block of three gives 1/3, and eight of ten give 0.8.
    EXPECT_NEAR(held[2], 1.0 / 3, 1e-12);
    EXPECT_NEAR(held[9], 0.8, 1e-12);

    // One second of silence empties the history of the note.
    for (int k = 0; k < 10; ++k) d.feed(0, 0.1);
    EXPECT_EQ(d.voiced(), 0);
    EXPECT_EQ(d.held(), 0);
}

TEST(SingingDetector, SpeechLikePitchIsNotHeld) {
    SingingDetector alternating;
    // Every other block is a gap that ends the run, so no run grows old enough to be held although
    // half of the time is voiced.
    for (int k = 0; k < 20; ++k) alternating.feed(k % 2 ? 0 : 220, 0.1);
    EXPECT_EQ(alternating.held(), 0);
    EXPECT_NEAR(alternating.voiced(), 0.5, 1e-9);

    // 220 → 260 Hz over 0.2 s moves more than 50 cents within any 0.15 s.
    SingingDetector glide;
    for (int k = 0; k <= 20; ++k) glide.feed(220 + 2.0 * k, 0.01);
    EXPECT_EQ(glide.held(), 0);
    EXPECT_GT(glide.voiced(), 0.99);

    SingingDetector quiet;
    for (int k = 0; k < 30; ++k) quiet.feed(0, 0.1);
    EXPECT_EQ(quiet.voiced(), 0);
    EXPECT_EQ(quiet.held(), 0);
}

namespace {

// The held rule written out entry by entry, as a reference for the linear walk.
double referenceHeld(const std::vector<SingingDetector::Entry>& entries, const SingingDetector::Settings& s) {
    double voiced = 0, held = 0;
    // Index of the first entry in the current unbroken voiced run; each unvoiced entry moves it to
    // the one after.
    size_t runStart = 0;
    for (size_t k = 0; k < entries.size(); ++k) {
        const auto& e = entries[k];
        if (!(e.pitch > 0)) {
            runStart = k + 1;
            continue;
        }
        voiced += e.seconds;
        // A run that is still too young adds to the voiced time but not to the held time.
        if (e.time - entries[runStart].time < s.heldSeconds) continue;
        bool steady = true;
        // Each entry is measured against the pitches of its own last heldSeconds, not against the
        // start of the run, so a slow drift can stay held. At 50 cents, 220 Hz tolerates about
        // 226.4 Hz.
        for (size_t j = runStart; j <= k; ++j)
            if (entries[j].time >= e.time - s.heldSeconds &&
                std::abs(1200 * std::log2(entries[j].pitch / e.pitch)) > s.heldCents)
                steady = false;
        if (steady) held += e.seconds;
    }
    return voiced > 0 ? held / voiced : 0;
}

}  // namespace

TEST(SingingDetector, MatchesTheEntryByEntryRule) {
    SingingDetector d;
    std::uint32_t seed = 7;
    double pitch = 220, most = 0;
    for (int k = 0; k < 600; ++k) {
        seed = seed * 1664525u + 1013904223u;
        // The top byte picks the event: of 256 values, 4 give a gap, 6 a new note and 30 a drift,
        // and the rest repeat the pitch, which leaves stretches long enough to be held.
        const unsigned r = seed >> 24;
        if (r < 4)
            pitch = 0;  // a gap
        else if (r < 10 || pitch == 0)
            pitch = 150 + (seed >> 16) % 300;  // a new note
        else if (r < 40)
            pitch *= 1.0 + ((seed >> 8) % 100) / 2000.0;  // drifting by up to 85 cents
        // 600 blocks of 0.0107 s make about 6.4 s, far more than the one second of history, so old
        // entries also leave during the comparison.
        d.feed(pitch, 0.0107);
        ASSERT_NEAR(d.held(), referenceHeld(d.pitches(), d.settings), 1e-12) << k;
        most = std::max(most, d.held());
    }
    EXPECT_GT(most, 0.3);  // the sequence does hold notes
}
