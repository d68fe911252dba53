/*
 * Feeds hand-placed boxes to a tracker, one update() per frame, and checks which blobs move, age,
 * die or are born. Ids, positions and miss counts carry over from call to call, so the order of
 * updates matters and a clean start needs a new tracker.
 */
#include "core/window/blob_tracker.h"

#include <gtest/gtest.h>

#include <vector>

using namespace orvane;

namespace {

Rect boxAt(double cx, double cy, double side = 0.1) { return Rect(cx - side / 2, cy - side / 2, side, side); }

}  // namespace

TEST(BlobTracker, MatchedBlobKeepsItsIdAndGlidesHalfWay) {
    BlobTracker tracker;
    const Rect first[] = {boxAt(0.5, 0.5)};
    ASSERT_EQ(tracker.update(first).size(), 1u);
    EXPECT_EQ(tracker.blobs()[0].id, 1);

    // A step of 0.1 is near enough to match, while 0.2 in the next test is not. The blob covers
    // half the step: 0.5 + 0.1 / 2 = 0.55.
    const Rect second[] = {boxAt(0.6, 0.5)};
    const auto& blobs = tracker.update(second);
    ASSERT_EQ(blobs.size(), 1u);
    EXPECT_EQ(blobs[0].id, 1);
    EXPECT_EQ(blobs[0].missed, 0);
    EXPECT_NEAR(blobs[0].center().x, 0.55, 1e-12);
    EXPECT_NEAR(blobs[0].center().y, 0.5, 1e-12);
    EXPECT_NEAR(blobs[0].rect.width(), 0.1, 1e-12);
}

TEST(BlobTracker, FarBoxStartsNewBlobAndUnmatchedBlobDiesAfterHold) {
    BlobTracker tracker;
    const Rect a[] = {boxAt(0.5, 0.5)};
    const Rect b[] = {boxAt(0.7, 0.5)};
    tracker.update(a);
    auto blobs = tracker.update(b);
    ASSERT_EQ(blobs.size(), 2u);
    EXPECT_EQ(blobs[0].id, 1);
    EXPECT_EQ(blobs[0].missed, 1);
    EXPECT_EQ(blobs[1].id, 2);

    // Blob 2 keeps the far box; blob 1 ages up to the hold of 8 and then goes.
    for (int i = 0; i < 7; ++i) tracker.update(b);
    ASSERT_EQ(tracker.blobs().size(), 2u);
    EXPECT_EQ(tracker.blobs()[0].missed, 8);
    // The first update with b set missed to 1 and the loop raised it to 8, which is still held;
    // this ninth miss is past the hold.
    blobs = tracker.update(b);
    ASSERT_EQ(blobs.size(), 1u);
    EXPECT_EQ(blobs[0].id, 2);
}

TEST(BlobTracker, OlderBlobPicksFirstAndTiesGoToLowerIndex) {
    BlobTracker tracker;
    const Rect two[] = {boxAt(0.4, 0.5), boxAt(0.6, 0.5)};
    tracker.update(two);
    // The box lies at the same distance from both; the older blob takes it.
    const Rect middle[] = {boxAt(0.5, 0.5)};
    const auto& blobs = tracker.update(middle);
    ASSERT_EQ(blobs.size(), 2u);
    EXPECT_EQ(blobs[0].missed, 0);
    EXPECT_EQ(blobs[1].missed, 1);

    // Two boxes equally near one blob: the lower index wins, the other is born.
    BlobTracker fresh;
    const Rect one[] = {boxAt(0.5, 0.5)};
    fresh.update(one);
    const Rect equal[] = {boxAt(0.45, 0.5), boxAt(0.55, 0.5)};
    const auto& after = fresh.update(equal);
    ASSERT_EQ(after.size(), 2u);
    // The matched blob glides to (0.5 + 0.45) / 2 = 0.475, while the newborn sits on its raw box
    // at 0.55.
    EXPECT_NEAR(after[0].center().x, 0.475, 1e-12);
    EXPECT_EQ(after[1].id, 2);
    EXPECT_NEAR(after[1].center().x, 0.55, 1e-12);
}

TEST(BlobTracker, BirthsStopAtMaxBlobsAndIdsAreNeverReused) {
    BlobTracker tracker;
    std::vector<Rect> boxes;
    for (int i = 0; i < 100; ++i) boxes.push_back(boxAt(i * 0.5, 0, 0.01));
    const auto& blobs = tracker.update(boxes);
    ASSERT_EQ(blobs.size(), 80u);
    EXPECT_EQ(blobs.front().id, 1);
    EXPECT_EQ(blobs.back().id, 80);

    // Eight misses in a row are held, so it takes nine empty updates to clear the blobs.
    for (int i = 0; i < 9; ++i) tracker.update({});
    EXPECT_TRUE(tracker.blobs().empty());
    const Rect again[] = {boxAt(0.5, 0.5)};
    // The 20 boxes turned away at the limit used up no ids, so the count goes on from 80.
    EXPECT_EQ(tracker.update(again)[0].id, 81);
}

TEST(BlobTracker, NegativeMaxBlobsBearsNoBlobs) {
    // A negative limit has to act as zero; turned into an unsigned size it would become huge.
    BlobTracker tracker({.maxBlobs = -3});
    const Rect one[] = {boxAt(0.5, 0.5)};
    EXPECT_TRUE(tracker.update(one).empty());
}
