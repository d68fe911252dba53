/*
 * Checks the model that bears, ages, evicts and removes windows for detections. Each `spawn` takes
 * one kind, a list of detections and a time, and reports the windows born, frozen and removed.
 * `advance` fades windows and returns the ids whose life has ended. Births spend tokens that
 * accrue with time and may evict older windows. Tests pass the time in themselves, so results
 * depend on the order and times of the calls and not on a real clock.
 */
#include "core/window/window_lifecycle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <span>
#include <vector>

using namespace orvane;
using LifecycleKind = WindowLifecycle::Kind;
using Detection = WindowLifecycle::Detection;
using Ids = std::vector<std::int64_t>;

namespace {

// `n` separate 5 × 5 rectangles on a row, far enough apart never to overlap.
std::vector<Rect> separate(int n, double y = 0) {
    // All the rectangles have the same area, so sorting by size leaves them in list order and ids
    // follow the index: rectangle 0 gets the lowest id.
    std::vector<Rect> out;
    for (int i = 0; i < n; ++i) out.emplace_back(i * 10.0, y, 5, 5);
    return out;
}

Ids ids(std::span<const WindowLifecycle::Window> windows) {
    Ids out;
    for (const auto& w : windows) out.push_back(w.id);
    return out;
}

// Both ends are included, so `range(1, 3)` gives 1, 2, 3.
Ids range(std::int64_t first, std::int64_t last) {
    Ids out;
    for (auto i = first; i <= last; ++i) out.push_back(i);
    return out;
}

// Plenty of tokens and long lives, so only the limits decide.
WindowLifecycle::Settings roomy() {
    // A model starts with a tenth of a second's worth of tokens, which here is 100,000, far more
    // than any test spends. The long lifetime keeps old age from removing windows in tests that
    // jump ahead by a second.
    WindowLifecycle::Settings s;
    s.maxSpawnsPerSecond = 1e6;
    s.lifetime = 100;
    return s;
}

}  // namespace

TEST(WindowLifecycle, FreshModelBanksFifteenBirthsForTheLargestDetections) {
    WindowLifecycle model;
    std::vector<Rect> rects;
    // Each rectangle is larger than the one before, and they stand 100 apart so that none covers
    // another. The largest is the last, which is why birth `k` must be rectangle `19 - k`.
    for (int i = 0; i < 20; ++i) rects.emplace_back(i * 100.0, 0, 10 + i, 10 + i);
    const auto changes = model.spawn(LifecycleKind::motion, rects, 0);

    ASSERT_EQ(changes.spawned.size(), 15u);
    for (int k = 0; k < 15; ++k) {
        const auto& w = changes.spawned[k];
        EXPECT_EQ(w.rect, rects[19 - k]) << "largest first";
        EXPECT_EQ(w.id, k + 1);
        EXPECT_EQ(w.serial, k + 1);
        EXPECT_EQ(w.born, 0);
        EXPECT_EQ(w.lifetime, 0.6);
        EXPECT_EQ(w.alpha, 1.0);
        EXPECT_FALSE(w.parent);
        EXPECT_FALSE(w.frozen || w.evicted);
    }
    EXPECT_TRUE(changes.removed.empty());
    // The model lists its windows in birth order, the same order in which `spawned` reports them.
    EXPECT_EQ(std::vector(model.windows().begin(), model.windows().end()), changes.spawned);
}

TEST(WindowLifecycle, YoungWindowCoversWithoutSpendingATokenThenParentsAndFreezes) {
    WindowLifecycle::Settings s;
    s.maxSpawnsPerSecond = 20;  // two tokens, cap two
    WindowLifecycle model(s);
    const Rect a(0, 0, 10, 10), farAway(100, 100, 10, 10);
    // The first face spends one of the two tokens. The next call comes at the same time 0, so
    // nothing is refilled in between.
    ASSERT_EQ(model.spawn(LifecycleKind::face, std::vector{a}, 0).spawned.size(), 1u);

    // Covered `a` costs nothing, so the last token still bears `farAway`.
    auto changes = model.spawn(LifecycleKind::face, std::vector{a, farAway}, 0);
    ASSERT_EQ(changes.spawned.size(), 1u);
    EXPECT_EQ(changes.spawned[0].rect, farAway);

    // A window of another kind is never covered by faces.
    EXPECT_EQ(model.spawn(LifecycleKind::mouth, std::vector{a}, 0.2).spawned.size(), 1u);

    // Older than the refresh age: a new face window continues the first and freezes it.
    changes = model.spawn(LifecycleKind::face, std::vector{a}, 0.2);
    // By 0.2 the bank has refilled to its cap of two. The mouth took one and this face takes the
    // other.
    ASSERT_EQ(changes.spawned.size(), 1u);
    EXPECT_EQ(changes.spawned[0].parent, 1);
    EXPECT_EQ(changes.frozen, Ids{1});
    EXPECT_TRUE(model.windows()[0].frozen);
    // Birth order puts the first face at index 0, the far face at 1, the mouth at 2 and the new
    // face at 3.
    EXPECT_FALSE(model.windows()[2].frozen) << "other kinds never freeze";
    EXPECT_FALSE(changes.spawned[0].frozen) << "a window never freezes itself";
}

