/*
 * Covers two stages: describe() turns faces, part boxes and detected objects into named things
 * with a kind and a confidence, and Tracker gives these things lasting ids over successive
 * updates. describe() depends on its arguments alone, while the tracker remembers earlier calls,
 * so its tests rely on the order of updates. Names carry the side, as in eye_L, and a track's key
 * adds the id, as in eye_L#1.
 */
#include "core/window/cctv_tracker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace orvane;
using namespace orvane::CCTV;
using WK = WindowLifecycle::Kind;

namespace {

std::vector<std::string> names(const std::vector<Thing>& things) {
    std::vector<std::string> out;
    for (const Thing& t : things) out.push_back(t.name);
    return out;
}

}  // namespace

TEST(CCTVKind, StoredAsCaseNames) {
    // The stored form is the name of the enumerator and is read back with its case, so "Hand" is
    // refused.
    for (Kind kind : allKinds) EXPECT_EQ(parseChoice<Kind>(toString(kind)), kind);
    EXPECT_EQ(toString(Kind::hand), "hand");
    EXPECT_FALSE(parseChoice<Kind>("Hand"));
    EXPECT_FALSE(parseChoice<Kind>(""));
}

TEST(CCTVDescribe, PersonAloneIsTheSubject) {
    const Object person{"person", Rect(0.2, 0.1, 0.3, 0.8), 0.77};
    // The person turns into the subject itself; it is not listed a second time as an object.
    const auto things = describe({}, {}, std::span(&person, 1));
    ASSERT_EQ(things.size(), 1u);
    EXPECT_EQ(things[0], (Thing{Kind::subject, "subject", person.rect, 0.77}));
    EXPECT_TRUE(describe({}, {}, {}).empty());
}

TEST(CCTVDescribe, FaceWithoutPersonGetsSubjectAroundHeadAndFace) {
    const Rect face(0.4, 0.3, 0.1, 0.2);
    const auto things = describe(std::span(&face, 1), {}, {});
    ASSERT_EQ(things.size(), 3u);
    // Worked out from the face: 0.4 - 0.18 × 0.1 = 0.382, 0.3 - 0.5 × 0.2 = 0.2, width 1.36 × 0.1
    // and height 1.62 × 0.2.
    const Rect head(0.382, 0.2, 0.136, 0.324);
    EXPECT_EQ(things[1].name, "head");
    EXPECT_EQ(things[1].kind, Kind::head);
    EXPECT_DOUBLE_EQ(things[1].confidence, 0.982);
    EXPECT_NEAR(things[1].rect.minX(), head.minX(), 1e-12);
    EXPECT_NEAR(things[1].rect.height(), head.height(), 1e-12);
    // The face box is passed on unchanged, so it can be compared exactly, unlike the computed
    // head.
    EXPECT_EQ(things[2], (Thing{Kind::face, "face", face, 0.964}));
    // The head holds the face; the subject grows it by 8 % and 5 % on each side.
    EXPECT_EQ(things[0].name, "subject");
    EXPECT_DOUBLE_EQ(things[0].confidence, 0.9);
    EXPECT_NEAR(things[0].rect.minX(), 0.382 - 0.08 * 0.136, 1e-12);
    EXPECT_NEAR(things[0].rect.minY(), 0.2 - 0.05 * 0.324, 1e-12);
    EXPECT_NEAR(things[0].rect.width(), 0.136 * 1.16, 1e-12);
    EXPECT_NEAR(things[0].rect.height(), 0.324 * 1.1, 1e-12);
}

