/*
 * Checks how KitScore::judge compares a ranking of scored tags with the expected ones: whether the
 * best tag is right, whether a right one is among the leading few, and which tag was taken for it.
 * Cases set a few scores on top of an all-zero map, so the whole tag list is ranked and those few
 * decide the order.
 */
#include "core/sound/kit_score.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvane {
namespace {

// Every tag needs an entry because judge() ranks the tags it finds in the map; an empty map gives
// an empty ranking.
std::map<SoundTag, double> allZero() {
    std::map<SoundTag, double> scores;
    for (SoundTag t : allSoundTags()) scores[t] = 0;
    return scores;
}

TEST(KitScore, KinCountsAsRight) {
    auto scores = allZero();
    // drumKit is kin to kick, so its lead of 0.4 over 0.1 is a right answer and no mistake is
    // named.
    scores[SoundTag::drumKit] = 0.4;
    scores[SoundTag::kick] = 0.1;
    const auto v = KitScore::judge({SoundTag::kick}, scores);
    EXPECT_TRUE(v.first);
    EXPECT_TRUE(v.within);
    EXPECT_EQ(v.mistakenFor, std::nullopt);
    EXPECT_EQ(v.ranked.front(), (KitScore::Ranked{SoundTag::drumKit, 0.4}));
    EXPECT_EQ(v.ranked.size(), 36u);  // music and silence left out
}

TEST(KitScore, WrongBestTagIsNamed) {
    auto scores = allZero();
    scores[SoundTag::piano] = 0.7;
    scores[SoundTag::kick] = 0.2;
    const auto v = KitScore::judge({SoundTag::kick}, scores);
    EXPECT_FALSE(v.first);
    EXPECT_TRUE(v.within);  // kick is second, within the leading three
    EXPECT_EQ(v.mistakenFor, SoundTag::piano);
}

TEST(KitScore, AllZeroScoresAreNoAnswer) {
    // With all scores tied the name decides the order, so accordion leads and is reported as the
    // mistake.
    const auto v = KitScore::judge({SoundTag::kick}, allZero());
    EXPECT_FALSE(v.first);
    EXPECT_FALSE(v.within);
    EXPECT_EQ(v.mistakenFor, SoundTag::accordion);  // the alphabetically first remaining tag
}

TEST(KitScore, MusicAndSilenceRankOnlyWhenExpected) {
    auto scores = allZero();
    scores[SoundTag::music] = 0.9;
    scores[SoundTag::banjo] = 0.3;
    // Music scores 0.9 against banjo's 0.3 but is not expected, so it drops out of the ranking
    // before the best tag is picked.
    const auto plain = KitScore::judge({SoundTag::banjo}, scores);
    EXPECT_TRUE(plain.first);
    EXPECT_EQ(plain.ranked.front().tag, SoundTag::banjo);

    const auto asked = KitScore::judge({SoundTag::music}, scores);
    EXPECT_TRUE(asked.first);
    // Music joins the 36 ordinary tags; silence stays out because only the expected one of the
    // pair is let in.
    EXPECT_EQ(asked.ranked.size(), 37u);
    EXPECT_EQ(asked.ranked.front().tag, SoundTag::music);
}

TEST(KitScore, LeadingTagsAreTheExpectedCountPlusTwo) {
    auto scores = allZero();
    scores[SoundTag::piano] = 0.9;
    scores[SoundTag::organ] = 0.8;
    scores[SoundTag::synth] = 0.7;
    scores[SoundTag::harp] = 0.6;
    scores[SoundTag::kick] = 0.5;
    scores[SoundTag::snare] = 0.4;
    // Two expected tags make four leading places, taken by piano, organ, synth and harp; kick is
    // fifth at 0.5.
    EXPECT_FALSE(KitScore::judge({SoundTag::kick, SoundTag::snare}, scores).within);
    scores[SoundTag::drumKit] = 0.65;  // kin of both, fourth
    EXPECT_TRUE(KitScore::judge({SoundTag::kick, SoundTag::snare}, scores).within);
}

TEST(KitScore, EmptyInputsAreJudgedWithoutFault) {
    auto scores = allZero();
    scores[SoundTag::flute] = 0.5;
    const auto noLabels = KitScore::judge({}, scores);
    EXPECT_FALSE(noLabels.first);
    // With nothing expected, within holds trivially, yet first is false and the best tag still
    // counts as a mistake.
    EXPECT_TRUE(noLabels.within);
    EXPECT_EQ(noLabels.mistakenFor, SoundTag::flute);

    const auto noScores = KitScore::judge({SoundTag::kick}, {});
    EXPECT_TRUE(noScores.ranked.empty());
    EXPECT_FALSE(noScores.first);
    EXPECT_FALSE(noScores.within);
    EXPECT_EQ(noScores.mistakenFor, std::nullopt);

    // A NaN score ranks behind even the zeros, so it can neither win nor upset the order of the
    // rest.
    scores[SoundTag::cello] = std::nan("");
    const auto broken = KitScore::judge({SoundTag::flute}, scores);
    EXPECT_TRUE(broken.first);
    EXPECT_EQ(broken.ranked.back().tag, SoundTag::cello);
}

}  // namespace
}  // namespace orvane