TEST(WindowLifecycle, EqualAreasKeepTheirOrderAndTheSecondIsCoveredByTheFirst) {
    WindowLifecycle model;
    // Same area; the second overlaps the first with intersection over union 0.6.
    const Rect first(0, 0, 10, 10), second(2.5, 0, 10, 10), small(50, 0, 1, 1);
    const auto changes = model.spawn(LifecycleKind::motion, std::vector{small, first, second}, 0);
    ASSERT_EQ(changes.spawned.size(), 2u);
    EXPECT_EQ(changes.spawned[0].rect, first);
    EXPECT_EQ(changes.spawned[1].rect, small);
}

TEST(WindowLifecycle, NonPositiveCoverOverlapLetsAnyYoungWindowCoverEverything) {
    WindowLifecycle::Settings s;
    s.coverOverlap = 0;
    WindowLifecycle model(s);
    // The three rectangles do not touch, yet with a threshold of 0 the first birth covers the
    // other two. The rule still holds at 0.05 for a rectangle far away, but only within the same
    // kind.
    EXPECT_EQ(model.spawn(LifecycleKind::hand, separate(3), 0).spawned.size(), 1u);
    EXPECT_TRUE(model.spawn(LifecycleKind::hand, std::vector{Rect(500, 500, 5, 5)}, 0.05).spawned.empty());
    EXPECT_EQ(model.spawn(LifecycleKind::eye, std::vector{Rect(500, 500, 5, 5)}, 0.05).spawned.size(), 1u);
}

TEST(WindowLifecycle, RoleComesFromTheDetectionElseTheParent) {
    WindowLifecycle model;
    const Rect r(0, 0, 10, 10);
    model.spawn(LifecycleKind::motion, std::vector{Detection(r, std::nullopt, InstrumentRole::bass)}, 0);
    // At 0.2 the first window is too old to cover the detection, so a child is born and takes over
    // its role. `.at(0)` throws if nothing was born, so the test fails instead of reading past the
    // end.
    auto child = model.spawn(LifecycleKind::motion, std::vector{Detection(r)}, 0.2).spawned.at(0);
    EXPECT_EQ(child.parent, 1);
    EXPECT_EQ(child.role, InstrumentRole::bass);
    child = model
                .spawn(LifecycleKind::motion,
                       std::vector{Detection(r, Rect(1, 1, 2, 2), InstrumentRole::hit)}, 0.4)
                .spawned.at(0);
    // The detection's own role wins over the bass it would inherit from its parent.
    EXPECT_EQ(child.role, InstrumentRole::hit);
    EXPECT_EQ(child.focus, Rect(1, 1, 2, 2));
    EXPECT_EQ(child.parent, 2) << "the newest matching window";
    // A far detection has no parent, and so no role.
    child = model.spawn(LifecycleKind::motion, std::vector{Rect(100, 100, 5, 5)}, 0.6).spawned.at(0);
    EXPECT_FALSE(child.parent);
    EXPECT_FALSE(child.role);
    // A detection without a focus uses its whole rectangle as the focus.
    EXPECT_EQ(child.focus, child.rect);
}

