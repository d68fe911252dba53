/*
 * Checks how class names become identifiers, how scores are gathered under them and how they end
 * up as scores per SoundTag. Several names can share one identifier or feed one tag, and then the
 * highest score counts.
 */
#include "core/sound/audio_set_names.h"

#include <gtest/gtest.h>

#include "core/sound/sound_tag.h"

using namespace orvane;

TEST(AudioSetNames, Identifiers) {
    struct Case {
        const char* name;
        const char* id;
    };
    // Most names are lower-cased with each run of separators turned into one underscore and none
    // left at the ends. Others, such as "Rimshot", map to a different identifier altogether.
    const Case cases[] = {
        {"Speech", "speech"},
        {"Male speech, man speaking", "speech"},
        {"Hi-hat", "hi_hat"},
        {"Drum kit", "drum_kit"},
        {"Rimshot", "snare_drum"},
        {"Violin, fiddle", "violin_fiddle"},
        {"  (--) ", ""},
        {"Tapping (guitar technique)", "guitar_tapping"},
        // Unicode punctuation separates, capitals of every script are lower-cased, and marks
        // stay on their letter.
        {"Hi–hat", "hi_hat"},
        {"Child’s speech", "child_s_speech"},
        {"ÉCOLE Über", "école_über"},
        {"ГИТАРА «Соло»", "гитара_соло"},
        {"ΦΩΝΗ", "φωνη"},
        {"Cafe\u0301!", "cafe\u0301"},
        {"Drum\u00a0kit", "drum_kit"},
        {"Track ２", "track_２"},
    };
    for (const auto& c : cases) EXPECT_EQ(AudioSetNames::identifier(c.name), c.id) << c.name;
    // These totals pin the tables, so adding or removing an entry means changing them here as
    // well.
    EXPECT_EQ(AudioSetNames::aliases().size(), 17u);
    EXPECT_EQ(AudioSetNames::voices().size(), 10u);
}

TEST(AudioSetNames, ConfidencesKeepTheHighestAboveTheThreshold) {
    const std::vector<std::string> names = {"Male singing", "Female singing", "Music", "Gong", "Extra"};
    // One score fewer than names, so "Extra" is left out. Both singing names share an identifier
    // and keep 0.6; 0.05 only equals the threshold and is dropped, while 0.051 passes.
    const std::vector<double> scores = {0.3, 0.6, 0.05, 0.051};
    const auto c = AudioSetNames::confidences(names, scores, 0.05);
    EXPECT_EQ(c, (std::map<std::string, double>{{"singing", 0.6}, {"gong", 0.051}}));
}

TEST(AudioSetNames, MergeTakesOnlyVoicesFromTheBuiltIn) {
    // The guitar of the second map is no voice and is dropped despite its 0.9.
    EXPECT_EQ(AudioSetNames::merge({{"music", 0.8}}, {{"speech", 0.4}, {"guitar", 0.9}}),
              (std::map<std::string, double>{{"music", 0.8}, {"speech", 0.4}}));
    EXPECT_EQ(AudioSetNames::merge({{"speech", 0.7}}, {{"speech", 0.2}}),
              (std::map<std::string, double>{{"speech", 0.7}}));
}

TEST(SoundTag, TablesAndScores) {
    ASSERT_EQ(allSoundTags().size(), 38u);
    // Every name must parse back to its own tag, which also rules out two tags with the same name.
    for (SoundTag t : allSoundTags()) EXPECT_EQ(parseChoice<SoundTag>(toString(t)), t);
    EXPECT_EQ(toString(SoundTag::distortedGuitar), "distortedGuitar");
    EXPECT_EQ(parseChoice<SoundTag>("DrumKit"), std::nullopt);
    EXPECT_EQ(kin(SoundTag::drumKit).size(), 5u);
    EXPECT_TRUE(kin(SoundTag::music).empty());
    EXPECT_EQ(appleClasses(SoundTag::clarinet).size(), 3u);

    // With no input each tag is still present with 0, so a lookup by at() does not throw.
    const auto zeros = soundTagScores({});
    ASSERT_EQ(zeros.size(), 38u);
    for (const auto& [t, v] : zeros) EXPECT_EQ(v, 0);
    // One identifier can feed two tags, as electric_guitar does here, and cymbal takes gong's 0.3
    // over its own 0.2.
    const auto s = soundTagScores({{"electric_guitar", 0.5}, {"gong", 0.3}, {"cymbal", 0.2}});
    EXPECT_EQ(s.at(SoundTag::electricGuitar), 0.5);
    EXPECT_EQ(s.at(SoundTag::distortedGuitar), 0.5);
    EXPECT_EQ(s.at(SoundTag::cymbal), 0.3);
}
