/*
 * Feeds a ClapDetector synthetic blocks, each a loudness in dB with an eight-bin spectrum and a
 * flatness, and checks which bursts it counts. The detector builds up a picture of the room from
 * the blocks before a burst, so the order of the calls matters: quiet blocks come first, then the
 * onset, then the fading tail. Rig wraps these steps, and each scenario takes a new one so that no
 * history leaks between them.
 */
#include "core/sound/clap_detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace orvane {
namespace {

// Eight bins: two below 300 Hz, one between 300 and 700 Hz, four clap bins
// (700 Hz ... 10 kHz) and one above.
const std::vector<double> kCentres = {100, 200, 400, 800, 1600, 3200, 6400, 12800};
// Seconds per block; expected times such as 4 * kBlock count in these steps.
constexpr double kBlock = 0.01;
constexpr double kRoom = -60;

// The 400 Hz and 12800 Hz bins stay at room level whatever is passed, so the two arguments alone
// decide the shape.
std::vector<double> spectrum(double low, double high) {
    return {low, low, kRoom, high, high, high, high, kRoom};
}

struct Rig {
    ClapDetector detector;

    // Three is the least that works here: after two quiet blocks the same burst is not counted.
    void quiet(int blocks = 3) {
        for (int i = 0; i < blocks; ++i) block(kRoom, spectrum(kRoom, kRoom));
    }
    void block(double db, const std::vector<double>& bins, double flatness = 0.3) {
        detector.feed(db, bins, kCentres, flatness, kBlock);
    }
    // An onset block at `peak` dB shaped like a clap, then levels falling as given.
    void burst(double peak, std::initializer_list<double> after, double flatness = 0.3) {
        // The clap bins jump by 30 dB, from −60 to −30, while the bins below 300 Hz do not move.
        block(peak, spectrum(kRoom, kRoom + 30), flatness);
        // The clap bins stay 10 dB over each tail level, so −45 gives bins at −35.
        for (double db : after) block(db, spectrum(kRoom, db + 10), flatness);
    }
};

TEST(ClapDetector, SensitivityScalesEveryThreshold) {
    EXPECT_EQ(ClapDetector::Settings(0.5), ClapDetector::Settings());
    // Values outside 0…1 are clamped to the nearer end, but NaN lands on 1.0, the most sensitive
    // end, and not on the default 0.5.
    EXPECT_EQ(ClapDetector::Settings(-3), ClapDetector::Settings(0.0));
    EXPECT_EQ(ClapDetector::Settings(7), ClapDetector::Settings(1.0));
    EXPECT_EQ(ClapDetector::Settings(std::numeric_limits<double>::quiet_NaN()), ClapDetector::Settings(1.0));

    // More sensitivity means lower demands: attack falls from 19 to 9 and loud from 55 to 45
    // between the two ends.
    const ClapDetector::Settings high(1.0);
    EXPECT_DOUBLE_EQ(high.attack, 9);
    EXPECT_DOUBLE_EQ(high.aboveRoom, 12);
    EXPECT_DOUBLE_EQ(high.highShare, 0.5);
    EXPECT_DOUBLE_EQ(high.spread, 0.35);
    EXPECT_DOUBLE_EQ(high.decay, 9);
    EXPECT_DOUBLE_EQ(high.loud, 45);
    EXPECT_DOUBLE_EQ(high.flatness, 0.07);
    const ClapDetector::Settings low(0.0);
    EXPECT_DOUBLE_EQ(low.attack, 19);
    EXPECT_DOUBLE_EQ(low.aboveRoom, 24);
    EXPECT_DOUBLE_EQ(low.highShare, 0.7);
    EXPECT_DOUBLE_EQ(low.spread, 0.65);
    EXPECT_DOUBLE_EQ(low.decay, 15);
    EXPECT_DOUBLE_EQ(low.loud, 55);
    EXPECT_DOUBLE_EQ(low.flatness, 0.17);
    EXPECT_DOUBLE_EQ(low.lowShare, 0.2);
    EXPECT_DOUBLE_EQ(low.decayTime, 0.15);
    EXPECT_EQ(low.body, 3);
    EXPECT_DOUBLE_EQ(low.gap, 0.3);
}

TEST(ClapDetector, CountsAShortNoisyHighBurst) {
    Rig rig;
    rig.quiet();
    rig.burst(-40, {-40, -45, -55});
    EXPECT_EQ(rig.detector.claps(), 1);
    // Three quiet blocks and the onset make four, so the clap is dated to the end of its onset
    // block at 0.04 s and not to a later tail block.
    EXPECT_NEAR(rig.detector.lastClap(), 4 * kBlock, 1e-12);
    // Taking hands the clap over once; a second call without a new clap gives 0.
    EXPECT_EQ(rig.detector.take(), 1);
    EXPECT_EQ(rig.detector.take(), 0);
}

TEST(ClapDetector, RejectsBurstsThatAreNoClaps) {
    struct Case {
        const char* what;
        double peak;
        std::vector<double> after;
        double flatness;
        int claps;
    };
    // Each case breaks one trait of the counted burst: the short one has a single tail block, the
    // held one stays at −40 dB for some 0.15 s, the tonal one has flatness 0.05, and the small one
    // rises only 10 dB over the −60 room. The very loud burst is just as short as the first yet
    // counts.
    const std::vector<Case> cases = {
        {"short burst", -40, {-55}, 0.3, 0},
        {"short but very loud burst", -5, {-20}, 0.3, 1},
        {"held sound",
         -40,
         {-40, -40, -40, -40, -40, -40, -40, -40, -40, -40, -40, -40, -40, -40, -40, -55},
         0.3,
         0},
        {"tonal burst", -40, {-40, -45, -55}, 0.05, 0},
        {"too small a rise", -50, {-50, -50, -65}, 0.3, 0},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.quiet();
        rig.block(c.peak, spectrum(kRoom, kRoom + 30), c.flatness);
        // Unlike burst(), the tail drops straight back to the room spectrum, so the clap shape
        // shows in the onset block alone.
        for (double db : c.after) rig.block(db, spectrum(kRoom, kRoom), c.flatness);
        EXPECT_EQ(rig.detector.claps(), c.claps) << c.what;
    }
}

TEST(ClapDetector, ThumpBelow300HzFailsTheShape) {
    Rig rig;
    rig.quiet();
    // The loudness equals that of a counted clap; only the shape differs, with the low bins up 30
    // dB and the clap bins up 8.
    rig.block(-40, spectrum(kRoom + 30, kRoom + 8));
    for (double db : {-40.0, -45.0, -55.0}) rig.block(db, spectrum(kRoom + 20, kRoom));
    EXPECT_EQ(rig.detector.claps(), 0);
}

TEST(ClapDetector, NoNewBurstWithinTheGapAfterAClap) {
    Rig rig;
    rig.quiet();
    rig.burst(-40, {-40, -45, -55});
    ASSERT_EQ(rig.detector.claps(), 1);
    rig.quiet(10);  // 0.14 s after the clap's start
    rig.burst(-40, {-40, -45, -55});
    EXPECT_EQ(rig.detector.claps(), 1);
    // The next onset comes 0.38 s after the counted clap but only 0.24 s after the rejected burst.
    // With the 0.3 s gap read in the settings test, a rejected burst must not restart the wait.
    rig.quiet(20);
    rig.burst(-40, {-40, -45, -55});
    EXPECT_EQ(rig.detector.claps(), 2);
}

TEST(ClapDetector, NeedsThreeMatchingSpectraBeforeABurst) {
    Rig tooEarly;
    tooEarly.quiet(2);
    tooEarly.burst(-40, {-40, -45, -55});
    EXPECT_EQ(tooEarly.detector.claps(), 0);

    Rig otherBins;
    otherBins.quiet();
    // Nine levels against eight centres and an eight-bin history: the onset cannot be compared,
    // and the later blocks carry no clap shape to make up for it.
    otherBins.detector.feed(-40, std::vector<double>(9, -30.0), kCentres, 0.3, kBlock);
    for (double db : {-40.0, -45.0, -55.0}) otherBins.block(db, spectrum(kRoom, kRoom));
    EXPECT_EQ(otherBins.detector.claps(), 0);

    Rig noSpectrum;
    noSpectrum.quiet();
    noSpectrum.detector.feed(-40, {}, {}, 0.3, kBlock);
    EXPECT_EQ(noSpectrum.detector.claps(), 0);
}

TEST(ClapDetector, ShapeMayShowInTheFirstTwoBlocksAfterTheOnset) {
    Rig rig;
    rig.quiet();
    rig.block(-40, spectrum(kRoom, kRoom));  // loud, but the clap bins have not risen yet
    rig.block(-40, spectrum(kRoom, kRoom + 30));
    for (double db : {-45.0, -55.0}) rig.block(db, spectrum(kRoom, kRoom));
    EXPECT_EQ(rig.detector.claps(), 1);
}

}  // namespace
}  // namespace orvane