TEST(WindowLifecycle, ParentNeedsContainmentOfEitherRectangle) {
    WindowLifecycle::Settings s;
    s.freezeCovered = false;
    WindowLifecycle model(s);
    // `advance` is never called here, so this window stays listed after its lifetime and can still
    // be a parent at time 1. A `spawn` does not remove windows for their age.
    model.spawn(LifecycleKind::motion, std::vector{Rect(0, 0, 100, 100)}, 0);
    // A small detection inside a large window: all of it lies in the window.
    EXPECT_EQ(model.spawn(LifecycleKind::motion, std::vector{Rect(10, 10, 5, 5)}, 1).spawned.at(0).parent, 1);
    // A quarter of this one lies in either window: below 0.3.
    EXPECT_FALSE(
        model.spawn(LifecycleKind::motion, std::vector{Rect(95, 95, 10, 10)}, 2).spawned.at(0).parent);

    // Any window now matches, even one without overlap, and the newest is chosen, which is id 3.
    // Settings can be replaced while the model is in use.
    s.freezeOverlap = 0;
    model.settings = s;
    EXPECT_EQ(model.spawn(LifecycleKind::motion, std::vector{Rect(900, 900, 5, 5)}, 3).spawned.at(0).parent,
              3);
}

TEST(WindowLifecycle, EachBirthAtTheLimitEvictsTheOldestWhichFadesWithinEvictionFade) {
    WindowLifecycle model(roomy());
    model.spawn(LifecycleKind::motion, separate(100), 0);
    const auto changes = model.spawn(LifecycleKind::motion, separate(1, 50), 1);
    ASSERT_EQ(changes.spawned.size(), 1u);
    EXPECT_TRUE(changes.removed.empty());
    EXPECT_EQ(model.windows().size(), 101u);
    EXPECT_TRUE(model.windows()[0].evicted);
    EXPECT_FALSE(model.windows()[1].evicted);
    // Eviction does not remove the window. It shortens the life to the current age plus the
    // eviction fade, 1 + 0.12, so the list holds 101 for a while.
    EXPECT_DOUBLE_EQ(model.windows()[0].lifetime, 1.12);

    EXPECT_TRUE(model.advance(1.06).empty());
    // At 1.06 half of the 0.12 fade is left, hence 0.5.
    EXPECT_NEAR(model.windows()[0].alpha, 0.5, 1e-9);
    EXPECT_EQ(model.windows()[1].alpha, 1.0);
    // An evicted window's alpha never rises again.
    model.settings.evictionFade = 0.01;
    model.advance(1.07);
    // With a fade of 0.01 and 0.05 still to live, the window would count as fully opaque again.
    // Its alpha stays at the lower earlier value, which avoids a visible flash.
    EXPECT_NEAR(model.windows()[0].alpha, 0.5, 1e-9);
    EXPECT_EQ(model.advance(1.2), Ids{1});
}

TEST(WindowLifecycle, HardLimitRemovesTheOldestOutright) {
    WindowLifecycle model(roomy());
    model.spawn(LifecycleKind::motion, separate(100), 0);
    // The limit is 100 and the margin 10, so these ten births evict ten windows but remove none.
    // All 110 remain because no time has passed for the fades.
    model.spawn(LifecycleKind::motion, separate(10, 50), 1);
    ASSERT_EQ(model.windows().size(), 110u);

    // The next birth would make 111, so the oldest goes at once without finishing its fade, and
    // `spawn` reports it in `removed`.
    const auto changes = model.spawn(LifecycleKind::motion, separate(1, 100), 1);
    EXPECT_EQ(changes.removed, Ids{1});
    EXPECT_EQ(model.windows().size(), 110u);
    EXPECT_EQ(model.windows().front().id, 2);
}

TEST(WindowLifecycle, LoweredLimitShrinksTheListAtTheNextBirth) {
    WindowLifecycle model(roomy());
    model.spawn(LifecycleKind::motion, separate(60), 0);
    model.settings.maxWindows = 25;  // margin 4
    const auto changes = model.spawn(LifecycleKind::motion, separate(1, 50), 1);
    // The hard limit is now 25 + 4 = 29. With the new birth there are 61 windows, so 61 − 29 = 32
    // go at once, starting with the oldest.
    EXPECT_EQ(changes.removed, range(1, 32));
    EXPECT_EQ(model.windows().size(), 29u);
    EXPECT_EQ(model.windows().front().id, 33);
    // The list is still four above the limit, yet its front is not fading: one birth does not
    // evict the whole excess.
    EXPECT_FALSE(model.windows().front().evicted);
}

