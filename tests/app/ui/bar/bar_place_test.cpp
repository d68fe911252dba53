#include "app/ui/bar/bar_place.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/app/ui/bar/bar_testing.h"

namespace orvane {
namespace {

// Two displays side by side in model points: a laptop below a dock of 25 points, and a
// wider one to its right without a dock.

TEST(BarPlaceTest, StoredPlaceReadsStrictlyAndRoundTrips) {
    const BarPlace place{"uuid-wide", -120.5, 300};
    const auto text = place.encode();
    ASSERT_TRUE(text);
    EXPECT_EQ(BarPlace::decode(*text), place);
    EXPECT_EQ(BarPlace::decode(R"({"display":"a","dx":3,"dy":-4})"), (BarPlace{"a", 3, -4}));

    for (const char* bad :
         {"", "[]", "null", "{\"display\":\"a\",\"dx\":1}", "{\"display\":1,\"dx\":1,\"dy\":1}",
          "{\"display\":\"a\",\"dx\":\"1\",\"dy\":1}", "{\"display\":\"a\",\"dx\":true,\"dy\":1}",
          "{\"display\":\"a\",\"dx\":1,\"dy\":1e999}", "{\"display\":\"a\",\"dx\":1,\"dy\":1"})
        EXPECT_FALSE(BarPlace::decode(bad)) << bad;
    // A value that could not be read back is not written.
    EXPECT_FALSE((BarPlace{"a", std::numeric_limits<double>::quiet_NaN(), 0}).encode());
}

TEST(BarPlaceTest, PlaceOfAPanelMeasuresFromTheVisibleFrame) {
    // Home on the laptop: panel 648 wide centred, bar bottom line 72 above the dock.
    const Point home = barHome(testing::laptopScreen().visibleFrame, 648);
    EXPECT_EQ(home, (Point{720 - 324, 25 + 72 - 32}));
    EXPECT_EQ(BarPlace::of(Rect(home, Size{648, 112}), testing::laptopScreen().visibleFrame, "uuid-laptop"),
              (BarPlace{"uuid-laptop", 0, 72}));
    // And back: a remembered place gives the origin it was taken from.
    const BarPlace moved{"uuid-wide", 200, 400};
    const Point origin = barOrigin(moved, testing::wideScreen().visibleFrame, 648, 600);
    EXPECT_EQ(BarPlace::of(Rect(origin, Size{648, 112}), testing::wideScreen().visibleFrame, "uuid-wide"),
              moved);
}

TEST(BarPlaceTest, ClampingKeepsTheBarInsideTheVisibleFrame) {
    // Panel 648 wide; the bar of the last fit 600 wide leaves 24 points of margin each side.
    const Rect v = testing::laptopScreen().visibleFrame;  // x 0...1440, y 25...875
    struct Case {
        Point in;
        double lastBar;
        Point out;
    };
    for (const Case& c : {
             Case{{100, 300}, 600, {100, 300}},   // inside: unchanged
             Case{{-500, 300}, 600, {-24, 300}},  // left edge of the bar on the frame's left
             Case{{2000, 300}, 600, {1440 - 648 + 24, 300}},
             Case{{100, -100}, 600, {100, 25 - 32}},   // bottom line on the frame's bottom
             Case{{100, 5000}, 600, {100, 875 - 96}},  // top line on the frame's top
             Case{{-500, 300}, 0, {-24, 300}},         // no fit yet: the margin is P - 48
             Case{{-500, 300}, 400, {-124, 300}},      // a narrower bar may go further out
         }) {
        EXPECT_EQ(barClamped(c.in, v, 648, c.lastBar), c.out) << c.in.x << "," << c.in.y;
    }
    // A frame narrower than the bar: the right bound wins.
    EXPECT_EQ(barClamped({0, 100}, Rect(0, 0, 500, 900), 648, 600).x, 500 - 648 + 24);
}

TEST(BarPlaceTest, LegacyRectangleReadsTheEarlierForm) {
    EXPECT_EQ(parseBarRect("{{10, 20}, {600, 48}}"), Rect(10, 20, 600, 48));
    EXPECT_EQ(parseBarRect("{{-10.5,2e2},{1,2}}"), Rect(-10.5, 200, 1, 2));
    EXPECT_EQ(parseBarRect(barRectText(Rect(1.25, -3, 640, 112))), Rect(1.25, -3, 640, 112));
    for (const char* bad : {"", "{{10, 20}, {600}}", "{{10, 20}, {600, 48}} x", "{10, 20, 600, 48}",
                            "{{nan, 20}, {600, 48}}", "{{10, 20}, {600, inf}}", "{{1e999, 0}, {1, 1}}"})
        EXPECT_FALSE(parseBarRect(bad)) << bad;
}

TEST(BarPlaceTest, PlacementPrefersTheSavedPlaceThenTheLegacyRectangleThenHome) {
    using From = BarPlacement::From;
    BarPlacementInput base;
    base.screens = {testing::laptopScreen(), testing::wideScreen()};
    base.stage = testing::laptopScreen();
    base.panelWidth = 648;
    base.lastBarWidth = 600;

    struct Case {
        const char* name;
        std::optional<BarPlace> saved;
        std::optional<std::string> legacy;
        bool commandLine;
        From from;
        std::string screen;
        Point origin;
    };
    const Rect wv = testing::wideScreen().visibleFrame;
    for (const Case& c : {
             Case{"first launch", {}, {}, false, From::home, "Built-in", {720 - 324, 65}},
             Case{"saved on the wide display",
                  BarPlace{"uuid-wide", 100, 200},
                  {},
                  false,
                  From::saved,
                  "Wide",
                  {wv.midX() + 100 - 324, 200 - 32}},
             Case{"saved far off is clamped",
                  BarPlace{"uuid-wide", 5000, -50},
                  {},
                  false,
                  From::saved,
                  "Wide",
                  {wv.maxX() - 648 + 24, -32}},
             Case{"saved display gone, legacy used",
                  BarPlace{"uuid-gone", 0, 72},
                  "{{2000, 500}, {600, 48}}",
                  false,
                  From::legacy,
                  "Wide",
                  {2300 - 324, 500 - 32}},
             Case{"legacy clamped to the screen it meets",
                  {},
                  "{{1300, 10}, {600, 48}}",
                  false,
                  From::legacy,
                  "Built-in",
                  {1440 - 648 + 24, 25 - 32}},
             Case{"legacy on no screen",
                  {},
                  "{{-9000, 0}, {600, 48}}",
                  false,
                  From::home,
                  "Built-in",
                  {396, 65}},
             Case{"legacy unreadable", {}, "junk", false, From::home, "Built-in", {396, 65}},
             Case{"screen from the command line skips the legacy",
                  {},
                  "{{2000, 500}, {600, 48}}",
                  true,
                  From::home,
                  "Built-in",
                  {396, 65}},
         }) {
        BarPlacementInput in = base;
        in.saved = c.saved;
        in.legacyRect = c.legacy;
        in.commandLineScreen = c.commandLine;
        const auto placed = barPlacement(in);
        ASSERT_TRUE(placed) << c.name;
        EXPECT_EQ(placed->from, c.from) << c.name;
        EXPECT_EQ(placed->screen.name, c.screen) << c.name;
        EXPECT_EQ(placed->origin, c.origin) << c.name;
    }

    BarPlacementInput none;
    none.panelWidth = 648;
    EXPECT_FALSE(barPlacement(none));
}

TEST(BarPlaceTest, TitleStepIsTheFirstWhoseWidestFaceFits) {
    // A visible width of 1000 allows 550.
    const auto widths = [](std::vector<double> w) { return [w](int step) { return w[std::size_t(step)]; }; };
    EXPECT_EQ(barFitStep(widths({600, 560, 540, 500}), 1000), 2);
    EXPECT_EQ(barFitStep(widths({550, 500, 400, 300}), 1000), 0);
    EXPECT_EQ(barFitStep(widths({900, 800, 700, 551}), 1000), 4);
    EXPECT_EQ(barFitStep(widths({900, 800, 700, 600}), 700), 4);
}

TEST(BarPlaceTest, FitSizesThePanelAndKeepsTheRightEdgeOrCentre) {
    BarFitInput in;
    in.normal = 600;
    in.setup = 500;
    in.panel = Rect(100, 50, 648, 112);
    in.visible = true;
    in.lastBar = {false, 600};

    // Unchanged: nothing to do.
    BarFit f = barFit(in);
    EXPECT_FALSE(f.frame);
    EXPECT_EQ(f.shift, 0);
    EXPECT_EQ(f.lastBar, (LastBar{false, 600}));

    // The normal face grows past the setup face: the bar keeps its left edge (x 124).
    in.normal = 701;
    f = barFit(in);
    ASSERT_TRUE(f.frame);
    EXPECT_EQ(*f.frame, Rect(100 + 24 - (750 - 701) / 2.0, 50, 750, 112));
    EXPECT_EQ(f.lastBar, (LastBar{false, 701}));

    // The setup face is the widest: the panel keeps one size; the normal bar shrinking inside it
    // moves the panel so the bar's left edge stays.
    in.normal = 400;
    in.setup = 600;
    in.lastBar = {false, 500};
    f = barFit(in);
    EXPECT_FALSE(f.frame);
    EXPECT_EQ(f.shift, -50);
    // Switching to the setup face keeps the panel and does not shift it.
    in.setupShown = true;
    f = barFit(in);
    EXPECT_FALSE(f.frame);
    EXPECT_EQ(f.shift, 0);
    EXPECT_EQ(f.lastBar, (LastBar{true, 600}));

    // In a face (or hidden, or first fit) a new size keeps the panel's centre.
    in.setup = 800;
    f = barFit(in);
    ASSERT_TRUE(f.frame);
    EXPECT_EQ(f.frame->midX(), in.panel.midX());
    EXPECT_EQ(f.frame->width(), 848);

    // Force sets the frame even when the size is the same; a panel of another height is refit.
    BarFitInput same;
    same.normal = 600;
    same.panel = Rect(0, 0, 648, 112);
    same.force = true;
    EXPECT_EQ(barFit(same).frame, Rect(0, 0, 648, 112));
    same.force = false;
    same.panel = Rect(0, 0, 600, 60);
    EXPECT_EQ(barFit(same).frame, Rect(-24, 0, 648, 112));

    // Nothing laid out yet: no change, the last fit stays.
    BarFitInput empty;
    empty.panel = Rect(0, 0, 600, 60);
    EXPECT_FALSE(barFit(empty).frame);
    EXPECT_FALSE(barFit(empty).lastBar);
    empty.normal = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(barFit(empty).lastBar);
}

TEST(BarPlaceTest, RecheckPlacesAgainOnlyWhatIsLostOrAway) {
    struct Case {
        const char* name;
        std::optional<BarPlace> saved;
        Rect panel;
        std::optional<std::string> on;
        BarRecheck expected;
    };
    const Rect onWide(2000, 100, 648, 112);
    const Rect nowhere(-9000, -9000, 648, 112);
    for (const Case& c : {
             Case{"remembered display, bar on it", BarPlace{"uuid-wide", 0, 72}, onWide, "DP-1",
                  BarRecheck::nothing},
             Case{"remembered display, bar on another", BarPlace{"uuid-wide", 0, 72},
                  Rect(100, 100, 648, 112), "eDP-1", BarRecheck::place},
             Case{"remembered display, bar on none",
                  BarPlace{"uuid-wide", 0, 72},
                  nowhere,
                  {},
                  BarRecheck::place},
             Case{"remembered display gone, bar on none",
                  BarPlace{"uuid-gone", 0, 72},
                  nowhere,
                  {},
                  BarRecheck::home},
             Case{"remembered display gone, bar on some display", BarPlace{"uuid-gone", 0, 72}, onWide,
                  "DP-1", BarRecheck::nothing},
             Case{"nothing remembered, bar on none", {}, nowhere, {}, BarRecheck::home},
         }) {
        EXPECT_EQ(barRecheck({c.saved, {testing::laptopScreen(), testing::wideScreen()}, c.panel, c.on}),
                  c.expected)
            << c.name;
    }
}

TEST(BarPlaceTest, FollowingTheStageKeepsTheLastOffsets) {
    EXPECT_EQ(barFollowPlace(BarPlace{"uuid-laptop", -200, 300}, "uuid-wide"),
              (BarPlace{"uuid-wide", -200, 300}));
    EXPECT_EQ(barFollowPlace(std::nullopt, "uuid-wide"), (BarPlace{"uuid-wide", 0, 72}));
}

TEST(BarPlaceTest, OnlyTheUsersDragsAreRememberedAndOnlyPlainDropsMoveTheStage) {
    EXPECT_TRUE(barRemembersMove({}));
    const auto guard = [](auto change) {
        BarMoveGuard g;
        change(g);
        return barRemembersMove(g);
    };
    EXPECT_FALSE(guard([](BarMoveGuard& g) { g.parked = true; }));
    EXPECT_FALSE(guard([](BarMoveGuard& g) { g.placing = true; }));
    EXPECT_FALSE(guard([](BarMoveGuard& g) { g.returning = true; }));
    EXPECT_FALSE(guard([](BarMoveGuard& g) { g.alpha = 0.5; }));
    EXPECT_TRUE(guard([](BarMoveGuard& g) { g.alpha = 0.51; }));
    EXPECT_FALSE(guard([](BarMoveGuard& g) { g.setupShown = true; }));
    EXPECT_FALSE(guard([](BarMoveGuard& g) { g.erasShown = true; }));
    EXPECT_FALSE(guard([](BarMoveGuard& g) { g.onScreen = false; }));
    EXPECT_FALSE(guard([](BarMoveGuard& g) { g.screenHasId = false; }));

    EXPECT_TRUE(barDropFollows({}));
    const auto drop = [](auto change) {
        BarDrop d;
        change(d);
        return barDropFollows(d);
    };
    EXPECT_FALSE(drop([](BarDrop& d) { d.stageFollows = false; }));
    EXPECT_FALSE(drop([](BarDrop& d) { d.alone = true; }));
    EXPECT_FALSE(drop([](BarDrop& d) { d.parked = true; }));
    EXPECT_FALSE(drop([](BarDrop& d) { d.setupShown = true; }));
    EXPECT_FALSE(drop([](BarDrop& d) { d.erasShown = true; }));
    EXPECT_FALSE(drop([](BarDrop& d) { d.onScreen = false; }));
}

}  // namespace
}  // namespace orvane
