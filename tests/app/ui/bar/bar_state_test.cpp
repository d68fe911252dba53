#include "app/ui/bar/bar_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace orvane {
namespace {

using Control = ControlBarState::Control;

// Two adjoining controls and one further along the row.
void putRow(ControlBarState& state) {
    state.frames[Control::windows] = QRectF(10, 8, 40, 48);  // 10...50
    state.frames[Control::sound] = QRectF(50, 8, 40, 48);    // 50...90
    state.frames[Control::settings] = QRectF(130, 8, 36, 48);
}

// Steps the springs at the canvas's pace until they rest; the number of frames it took.
int settle(ControlBarState& state, int limit = 600) {
    for (int i = 0; i < limit; ++i) {
        if (!state.step(1.0 / 60)) return i + 1;
    }
    return limit;
}

bool sameRect(const QRectF& a, const QRectF& b) {
    return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height();
}

TEST(BarStateTest, TitleWidthsFollowTheStep) {
    struct Case {
        Control control;
        std::array<std::optional<double>, 5> widths;
    };
    const std::nullopt_t no = std::nullopt;
    const std::vector<Case> cases{
        {Control::close, {160, 120, no, no, no}},   {Control::era5, {160, 120, no, no, no}},
        {Control::preset, {160, 120, no, no, no}},  {Control::stickers, {66, 66, no, no, no}},
        {Control::effect, {160, 120, 120, no, no}}, {Control::camera, {128, 100, 100, 100, no}},
        {Control::record, {64, 64, 64, 64, no}},    {Control::light, {0, 0, no, no, no}},
        {Control::stage, {0, 0, no, no, no}},       {Control::soundCard, {0, 0, 0, no, no}},
        {Control::file, {74, 74, 74, 74, 74}},      {Control::screen, {no, no, no, no, no}},
        {Control::area, {no, no, no, no, no}},
    };
    ControlBarState::Metrics metrics;
    for (const Case& c : cases) {
        for (int step = 0; step <= 4; ++step) {
            metrics.step = step;
            EXPECT_EQ(metrics.title(c.control), c.widths[step])
                << "control " << static_cast<int>(c.control) << " step " << step;
        }
    }
    metrics.step = 4;
    for (const Control c : ControlBarState::allControls) {
        EXPECT_EQ(metrics.title(c).has_value(), c == Control::file) << static_cast<int>(c);
    }
}

TEST(BarStateTest, EraStopsByIndexAndTheControlLists) {
    EXPECT_EQ(ControlBarState::era(0), Control::era0);
    EXPECT_EQ(ControlBarState::era(6), Control::era6);
    for (const int index : {7, 9, -1, 1000}) EXPECT_EQ(ControlBarState::era(index), Control::era7) << index;

    // Both lists hold every control exactly once.
    for (const auto* list : {&ControlBarState::allControls, &ControlBarState::order}) {
        std::vector<int> seen(ControlBarState::controlCount, 0);
        for (const Control c : *list) ++seen[static_cast<int>(c)];
        EXPECT_EQ(seen, std::vector<int>(ControlBarState::controlCount, 1));
    }
    EXPECT_EQ(ControlBarState::allControls.back(), Control::soundCard);
}

TEST(BarStateTest, WithoutFramesNothingIsFoundAndTheGlowStaysDark) {
    ControlBarState state;
    state.pointer(QPointF(20, 20));
    EXPECT_EQ(state.lit(), std::nullopt);
    EXPECT_TRUE(sameRect(state.glow().rect, QRectF()));
    EXPECT_EQ(state.glow().opacity, 0);

    // An active control without a frame is lit but holds no glow.
    state.setActive(Control::light);
    EXPECT_EQ(state.lit(), Control::light);
    EXPECT_EQ(state.glow().opacity, 0);
    EXPECT_FALSE(state.step(1.0 / 60));
}

TEST(BarStateTest, APointIsFoundInHalfOpenFramesInScanOrder) {
    ControlBarState state;
    putRow(state);
    struct Case {
        QPointF point;
        std::optional<Control> lit;
    };
    for (const Case& c : {
             Case{{50, 20}, Control::sound},  // shared edge: the frame whose minimum it is
             Case{{49.99, 20}, Control::windows},
             Case{{10, 8}, Control::windows},  // top-left corner is inside
             Case{{90, 20}, std::nullopt},     // right edge is outside
             Case{{30, 56}, std::nullopt},     // bottom edge is outside
             Case{{100, 20}, std::nullopt},
         }) {
        state.pointer(c.point);
        EXPECT_EQ(state.lit(), c.lit) << c.point.x() << "," << c.point.y();
    }

    // Overlapping frames: the earlier control in the scan order wins (camera before windows).
    state.frames[Control::camera] = QRectF(0, 0, 200, 60);
    state.pointer(QPointF(30, 20));
    EXPECT_EQ(state.lit(), Control::camera);
}

TEST(BarStateTest, ThePointerEnteringBetweenControlsAnchorsTheNearest) {
    struct Case {
        QPointF entry;
        Control anchor;
    };
    // Gap between sound (ends at 90) and settings (starts at 130): 110 is equally far from both, and
    // sound comes first in the scan order.
    for (const Case& c : {Case{{100, 20}, Control::sound}, Case{{110, 20}, Control::sound},
                          Case{{125, 20}, Control::settings}, Case{{30, 2}, Control::windows}}) {
        ControlBarState state;
        putRow(state);
        state.pointer(c.entry);
        EXPECT_EQ(state.lit(), std::nullopt);
        const auto glow = state.glow();
        EXPECT_TRUE(sameRect(glow.rect, ControlBarState::stretch(state.frames[c.anchor], c.entry)))
            << c.entry.x();
        EXPECT_EQ(glow.opacity, 1);
    }
}

TEST(BarStateTest, TheAnchorStaysWhenThePointerMovesIntoAGap) {
    ControlBarState state;
    putRow(state);
    state.pointer(QPointF(140, 20));  // on settings
    state.pointer(QPointF(95, 20));   // in the gap, nearer to sound: the anchor stays settings
    EXPECT_TRUE(sameRect(state.glow().rect,
                         ControlBarState::stretch(state.frames[Control::settings], QPointF(95, 20))));
}

TEST(BarStateTest, StretchLeansTowardsThePointWithinItsCaps) {
    const QRectF r(100, 10, 40, 30);  // 100...140 by 10...40
    struct Case {
        QPointF point;
        QRectF expected;
    };
    for (const Case& c : {
             Case{{120, 20}, r},                                     // inside: unchanged
             Case{{150, 20}, QRectF(100 + 1.35, 10, 44.5, 30)},      // 10 right: pull 4.5
             Case{{200, 20}, QRectF(100 + 3.6, 10, 52, 30)},         // capped at 12
             Case{{80, 20}, QRectF(100 - 9 - 2.7, 10, 49, 30)},      // 20 left: pull 9
             Case{{120, 0}, QRectF(100, 10 - 4 - 1.2, 40, 34)},      // 10 above: capped at 4
             Case{{120, 44}, QRectF(100, 10 + 0.54, 40, 31.8)},      // 4 below: pull 1.8
             Case{{160, 100}, QRectF(100 + 2.7, 10 + 1.2, 49, 34)},  // corner: both
         }) {
        const QRectF s = ControlBarState::stretch(r, c.point);
        EXPECT_NEAR(s.x(), c.expected.x(), 1e-9) << c.point.x() << "," << c.point.y();
        EXPECT_NEAR(s.y(), c.expected.y(), 1e-9) << c.point.x() << "," << c.point.y();
        EXPECT_NEAR(s.width(), c.expected.width(), 1e-9) << c.point.x() << "," << c.point.y();
        EXPECT_NEAR(s.height(), c.expected.height(), 1e-9) << c.point.x() << "," << c.point.y();
    }
}

TEST(BarStateTest, TheGlowTargetFollowsItsRulesInOrder) {
    ControlBarState state;
    putRow(state);
    const QRectF windows = state.frames[Control::windows];
    const QRectF sound = state.frames[Control::sound];

    state.pointer(QPointF(30, 20));
    EXPECT_TRUE(sameRect(state.glow().rect, windows));
    EXPECT_EQ(state.glow().opacity, 1);

    // Quiet region: the glow settles dark on the anchor.
    state.quiet = QRectF(0, 0, 50, 60);
    EXPECT_TRUE(sameRect(state.glow().rect, windows));
    EXPECT_EQ(state.glow().opacity, 0);
    state.quiet.reset();

    // An open card holds the glow on its control whatever the pointer does.
    state.setActive(Control::sound);
    EXPECT_TRUE(sameRect(state.glow().rect, sound));
    EXPECT_EQ(state.glow().opacity, 1);
    EXPECT_EQ(state.lit(), Control::sound);

    // A morph fades the glow out where it is drawn and lights nothing.
    state.setMorphing(true);
    EXPECT_TRUE(sameRect(state.glow().rect, state.drawn().rect));
    EXPECT_EQ(state.glow().opacity, 0);
    EXPECT_EQ(state.lit(), std::nullopt);
    state.setMorphing(false);
    state.setActive(std::nullopt);

    // Leaving the bar to the right: the fading glow leans towards the exit point.
    state.pointer(QPointF(60, 20));
    state.pointer(QPointF(100, 20));
    state.pointer(std::nullopt);
    EXPECT_EQ(state.lit(), std::nullopt);
    const auto leaving = state.glow();
    EXPECT_EQ(leaving.opacity, 0);
    EXPECT_DOUBLE_EQ(leaving.rect.width(), sound.width() + 4.5);
    EXPECT_DOUBLE_EQ(leaving.rect.x(), sound.x() + 0.3 * 4.5);

    // A pointer coming back continues from the anchor it left.
    state.pointer(QPointF(110, 20));
    EXPECT_TRUE(sameRect(state.glow().rect, ControlBarState::stretch(sound, QPointF(110, 20))));
}

TEST(BarStateTest, HoveredMovesThePointerToAFramesCentre) {
    ControlBarState state;
    putRow(state);
    state.setHovered(Control::sound);
    ASSERT_TRUE(state.pointer());
    EXPECT_EQ(*state.pointer(), QPointF(70, 32));
    EXPECT_EQ(state.lit(), Control::sound);
    state.setHovered(Control::record);  // no frame
    EXPECT_FALSE(state.pointer());
}

TEST(BarStateTest, ObservedWritesNotifyOnlyOnChangeAndWakeTheClock) {
    ControlBarState state;
    putRow(state);
    int wakes = 0;
    state.wake = [&] { ++wakes; };
    int active = 0, pointer = 0, morphing = 0, size = 0, frame = 0, dark = 0;
    QObject::connect(&state, &ControlBarState::activeChanged, [&] { ++active; });
    QObject::connect(&state, &ControlBarState::pointerChanged, [&] { ++pointer; });
    QObject::connect(&state, &ControlBarState::morphingChanged, [&] { ++morphing; });
    QObject::connect(&state, &ControlBarState::sizeChanged, [&] { ++size; });
    QObject::connect(&state, &ControlBarState::barFrameChanged, [&] { ++frame; });
    QObject::connect(&state, &ControlBarState::glassDarkChanged, [&] { ++dark; });

    state.setActive(Control::light);
    state.setActive(Control::light);
    EXPECT_EQ(active, 1);
    EXPECT_EQ(wakes, 2);  // an equal write still wakes

    state.setMorphing(false);
    EXPECT_EQ(morphing, 0);
    EXPECT_EQ(wakes, 3);

    // The pointer is written only when it moves; the same point neither notifies nor wakes.
    state.pointer(QPointF(20, 20));
    state.pointer(QPointF(20, 20));
    state.pointer(QPointF(20, 21));
    state.pointer(std::nullopt);
    state.pointer(std::nullopt);
    EXPECT_EQ(pointer, 3);
    EXPECT_EQ(wakes, 6);

    ControlBarState::Metrics m;
    state.setSize(m);
    m.step = 2;
    state.setSize(m);
    state.setSize(m);
    state.setBarFrame(QRectF(0, 0, 300, 64));
    state.setBarFrame(QRectF(0, 0, 300, 64));
    state.setBarFrame(QRectF(0, 0, 300.01, 64));
    state.setGlassDark(true);
    state.setGlassDark(false);
    EXPECT_EQ(size, 1);
    EXPECT_EQ(frame, 2);
    EXPECT_EQ(dark, 1);
    EXPECT_EQ(state.size().step, 2);
}

TEST(BarStateTest, SubstepsAreAtMostAQuarterOfAMillisecondAndFour) {
    EXPECT_EQ(ControlBarState::substeps(1.0 / 30), 8);
    EXPECT_EQ(ControlBarState::substeps(1.0 / 60), 4);
    EXPECT_EQ(ControlBarState::substeps(1.0 / 240), 1);
    EXPECT_EQ(ControlBarState::substeps(0.005), 2);
    EXPECT_EQ(ControlBarState::substeps(0), 1);
}

TEST(BarStateTest, AnInvisibleGlowComesUpAtItsTargetWithoutSliding) {
    ControlBarState state;
    putRow(state);
    state.pointer(QPointF(140, 20));
    // step(0) moves nothing but the snap: the glow stands on settings at opacity 0.
    EXPECT_TRUE(state.step(0));
    EXPECT_TRUE(sameRect(state.drawn().rect, state.frames[Control::settings]));
    EXPECT_EQ(state.drawn().opacity, 0);
    EXPECT_EQ(state.drawn().radius, 10);

    const int frames = settle(state);
    EXPECT_LT(frames, 60);  // well within a second
    EXPECT_TRUE(sameRect(state.drawn().rect, state.frames[Control::settings]));
    EXPECT_NEAR(state.drawn().opacity, 1, 0.003);

    // At rest further steps answer so and keep the glow exactly on its target.
    EXPECT_FALSE(state.step(1.0 / 60));
    EXPECT_FALSE(state.step(0));
    EXPECT_TRUE(sameRect(state.drawn().rect, state.frames[Control::settings]));
}

TEST(BarStateTest, AVisibleGlowSlidesAndResizesToTheNextControl) {
    ControlBarState state;
    putRow(state);
    state.pointer(QPointF(30, 20));  // windows
    settle(state);
    state.pointer(QPointF(140, 20));  // settings
    state.step(1.0 / 60);
    const QRectF first = state.drawn().rect;
    EXPECT_GT(first.center().x(), 30);
    EXPECT_LT(first.center().x(), 148);
    EXPECT_GT(state.drawn().opacity, 0.9);

    // The slide never runs far past its target and comes to rest on it exactly.
    double furthest = 0;
    bool moving = true;
    for (int i = 0; i < 600 && moving; ++i) {
        moving = state.step(1.0 / 60);
        furthest = std::max(furthest, state.drawn().rect.center().x());
    }
    EXPECT_FALSE(moving);
    EXPECT_LT(furthest, 148 + 2);
    EXPECT_TRUE(sameRect(state.drawn().rect, state.frames[Control::settings]));

    // Leaving the bar: the glow fades out and keeps leaning towards the exit.
    state.pointer(QPointF(180, 20));
    state.pointer(std::nullopt);
    settle(state);
    EXPECT_NEAR(state.drawn().opacity, 0, 0.003);
    EXPECT_TRUE(sameRect(state.drawn().rect,
                         ControlBarState::stretch(state.frames[Control::settings], QPointF(180, 20))));
}

TEST(BarStateTest, AFadingGlowKeepsSlidingInsteadOfSnapping) {
    ControlBarState state;
    putRow(state);
    state.pointer(QPointF(30, 20));
    settle(state);
    state.pointer(std::nullopt);
    for (int i = 0; i < 3; ++i) state.step(1.0 / 60);
    ASSERT_GT(state.drawn().opacity, 0.02);
    const double before = state.drawn().rect.center().x();

    state.pointer(QPointF(140, 20));
    state.step(1.0 / 60);
    EXPECT_GT(state.drawn().rect.center().x(), before);
    EXPECT_LT(state.drawn().rect.center().x(), 100);
}

}  // namespace
}  // namespace orvane