TEST(WindowLifecycle, WindowBornInTheSameCallCanBeRemovedAgain) {
    auto s = roomy();
    s.maxWindows = 0;  // hard limit 4
    WindowLifecycle model(s);
    // Births 2 to 6 each evict the oldest window not yet evicted, and births 5 and 6 also exceed
    // the hard limit of 4, removing 1 and 2. Both ids therefore appear in `spawned` and in
    // `removed`, so a reader has to apply the births before the removals.
    const auto changes = model.spawn(LifecycleKind::motion, separate(6), 0);
    EXPECT_EQ(ids(changes.spawned), range(1, 6));
    EXPECT_EQ(changes.removed, (Ids{1, 2}));
    EXPECT_EQ(ids(model.windows()), range(3, 6));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(model.windows()[i].evicted);
    EXPECT_FALSE(model.windows()[3].evicted) << "evicted only by the next birth";

    // A negative limit counts as none.
    model.settings.maxWindows = -5;
    // The hard limit stays at 0 + 4, not −5 + 4, so one birth removes exactly one window.
    EXPECT_EQ(model.spawn(LifecycleKind::motion, separate(1, 50), 1).removed, Ids{3});
    EXPECT_EQ(model.windows().size(), 4u);
}

TEST(WindowLifecycle, HardMargin) {
    // The margin is a tenth of the limit in whole numbers but at least 4: 39 gives 3 and is raised
    // to 4, 40 gives exactly 4, and 109 gives 10.
    const struct {
        int maxWindows;
        std::int64_t margin;
    } cases[] = {{-3, 4}, {0, 4}, {20, 4}, {39, 4}, {40, 4}, {100, 10}, {109, 10}, {1000, 100}};
    for (const auto& c : cases)
        EXPECT_EQ(WindowLifecycle::hardMargin(c.maxWindows), c.margin) << c.maxWindows;
}

TEST(WindowLifecycle, AdvanceFadesTheEndOfLifeAndRemovesAtTheLifetime) {
    WindowLifecycle model;
    model.spawn(LifecycleKind::motion, separate(1), 0);
    // A policy passed to `spawn` replaces the settings for that call. This face lives 0.05 beside
    // a motion window with the default 0.6, and neither covers the other because their kinds
    // differ.
    model.spawn(LifecycleKind::face, separate(1), 0, WindowLifecycle::Policy{0.05, 0.15});
    EXPECT_TRUE(model.advance(0).empty());
    EXPECT_EQ(model.windows()[0].alpha, 1.0);
    EXPECT_EQ(model.windows()[1].alpha, 1.0);

    model.advance(0.025);
    EXPECT_EQ(model.windows()[0].alpha, 1.0);
    EXPECT_NEAR(model.windows()[1].alpha, 0.5, 1e-9) << "a short life fades over all of it";

    // The lifetime itself is already past the end: a window is removed when its age reaches it,
    // not only when it exceeds it.
    EXPECT_EQ(model.advance(0.05), Ids{2});
    model.advance(0.55);
    // The default fade takes the last 0.1 of the life, so 0.05 before the end leaves half.
    EXPECT_NEAR(model.windows()[0].alpha, 0.5, 1e-9);
    EXPECT_EQ(model.advance(0.6), Ids{1});
    EXPECT_TRUE(model.windows().empty());
}

TEST(WindowLifecycle, TokensAccrueOnlyForwardAndNeverBeyondTheBank) {
    WindowLifecycle::Settings s;
    s.maxSpawnsPerSecond = 10;  // one token, cap one
    WindowLifecycle model(s);
    EXPECT_EQ(model.spawn(LifecycleKind::motion, separate(3), 1).spawned.size(), 1u);
    model.advance(0.5);  // back in time: nothing accrues
    EXPECT_TRUE(model.spawn(LifecycleKind::motion, separate(3, 20), 0.5).spawned.empty());
    // The step back to 0.5 also moved the reference time. From there 0.25 seconds accrue 2.5
    // tokens, capped at one. Measured from time 1 there would be none.
    EXPECT_EQ(model.spawn(LifecycleKind::motion, separate(3, 40), 0.75).spawned.size(), 1u);
    // A long pause banks no more than the cap.
    EXPECT_EQ(model.spawn(LifecycleKind::motion, separate(3, 60), 100).spawned.size(), 1u);

    // Below ten per second the first birth waits for tokens; the bank's floor is one.
    s.maxSpawnsPerSecond = 5;
    WindowLifecycle slow(s);
    // Five per second starts the bank at half a token, which is not enough for a birth. By 0.25
    // another 1.25 have accrued, and the floor of one lets the bank hold the whole token a birth
    // needs.
    EXPECT_TRUE(slow.spawn(LifecycleKind::motion, separate(1), 0).spawned.empty());
    EXPECT_EQ(slow.spawn(LifecycleKind::motion, separate(2), 0.25).spawned.size(), 1u);

    // No rate, or a rate that is no number, bears nothing and breaks nothing.
    for (double rate : {0.0, -50.0, std::nan("")}) {
        s.maxSpawnsPerSecond = rate;
        WindowLifecycle none(s);
        none.spawn(LifecycleKind::motion, separate(1), 0);
        // Ten seconds would be enough for any positive rate used here. A NaN must not get into the
        // token count either, since comparisons with it are false.
        EXPECT_TRUE(none.spawn(LifecycleKind::motion, separate(1), 10).spawned.empty()) << rate;
    }
}