TEST(CCTVDescribe, ObjectLabels) {
    // Some labels are replaced by another word; otherwise a space turns into an underscore and a
    // plain label such as "dog" stays as it is.
    const std::pair<const char*, const char*> cases[] = {
        {"pottedplant", "potted_plant"},    {"cell phone", "phone"},   {"tvmonitor", "monitor"},
        {"diningtable", "table"},           {"aeroplane", "airplane"}, {"dog", "dog"},
        {"traffic light", "traffic_light"},
    };
    for (const auto& [label, shown] : cases) {
        const Object object{label, Rect(0.1, 0.1, 0.2, 0.2), 0.5};
        const auto things = describe({}, {}, std::span(&object, 1));
        ASSERT_EQ(things.size(), 2u) << label;  // with the added subject
        EXPECT_EQ(things[1].name, shown);
        EXPECT_EQ(things[1].kind, Kind::object);
    }
}

TEST(CCTVDescribe, PartsInOrderWithSides) {
    // The cup is listed before the person on purpose: the subject still has to come first in the
    // result.
    const Object objects[] = {{"cup", Rect(0.0, 0.0, 0.05, 0.05), 0.6},
                              {"person", Rect(0.3, 0.0, 0.4, 1.0), 0.8}};
    const Rect face(0.4, 0.1, 0.2, 0.3);
    PartBoxes parts;
    // The face's middle is x = 0.5, so the eye centred at 0.44 becomes eye_L and the one at 0.56
    // eye_R.
    parts[WK::eye] = {Rect(0.42, 0.15, 0.04, 0.02), Rect(0.54, 0.15, 0.04, 0.02)};
    // Outside the face: the person's mid x (0.5) decides.
    parts[WK::ear] = {Rect(0.3, 0.2, 0.04, 0.06)};
    // The two arm boxes overlap and are united to 0.15 × 0.3 from (0.6, 0.4). The middle of the
    // union, 0.675, lies right of 0.5, so one arm_R comes out.
    parts[WK::arm] = {Rect(0.6, 0.4, 0.1, 0.2), Rect(0.65, 0.5, 0.1, 0.2)};
    parts[WK::mouth] = {Rect(0.47, 0.3, 0.06, 0.03)};
    // Brow and body boxes are given too but must leave no trace in the list of names below.
    parts[WK::brow] = {Rect(0.42, 0.12, 0.05, 0.01)};
    parts[WK::body] = {Rect(0.3, 0.0, 0.4, 1.0)};
    parts[WK::torso] = {Rect(0.35, 0.4, 0.3, 0.3)};
    const auto things = describe(std::span(&face, 1), parts, objects);
    // The order is set by describe() and not by the order in which the parts were filled in: the
    // mouth was stored after the arms and the ear after the eyes, while the head was never given
    // and comes from the face.
    EXPECT_EQ(names(things), (std::vector<std::string>{"subject", "cup", "head", "face", "eye_L", "eye_R",
                                                       "ear_L", "arm_R", "mouth", "torso"}));
    EXPECT_NEAR(things[7].rect.minX(), 0.6, 1e-12);
    EXPECT_NEAR(things[7].rect.width(), 0.15, 1e-12);
    EXPECT_NEAR(things[7].rect.height(), 0.3, 1e-12);
    EXPECT_EQ(things[7].kind, Kind::arm);
    EXPECT_DOUBLE_EQ(things[7].confidence, 0.936);
    EXPECT_DOUBLE_EQ(things[4].confidence, 0.972);
    EXPECT_DOUBLE_EQ(things[9].confidence, 0.971);

    // Parts in no table give nothing, so no subject is added either.
    PartBoxes ignored;
    ignored[WK::brow] = {Rect(0.1, 0.1, 0.1, 0.1)};
    ignored[WK::body] = {Rect(0.1, 0.1, 0.1, 0.1)};
    ignored[WK::motion] = {Rect(0.1, 0.1, 0.1, 0.1)};
    EXPECT_TRUE(describe({}, ignored, {}).empty());
}

