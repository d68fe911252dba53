#include "core/sound/harmony.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace orvane;

namespace {

std::vector<double> classes(std::initializer_list<int> pcs) {
    std::vector<double> c(12, 0.0);
    for (int pc : pcs) c[static_cast<size_t>(pc)] = 1;
    return c;
}

}  // namespace

TEST(Harmony, NamesChordsAndKeys) {
    EXPECT_EQ(Harmony::names()[1], "C♯");
    EXPECT_EQ(Harmony::names()[10], "B♭");
    EXPECT_EQ((Harmony::Chord{9, true}).name(), "Am");
    EXPECT_EQ((Harmony::Chord{0, false}).name(), "C");
    EXPECT_EQ((Harmony::Chord{11, false}).notes(), (std::array<int, 3>{11, 3, 6}));
    EXPECT_EQ((Harmony::Chord{9, true}).notes(), (std::array<int, 3>{9, 0, 4}));
    EXPECT_EQ((Harmony::Key{6, false}).name(), "F♯ мажор");
    EXPECT_EQ((Harmony::Key{9, true}).name(), "A минор");
    // Outside roots never crash; they fold into 0…11.
    EXPECT_EQ((Harmony::Chord{-1, false}).name(), "B");
    EXPECT_EQ((Harmony::Key{25, true}).name(), "C♯ минор");
}

TEST(Harmony, SettledTriadsGiveTheirChord) {
    struct Case {
        std::vector<double> chroma;
        Harmony::Chord chord;
    };
    const Case cases[] = {{classes({0, 4, 7}), {0, false}}, {classes({9, 0, 4}), {9, true}}};
    for (const auto& c : cases) {
        Harmony h;
        for (int k = 0; k < 40; ++k) h.feed(c.chroma, 0.1, true);
        ASSERT_TRUE(h.chord());
        EXPECT_EQ(*h.chord(), c.chord);
        EXPECT_NEAR(h.chordConfidence(), 1, 1e-6);
    }
}

TEST(Harmony, FlatChromaAndTiesAndClearing) {
    Harmony h;
    h.feed(std::vector<double>(12, 1.0), 1, true);
    EXPECT_FALSE(h.chord());
    EXPECT_NEAR(h.chordConfidence(), 0.5, 1e-12);

    // C major and A minor share C and E; with only those two classes every fitting triad
    // ties, and the earliest candidate (lowest root, major first) leads — but by no margin.
    Harmony tie;
    tie.settings.chordMargin = 0;
    tie.settings.chordFit = 0;
    tie.feed(classes({0, 4}), 1, true);
    ASSERT_TRUE(tie.chord());
    EXPECT_EQ(*tie.chord(), (Harmony::Chord{0, false}));

    Harmony c;
    for (int k = 0; k < 40; ++k) c.feed(classes({0, 4, 7}), 0.2, true);
    ASSERT_TRUE(c.chord());
    ASSERT_TRUE(c.key());
    const auto key = c.key();
    c.feed(classes({0, 4, 7}), 0.1, false);
    EXPECT_FALSE(c.chord());
    EXPECT_EQ(c.chordConfidence(), 0);
    EXPECT_EQ(c.key(), key);
    for (int k = 0; k < 40; ++k) c.feed(classes({0, 4, 7}), 0.2, true);
    c.feed(std::vector<double>(11, 1.0), 0.1, true);
    EXPECT_FALSE(c.chord());
    EXPECT_EQ(c.key(), key);
}

TEST(Harmony, KeyNamedAfterFourSecondsOfSoundingHarmony) {
    Harmony h;
    const auto c = classes({0, 4, 7});
    for (int k = 0; k < 15; ++k) {
        h.feed(c, 0.25, true);
        h.feed(c, 5, false);  // silent blocks do not count toward the key
    }
    EXPECT_FALSE(h.key());
    h.feed(c, 0.25, true);
    ASSERT_TRUE(h.key());
    EXPECT_EQ(*h.key(), (Harmony::Key{0, false}));
    EXPECT_GT(h.keyConfidence(), 0.5);
}

TEST(Harmony, ChromaOfMagnitudes) {
    const double width = 48000.0 / 8192;
    std::vector<float> m(4096, 0.0f);
    // A peak at 440 Hz (bin 75.09): the neighbours shape the refinement.
    m[74] = 0.5f;
    m[75] = 1.0f;
    m[76] = 0.6f;
    auto c = Harmony::chroma(m, width);
    EXPECT_DOUBLE_EQ(c[9], 1.0);
    for (size_t k = 0; k < 12; ++k)
        if (k != 9) {
            EXPECT_EQ(c[k], 0);
        }

    // Peaks just outside lo = trunc(65 / width) = 11 and hi = trunc(4000 / width) = 682.
    std::vector<float> outside(4096, 0.0f);
    outside[10] = 1.0f;
    outside[683] = 1.0f;
    for (double v : Harmony::chroma(outside, width)) EXPECT_EQ(v, 0);
    std::vector<float> inside(4096, 0.0f);
    inside[11] = 1.0f;
    inside[682] = 1.0f;
    double sum = 0;
    for (double v : Harmony::chroma(inside, width)) sum += v;
    EXPECT_EQ(sum, 2);

    // Too coarse for the range, or no usable width at all.
    for (double w : {2000.0, 0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()})
        for (double v : Harmony::chroma(m, w)) EXPECT_EQ(v, 0);
}