TEST(WindowLifecycle, ExtendScalesTheRemainingLifeOfLiveWindowsOfTheKinds) {
    WindowLifecycle model(roomy());
    model.settings.lifetime = 0.6;
    // With room for two, the third birth evicts the first face. That leaves an evicted face, a
    // live face and a window of another kind to tell apart.
    model.settings.maxWindows = 2;
    model.spawn(LifecycleKind::face, std::vector{Rect(0, 0, 5, 5)}, 0);
    model.spawn(LifecycleKind::face, std::vector{Rect(50, 0, 5, 5)}, 0.1);
    model.spawn(LifecycleKind::motion, std::vector{Rect(100, 0, 5, 5)}, 0.1);  // evicts the first face
    ASSERT_TRUE(model.windows()[0].evicted);
    const double evictedLifetime = model.windows()[0].lifetime;

    model.extend({LifecycleKind::face}, 2, 0.3);
    // An evicted window keeps its short life, or extending it would undo the eviction.
    EXPECT_EQ(model.windows()[0].lifetime, evictedLifetime);
    // Only what remains is scaled, not the whole life: doubling 0.6 outright would give 1.2.
    EXPECT_DOUBLE_EQ(model.windows()[1].lifetime, 1.0);  // 0.2 old: 0.2 + 2 × 0.4
    EXPECT_EQ(model.windows()[2].lifetime, 0.6);

    // A life already over is left alone.
    model.extend({LifecycleKind::face}, 2, 5);
    EXPECT_DOUBLE_EQ(model.windows()[1].lifetime, 1.0);
}

TEST(WindowLifecycle, RelocateMovesRectAndFocusOfEveryWindow) {
    WindowLifecycle model;
    model.spawn(LifecycleKind::motion, std::vector{Detection(Rect(0, 0, 10, 10), Rect(2, 2, 4, 4))}, 0);
    // The function is applied to the rectangle and the focus separately, so one that does more
    // than shift must suit both.
    model.relocate([](const Rect& r) { return r.offsetBy(100, 50); });
    EXPECT_EQ(model.windows()[0].rect, Rect(100, 50, 10, 10));
    EXPECT_EQ(model.windows()[0].focus, Rect(102, 52, 4, 4));
}

TEST(WindowLifecycle, RemoveAllKeepsTheCounters) {
    WindowLifecycle model;
    model.spawn(LifecycleKind::motion, separate(6), 0);
    // The ids come back in birth order. The counters go on afterwards, so an id names at most one
    // window in the life of a model.
    EXPECT_EQ(model.removeAll(), range(1, 6));
    model.spawn(LifecycleKind::motion, separate(3), 1);
    EXPECT_EQ(model.removeAll(), range(7, 9));
    EXPECT_TRUE(model.windows().empty());
    const auto w = model.spawn(LifecycleKind::motion, separate(1), 2).spawned.at(0);
    EXPECT_EQ(w.id, 10);
    EXPECT_EQ(w.serial, 10);
}