TEST(CCTVDescribe, SideFallsBackToNearestFaceThenPictureMiddle) {
    const Rect faces[] = {Rect(0.1, 0.1, 0.1, 0.1), Rect(0.7, 0.1, 0.1, 0.1)};
    PartBoxes parts;
    // Nearest face mid x is 0.75; the hand lies left of it.
    parts[WK::hand] = {Rect(0.6, 0.5, 0.04, 0.04)};
    auto things = describe(faces, parts, {});
    EXPECT_EQ(things.back().name, "hand_L");
    // Without faces the picture's middle decides: the hand is centred at 0.62, right of 0.5, so
    // the same box changes its side.
    things = describe({}, parts, {});
    EXPECT_EQ(things.back().name, "hand_R");
}

TEST(CCTVTracker, TrackKeepsIdThroughGapsAndRestartsAfterwards) {
    Tracker tracker;
    const Thing eye{Kind::eye, "eye_L", Rect(0.4, 0.4, 0.05, 0.03), 0.972};
    for (int i = 0; i < 2; ++i) {
        const auto tracks = tracker.update(std::span(&eye, 1));
        ASSERT_EQ(tracks.size(), 1u);
        EXPECT_EQ(tracks[0].key(), "eye_L#1");
        EXPECT_EQ(tracks[0].kind, Kind::eye);
        EXPECT_DOUBLE_EQ(tracks[0].confidence, 0.972);
    }
    const auto last = tracker.update(std::span(&eye, 1));
    // Up to six updates without the thing return the track unchanged, box and confidence included;
    // the seventh drops it.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(tracker.update({}), last) << i;
    EXPECT_TRUE(tracker.update({}).empty());
    // The new box is far from the old one and still gets id 1, because numbering for a name starts
    // over once its last track is gone.
    const Thing moved{Kind::eye, "eye_L", Rect(0.9, 0.9, 0.05, 0.03), 0.5};
    const auto again = tracker.update(std::span(&moved, 1));
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].key(), "eye_L#1");
    EXPECT_DOUBLE_EQ(again[0].confidence, 0.5);
}

TEST(CCTVTracker, GroupsByNameInAscendingOrderWithNearestConfidence) {
    Tracker tracker;
    // Subject and arm stand in the wrong order on purpose, and the eye at 0.4 comes before the one
    // at 0.1. Names are sorted, but ids within a name follow the order given, so eye_L#1 is the
    // one at 0.4.
    const Thing things[] = {
        {Kind::subject, "subject", Rect(0.1, 0.1, 0.8, 0.8), 0.9},
        {Kind::eye, "eye_L", Rect(0.4, 0.4, 0.05, 0.03), 0.8},
        {Kind::arm, "arm_L", Rect(0.2, 0.5, 0.1, 0.2), 0.7},
        {Kind::eye, "eye_L", Rect(0.1, 0.1, 0.05, 0.03), 0.6},
    };
    auto tracks = tracker.update(things);
    std::vector<std::string> keys;
    for (const Track& t : tracks) keys.push_back(t.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"arm_L#1", "eye_L#1", "eye_L#2", "subject#1"}));
    EXPECT_DOUBLE_EQ(tracks[1].confidence, 0.8);
    EXPECT_DOUBLE_EQ(tracks[2].confidence, 0.6);

    // The blob has glided half way; the confidence comes from the thing nearest to it.
    const Thing next[] = {{Kind::eye, "eye_L", Rect(0.42, 0.4, 0.05, 0.03), 0.3},
                          {Kind::eye, "eye_L", Rect(0.12, 0.1, 0.05, 0.03), 0.2}};
    tracks = tracker.update(next);
    // Arm and subject were not seen this time but are still held, which makes four tracks with the
    // two eyes.
    ASSERT_EQ(tracks.size(), 4u);
    EXPECT_DOUBLE_EQ(tracks[1].confidence, 0.3);
    EXPECT_DOUBLE_EQ(tracks[2].confidence, 0.2);
    // Unmatched tracks keep their last confidence.
    EXPECT_DOUBLE_EQ(tracks[0].confidence, 0.7);
}
