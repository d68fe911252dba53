/*
 * Checks the geometry behind choosing a recording area by hand: snapping, ratio locks, the moves,
 * drags and drawing that an AreaEdit runs, and where the controls around the area go. A gesture
 * call takes the offset since the gesture began and an EditInput with the stored frame, the shown
 * rectangle, the keys and the time. The tests read the outcome from moving(), shape(), guides()
 * and ticks(); end() closes the gesture and returns what is to be stored, if anything. Time is
 * passed in as a plain number, so no test has to wait.
 */
#include "app/ui/picker/area_geometry.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/ui/kit/haptics.h"

namespace orvane {
namespace {

using Frame = RecordSettings::Frame;
using Axis = AreaGuide::Axis;

constexpr Size kDisplay{1920, 1080};

// Compares with a tolerance, because ratios such as 4:5 and screen fractions such as 400 / 1920
// are not exact in floating point.
void expectRect(const Rect& got, const Rect& want) {
    EXPECT_NEAR(got.minX(), want.minX(), 1e-9);
    EXPECT_NEAR(got.minY(), want.minY(), 1e-9);
    EXPECT_NEAR(got.width(), want.width(), 1e-9);
    EXPECT_NEAR(got.height(), want.height(), 1e-9);
}

// The defaults mean no key held, at time 0. `shown` is the rectangle the gesture starts from, not
// the one it has reached so far.
EditInput input(Frame stored, Rect shown, EditKeys keys = {}, double now = 0) {
    return {stored, shown, keys, now};
}

TEST(AreaGeometryTest, SnapsWithinEightPointsEdgesFirst) {
    const Size s{1000, 800};
    struct Case {
        const char* what;
        Rect in;
        Rect out;
        std::vector<AreaGuide> guides;
    };
    // In the right edge row the edge is at 15 + 980 = 995, 5 short of 1000, and the middle is at
    // 505, 5 past 500. Both are in reach; the edge wins and x becomes 20, yet the guide at 500 is
    // reported although the middle ends at 510. In the last row the bottom is at 798 and the top
    // at 3, so both edges are in reach, and the bottom moves y to 5.
    const Case cases[] = {
        {"7.9 from the centre snaps", {407.9, 100, 200, 100}, {400, 100, 200, 100}, {{Axis::vertical, 500}}},
        {"8.0 from the centre stays", {408, 100, 200, 100}, {408, 100, 200, 100}, {}},
        {"both centre lines",
         {395, 346, 200, 100},
         {400, 350, 200, 100},
         {{Axis::vertical, 500}, {Axis::horizontal, 400}}},
        {"right edge wins over the centre, the guide stays",
         {15, 100, 980, 100},
         {20, 100, 980, 100},
         {{Axis::vertical, 500}}},
        {"left edge", {7.5, 100, 200, 100}, {0, 100, 200, 100}, {}},
        {"exactly 8 from the left stays", {8, 100, 200, 100}, {8, 100, 200, 100}, {}},
        {"bottom is tested before top, and wins over the centre",
         {100, 3, 200, 795},
         {100, 5, 200, 795},
         {{Axis::horizontal, 400}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const AreaSnap snap = snapArea(c.in, s);
        expectRect(snap.rect, c.out);
        // The order counts too: a vertical guide comes before a horizontal one.
        EXPECT_EQ(snap.guides, c.guides);
    }
}

TEST(AreaGeometryTest, TicksAtMostOnceInATwelfthOfASecond) {
    AreaEdit edit(kDisplay);
    // Haptics counts outside this edit, so only the difference from here on belongs to the test.
    const auto before = Haptics::count();
    EXPECT_TRUE(edit.tick(1.0));
    // Calls 0.1 and 0.11 after the accepted tick are refused, and one 0.2 after it passes. A
    // refused call adds to neither counter.
    EXPECT_FALSE(edit.tick(1.1));
    EXPECT_FALSE(edit.tick(1.11));
    EXPECT_TRUE(edit.tick(1.2));
    EXPECT_EQ(edit.ticks(), 2);
    EXPECT_EQ(Haptics::count() - before, 2);
}

TEST(AreaGeometryTest, LockFollowsThePresetAndShift) {
    const AreaEdit edit(kDisplay);
    const Rect r(0, 0, 400, 300);
    EXPECT_DOUBLE_EQ(*edit.locked(r, input(Frame::vertical, r)), 0.5625);
    EXPECT_DOUBLE_EQ(*edit.locked(r, input(Frame::wide, r)), 16.0 / 9.0);
    // Shift inverts the lock: it frees a preset, and it locks a free area to the proportions of
    // the rectangle passed in, here 400 / 300.
    EXPECT_FALSE(edit.locked(r, input(Frame::wide, r, {.shift = true})));
    EXPECT_FALSE(edit.locked(r, input(Frame::free, r)));
    EXPECT_DOUBLE_EQ(*edit.locked(r, input(Frame::free, r, {.shift = true})), 4.0 / 3.0);
    // A height under 1 counts as 1, so the ratio is 50 / 1 and not 50 / 0.2 = 250. This keeps a
    // nearly flat rectangle from giving a huge ratio.
    EXPECT_DOUBLE_EQ(*edit.locked(Rect(0, 0, 50, 0.2), input(Frame::full, r, {.shift = true})), 50);
}

// Moving onto a snap ticks; sliding along it does not; a centre line joining the snap ticks.
TEST(AreaGeometryTest, MoveSnapsAndTicksOnNewSnapsOnly) {
    AreaEdit edit(kDisplay);
    const Rect shown(100, 100, 200, 200);
    double now = 0;
    const auto step = [&](double dx, double dy, EditKeys keys = {}) {
        // A whole second passes between steps, so the limit on tick frequency cannot hide a tick
        // that the snapping asks for.
        now += 1;
        // Each offset is measured from `shown`, not from the previous step, so the steps do not
        // add up.
        edit.move({dx, dy}, input(Frame::free, shown, keys, now));
    };
    step(-95, 0);  // 5 from the left edge
    expectRect(*edit.moving(), {0, 100, 200, 200});
    EXPECT_TRUE(edit.stuck());
    EXPECT_EQ(edit.ticks(), 1);
    step(-95, 40);  // slides down the edge
    expectRect(*edit.moving(), {0, 140, 200, 200});
    EXPECT_EQ(edit.ticks(), 1);
    // y is 100 + 337 = 437 and the middle 537, which snaps by 3 to 540. The left edge was already
    // snapped, so the second tick comes from the centre line alone.
    step(-95, 337);  // middle 3 from the horizontal centre line
    expectRect(*edit.moving(), {0, 440, 200, 200});
    EXPECT_EQ(edit.guides(), (std::vector<AreaGuide>{{Axis::horizontal, 540}}));
    EXPECT_EQ(edit.ticks(), 2);
    step(200, 200);  // free
    EXPECT_FALSE(edit.stuck());
    EXPECT_TRUE(edit.guides().empty());
    step(-95, 0, {.command = true});  // Command: no snapping
    expectRect(*edit.moving(), {5, 100, 200, 200});
    EXPECT_FALSE(edit.stuck());
    EXPECT_EQ(edit.ticks(), 2);
    step(-500, -500);  // clamped into the screen, on the edge without a snap
    expectRect(*edit.moving(), {0, 0, 200, 200});
    // The starting rectangle outlives every step; it is what the next offset would be applied to.
    EXPECT_EQ(*edit.from(), shown);
}

TEST(AreaGeometryTest, CornerDragKeepsThePresetUntilShiftFreesIt) {
    AreaEdit edit(kDisplay);
    const Rect shown(400, 200, 800, 450);
    // Freely, this offset would give 900 × 750. The preset forces 16:9 instead, with the top-left
    // corner fixed.
    edit.drag(Grip::bottomRight, {100, 300}, input(Frame::wide, shown));
    EXPECT_NEAR(edit.moving()->width() / edit.moving()->height(), 16.0 / 9.0, 1e-9);
    EXPECT_EQ(edit.moving()->origin, shown.origin);
    // shape() is empty while the stored preset is in force and holds a frame only when the gesture
    // departs from it, as the Shift step below does.
    EXPECT_FALSE(edit.shape());
    // Shift pressed mid-drag: the same drag again, now free.
    ASSERT_TRUE(edit.redo(input(Frame::wide, shown, {.shift = true})));
    expectRect(*edit.moving(), {400, 200, 900, 750});
    EXPECT_EQ(edit.shape(), Frame::free);
    // redo() applies the remembered grip and offset to the fresh input. Releasing Shift therefore
    // brings the ratio back without any new pointer position.
    ASSERT_TRUE(edit.redo(input(Frame::wide, shown)));
    EXPECT_NEAR(edit.moving()->width() / edit.moving()->height(), 16.0 / 9.0, 1e-9);
    EXPECT_FALSE(edit.shape());
}

TEST(AreaGeometryTest, ShiftKeepsTheFreeAreasProportionsFromTheDragsStart) {
    AreaEdit edit(kDisplay);
    const Rect shown(100, 100, 400, 300);
    // The width grows to 600 and sets the height: 600 / (4 / 3) = 450, not the 350 that the
    // pointer alone would give.
    edit.drag(Grip::bottomRight, {200, 50}, input(Frame::free, shown, {.shift = true}));
    expectRect(*edit.moving(), {100, 100, 600, 450});
    // The top-left corner keeps the bottom-right one.
    edit.drag(Grip::topLeft, {-40, 0}, input(Frame::free, shown, {.shift = true}));
    // This drag starts from `shown` again, not from the 600 × 450 before it. The width is 440 and
    // the height 330, and the fixed corner stays at (500, 400).
    expectRect(*edit.moving(), {60, 70, 440, 330});
}

TEST(AreaGeometryTest, DrawingPullsOntoANearPresetAndHoldsItInTheWiderBand) {
    AreaEdit edit(kDisplay);
    const Rect shown(600, 300, 500, 400);
    const Point s{100, 100};
    // Times are kept apart so that the tick limit does not interfere with the counts.
    const auto draw = [&](double w, double h, EditKeys keys = {}, double now = 5) {
        edit.draw(s, {s.x + w, s.y + h}, {w, h}, input(Frame::free, shown, keys, now));
    };
    draw(398, 500, {}, 1);  // 0.796: within 2 % of 4:5
    expectRect(*edit.moving(), {100, 100, 400, 500});
    EXPECT_EQ(edit.shape(), Frame::portrait);
    EXPECT_EQ(edit.ticks(), 1);
    // The ratio is 2.5 % off 4:5, too far to be caught afresh but near enough to be held. The
    // wider band stops the shape from flickering when the pointer hovers around the 2 % limit.
    draw(410, 500, {}, 2);  // 0.82 stays inside 3 %: still 4:5, height leads, no tick
    expectRect(*edit.moving(), {100, 100, 400, 500});
    EXPECT_EQ(edit.ticks(), 1);
    draw(430, 500, {}, 3);  // 0.86 leaves the band
    expectRect(*edit.moving(), {100, 100, 430, 500});
    EXPECT_EQ(edit.shape(), Frame::free);
    EXPECT_FALSE(edit.axis());
    EXPECT_TRUE(edit.end());

    // Command switches the pull off: the same 398 × 500 that became 4:5 above stays as drawn. The
    // end() before it closed the earlier drawing, so no held preset carries over.
    draw(398, 500, {.command = true}, 10);
    expectRect(*edit.moving(), {100, 100, 398, 500});
    EXPECT_FALSE(edit.shape());
    EXPECT_EQ(edit.ticks(), 1);

    // Leftwards and upwards the start point stays the bottom-right corner; small is free.
    edit.draw({500, 500}, {470, 480}, {-30, -20}, input(Frame::free, shown));
    expectRect(*edit.moving(), {470, 480, 30, 20});
    EXPECT_EQ(edit.shape(), Frame::free);
}

TEST(AreaGeometryTest, DrawingWithAPresetKeepsItsRatioInsideTheScreen) {
    AreaEdit edit(kDisplay);
    const Rect shown(600, 0, 608, 1080);
    // The narrow room shrinks both sides, the height to 120 / 0.5625 = 213.3, rather than cutting
    // the width alone and breaking the ratio.
    edit.draw({1800, 100}, {1900, 900}, {100, 800}, input(Frame::vertical, shown));
    // 800 high would be 450 wide; the room right of the start is 120.
    expectRect(*edit.moving(), {1800, 100, 120, 120 / 0.5625});
    EXPECT_FALSE(edit.shape());
}

TEST(AreaGeometryTest, GripDragsResizeWithinLimits) {
    struct Case {
        const char* what;
        Frame stored;
        Rect shown;
        Grip grip;
        Size t;
        Rect want;
    };
    // In the first row the height becomes 452, and 800 / 452 = 1.770 is near enough to 16:9 to be
    // pulled to 450. Where a side stops at 120, the opposite one stays put: the bottom at 400
    // gives y = 280, the trailing edge at 500 gives x = 380. At the screen's edge the room
    // decides: 1920 - 1840 = 80, and for the square 1920 - 1500 = 420, less than the 480 below.
    const Case cases[] = {
        // Width leads for top and bottom: only the height changes, to exactly 16:9.
        {"bottom edge pulled onto 16:9",
         Frame::free,
         {100, 100, 800, 460},
         Grip::bottom,
         {0, -8},
         {100, 100, 800, 450}},
        {"top edge past the bottom stops at 120",
         Frame::free,
         {100, 100, 400, 300},
         Grip::top,
         {0, 500},
         {100, 280, 400, 120}},
        {"leading edge past the trailing stops at 120",
         Frame::free,
         {100, 100, 400, 300},
         Grip::leading,
         {900, 0},
         {380, 100, 120, 300}},
        {"corner stops at the screen's edge, even below 120",
         Frame::free,
         {1840, 100, 60, 200},
         Grip::bottomRight,
         {500, 0},
         {1840, 100, 80, 200}},
        {"locked corner stops at the room",
         Frame::square,
         {1500, 600, 300, 300},
         Grip::bottomRight,
         {900, 0},
         {1500, 600, 420, 420}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AreaEdit edit(kDisplay);
        edit.drag(c.grip, c.t, input(c.stored, c.shown));
        expectRect(*edit.moving(), c.want);
        EXPECT_EQ(edit.held(), c.grip);
    }
}

TEST(AreaGeometryTest, EndStoresOnlyLargeEnoughAreasAndClearsTheEdit) {
    AreaEdit edit(kDisplay);
    const Rect shown(600, 300, 500, 400);
    // 116 wide is too small to store. end() returns nothing but still clears the gesture, so
    // redo() has nothing to repeat.
    edit.draw({100, 100}, {216, 400}, {116, 300}, input(Frame::free, shown));
    EXPECT_FALSE(edit.end());
    EXPECT_FALSE(edit.moving());
    EXPECT_FALSE(edit.redo(input(Frame::free, shown)));

    edit.draw({96, 108}, {96 + 398, 108 + 500}, {398, 500}, input(Frame::free, shown));
    const auto stored = edit.end();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->frame, Frame::portrait);
    // The stored area is in fractions of the display: 96 / 1920 = 0.05 and 108 / 1080 = 0.1. The
    // width is 400 and not the drawn 398, because the drawing was pulled onto 4:5.
    expectRect(stored->area, {0.05, 0.1, 400.0 / 1920, 500.0 / 1080});
    EXPECT_FALSE(edit.shape());
    EXPECT_TRUE(edit.guides().empty());
    EXPECT_FALSE(edit.stuck());

    edit.move({10, 10}, input(Frame::free, shown));
    ASSERT_TRUE(edit.from());
    const auto moved = edit.end();
    ASSERT_TRUE(moved);
    // A move changes only the place, so no frame is returned and the stored one can stand.
    EXPECT_FALSE(moved->frame);
    EXPECT_FALSE(edit.from());
}

TEST(AreaGeometryTest, HoverFindsCornersFirstThenSides) {
    const Rect area(500, 300, 600, 400);
    struct Case {
        const char* what;
        Point p;
        bool inside;
        Frame stored;
        std::optional<Grip> near;
        bool around;
    };
    // (510, 310) is about 14 from the corner and about 10 from the top side, yet the corner wins.
    // (1140, 320) is about 45 from the top-right corner, outside its 24, but 40 from the trailing
    // side.
    const Case cases[] = {
        {"a corner within 24 beats a nearer side", {510, 310}, true, Frame::free, Grip::topLeft, true},
        {"a side within 44", {800, 270}, true, Frame::free, Grip::top, true},
        {"a side near its corner counts only to 12 short",
         {1140, 320},
         true,
         Frame::free,
         Grip::trailing,
         true},
        {"inside, far from every grip", {800, 500}, true, Frame::free, std::nullopt, true},
        {"too far", {800, 250}, true, Frame::free, std::nullopt, false},
        {"the whole screen has no grips", {510, 310}, true, Frame::full, std::nullopt, false},
        {"outside the screen", {510, 310}, false, Frame::free, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AreaEdit edit(kDisplay);
        edit.hover(c.p, c.inside, area, c.stored);
        EXPECT_EQ(edit.near(), c.near);
        EXPECT_EQ(edit.around(), c.around);
    }
    AreaEdit edit(kDisplay);
    // hover() tells whether anything changed, so a pointer moving within reach of the same grip
    // returns false.
    EXPECT_TRUE(edit.hover({510, 310}, true, area, Frame::free));
    EXPECT_FALSE(edit.hover({511, 310}, true, area, Frame::free));
    EXPECT_TRUE(edit.gripState(Grip::topLeft).active);
    EXPECT_TRUE(edit.gripState(Grip::bottom).calm);
    // A held grip takes over from the hovered one: the corner loses its active state without
    // another hover call.
    edit.drag(Grip::bottom, {0, 20}, input(Frame::free, area));
    EXPECT_FALSE(edit.gripState(Grip::topLeft).active);
    EXPECT_TRUE(edit.gripState(Grip::bottom).active);
    EXPECT_FALSE(edit.gripState(Grip::top).calm);
}

TEST(AreaGeometryTest, GripsHaveTheirPointsFramesAndPointers) {
    const Rect r(100, 200, 30, 400);
    EXPECT_EQ(gripPoint(Grip::bottomLeft, r), (Point{100, 600}));
    EXPECT_EQ(gripPoint(Grip::trailing, r), (Point{130, 400}));
    // A short side is still 24 wide; a long one stops 12 short of each corner.
    expectRect(gripHitFrame(Grip::top, r), {103, 195, 24, 10});
    expectRect(gripHitFrame(Grip::leading, r), {95, 212, 10, 376});
    expectRect(gripHitFrame(Grip::topRight, r), {118, 188, 24, 24});
    // On a side shorter than 24 the segment collapses to its far end.
    EXPECT_DOUBLE_EQ(gripDistance(Grip::top, {100, 200}, Rect(100, 200, 20, 400)), 8);
    EXPECT_EQ(gripCursor(Grip::topLeft), Qt::SizeFDiagCursor);
    EXPECT_EQ(gripCursor(Grip::bottomLeft), Qt::SizeBDiagCursor);
    EXPECT_EQ(gripCursor(Grip::leading), Qt::SizeHorCursor);
    EXPECT_EQ(gripCursor(Grip::bottom), Qt::SizeVerCursor);
}

TEST(AreaGeometryTest, LightDecidesTheSurroundAndThePlates) {
    LightSettings on;
    on.on = true;
    on.colour = true;
    on.colourLevel = 1;
    on.look = "own";
    on.stops = {{0, 1}};  // white
    RecordSettings area;
    area.setFrame(Frame::vertical);
    RecordSettings full;
    RecordSettings alpha;
    alpha.stage = RecordSettings::Stage::alpha;

    // A light that is on without filling lights the ring; with the fill shape it lights the
    // surround instead. The plate grows stronger with the light's luminance, from a base of 0.3.
    AreaLight a = AreaLight::of(on, area);
    EXPECT_FALSE(a.lit);
    EXPECT_TRUE(a.ringLit);
    EXPECT_TRUE(a.onLight);
    EXPECT_NEAR(a.plate, 0.3 + 0.25 * LightSettings::luminance(on.rgb()), 1e-9);

    LightSettings fill = on;
    fill.shape = LightSettings::Shape::fill;
    a = AreaLight::of(fill, area);
    EXPECT_TRUE(a.lit);
    EXPECT_FALSE(a.ringLit);

    a = AreaLight::of(fill, full);
    EXPECT_FALSE(a.lit || a.ringLit || a.onLight);
    EXPECT_EQ(a.plate, 0);
    // The alpha stage puts the controls on light even where the same light leaves the default
    // settings dark.
    EXPECT_TRUE(AreaLight::of(fill, alpha).onLight);

    LightSettings off = fill;
    off.on = false;
    a = AreaLight::of(off, area);
    EXPECT_FALSE(a.lit || a.ringLit || a.onLight);
    EXPECT_EQ(a.plate, 0);
}

TEST(AreaGeometryTest, ReadoutAndPresetsSitBesideTheAreaOrInsideIt) {
    const Size s{1440, 900};
    // Room below and above.
    EXPECT_EQ(readoutOrigin({400, 100, 400, 600}, 200, s), (Point{500, 708}));
    EXPECT_EQ(presetsOrigin({400, 100, 400, 600}, 300, s), (Point{450, 60}));
    // A bottom edge less than 56 above the screen's: inside, 40 above it.
    EXPECT_EQ(readoutOrigin({400, 100, 400, 750}, 200, s), (Point{500, 810}));
    // A top edge less than 72 below the screen's: inside, 8 below it.
    EXPECT_EQ(presetsOrigin({400, 71, 400, 600}, 300, s), (Point{450, 79}));
    // Never closer than 8 to the screen's sides.
    EXPECT_EQ(readoutOrigin({1300, 100, 140, 300}, 320, s), (Point{1112, 408}));
    EXPECT_EQ(presetsOrigin({0, 100, 140, 300}, 320, s), (Point{8, 60}));
    EXPECT_TRUE(compactPresets({0, 0, 323, 100}));
    EXPECT_FALSE(compactPresets({0, 0, 324, 100}));
}

}  // namespace
}  // namespace orvane