TEST(WindowLifecycle, Titles) {
    using Style = WindowLifecycle::TitleStyle;
    // In the brand style, serials 12 and 24 give the bare name even when a role is set. Otherwise
    // a role replaces the brand or kind word, using its own vocabulary: hit reads "kick", sparkle
    // "hat" and silent "pad". The kind style has no such exception at 12.
    const struct {
        LifecycleKind kind;
        std::int64_t serial;
        std::optional<InstrumentRole> role;
        Style style;
        const char* title;
    } cases[] = {
        {LifecycleKind::motion, 11, {}, Style::brand, "orvane#11"},
        {LifecycleKind::motion, 12, {}, Style::brand, "orvane.app"},
        {LifecycleKind::face, 24, InstrumentRole::hit, Style::brand, "orvane.app"},
        {LifecycleKind::motion, 13, InstrumentRole::sparkle, Style::brand, "hat#13"},
        {LifecycleKind::face, 12, {}, Style::kind, "face#12"},
        {LifecycleKind::mouth, 3, {}, Style::kind, "mouth#3"},
        {LifecycleKind::face, 7, InstrumentRole::hit, Style::kind, "kick#7"},
        {LifecycleKind::eye, 5, InstrumentRole::bass, Style::kind, "bass#5"},
        {LifecycleKind::eye, 5, InstrumentRole::voice, Style::kind, "voice#5"},
        {LifecycleKind::eye, 5, InstrumentRole::silent, Style::brand, "pad#5"},
    };
    for (const auto& c : cases) {
        WindowLifecycle::Window w;
        w.kind = c.kind;
        w.serial = c.serial;
        w.role = c.role;
        EXPECT_EQ(w.title(c.style), c.title);
    }
    WindowLifecycle::Window w;
    w.kind = LifecycleKind::torso;
    w.serial = 40;
    // Without an argument the title uses the kind style.
    EXPECT_EQ(w.title(), "torso#40");
}

TEST(WindowLifecycle, KindAndTitleStyleStrings) {
    for (LifecycleKind k : WindowLifecycle::allKinds) EXPECT_EQ(parseChoice<LifecycleKind>(toString(k)), k);
    EXPECT_EQ(toString(LifecycleKind::torso), "torso");
    EXPECT_EQ(parseChoice<LifecycleKind>("body"), LifecycleKind::body);
    EXPECT_FALSE(parseChoice<LifecycleKind>("Face"));
    EXPECT_FALSE(parseChoice<LifecycleKind>(""));
    // `parts` is ordered, and these two checks fix its ends.
    EXPECT_EQ(WindowLifecycle::parts.front(), LifecycleKind::eye);
    EXPECT_EQ(WindowLifecycle::parts.back(), LifecycleKind::body);
    EXPECT_EQ(parseChoice<WindowLifecycle::TitleStyle>("kind"), WindowLifecycle::TitleStyle::kind);
    EXPECT_EQ(toString(WindowLifecycle::TitleStyle::brand), "brand");
    EXPECT_FALSE(parseChoice<WindowLifecycle::TitleStyle>("Brand"));
}

TEST(WindowLifecycle, ManyFramesAtTheLimitKeepTheListConsistent) {
    WindowLifecycle::Settings s;
    // This is 15 tokens per frame at 60 frames a second against 40 detections, so births keep
    // running into both the token bank and the window limit.
    s.maxSpawnsPerSecond = 900;
    s.lifetime = 2;
    WindowLifecycle model(s);
    std::set<std::int64_t> live, gone;
    std::int64_t born = 0;
    for (int frame = 0; frame < 400; ++frame) {
        const double now = frame / 60.0;
        std::vector<Rect> rects;
        for (int i = 0; i < 40; ++i)
            rects.emplace_back((i * 37 + frame * 3) % 1400, (i * 53) % 880, 20 + i, 20 + i);
        const auto changes = model.spawn(LifecycleKind::motion, rects, now);
        for (const auto& w : changes.spawned) {
            EXPECT_EQ(w.id, ++born);
            // Births go into the set before removals are handled, because one `spawn` can bear a
            // window and remove it again.
            live.insert(w.id);
        }
        auto removed = model.advance(now);
        // Windows leave in two ways, by ageing in `advance` and by the hard limit in `spawn`. Both
        // lists are needed for the bookkeeping to match the model.
        removed.insert(removed.end(), changes.removed.begin(), changes.removed.end());
        for (auto id : removed) {
            // Erasing must find the id, so nothing is removed that was never born. The check on
            // `gone` ensures that no id is reported twice.
            EXPECT_EQ(live.erase(id), 1u) << id;
            EXPECT_TRUE(gone.insert(id).second) << id;
        }
        const auto windows = model.windows();
        ASSERT_LE(windows.size(), 110u);
        // The set iterates in ascending order, so this comparison also checks that the model keeps
        // its windows sorted by id.
        EXPECT_EQ(ids(windows), Ids(live.begin(), live.end())) << frame;
    }
    // Guards against an empty success: if few windows were born, the limits would hardly have been
    // tested.
    EXPECT_GT(born, 1000);
}
