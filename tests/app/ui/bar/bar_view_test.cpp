/*
 * Tests the control bar from its pure parts up to the live widget. The first tests feed plain
 * inputs to the functions that choose a face's row and its transitions, and to the timing maths of
 * a morph. The fixture tests then drive an AppModel and read the outcome from two places: the
 * ControlBarView, for its row, widgets and motion, and the shared ControlBarState, for frames,
 * glow and morph flags. Animation is stepped by handing advance() explicit times counted from
 * motionNow(), so a test can look at any moment without waiting for it. Two tests also save
 * picture sheets under the build folder.
 */
#include "app/ui/bar/bar_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QTemporaryDir>
#include <QWidget>
#include <chrono>
#include <memory>

#include "app/model/app_model.h"
#include "app/ui/bar/bar_chip.h"
#include "app/ui/bar/bar_menus.h"
#include "app/ui/bar/bar_record.h"
#include "app/ui/kit/chrome.h"
#include "app/ui/kit/motion.h"
#include "app/ui/kit/offscreen_renderer.h"
#include "platform/defaults/in_memory_defaults.h"
#include "tests/app/light/widget_application.h"
#include "tests/app/ui/bar/bar_testing.h"
#include "tests/support/eventually.h"

namespace orvane {
namespace {

using Control = ControlBarState::Control;

// The row in short: pieces by name, dividers as "|", the mode buttons as "m".
std::string text(const std::vector<BarItem>& row) {
    // Looked up with at() below, which throws for a piece missing here, so a new BarPiece that
    // turns up in a tested row needs an entry before these tests can pass.
    static const std::map<BarPiece, std::string> names{{BarPiece::close, "close"},
                                                       {BarPiece::skip, "skip"},
                                                       {BarPiece::source, "source"},
                                                       {BarPiece::stage, "stage"},
                                                       {BarPiece::light, "light"},
                                                       {BarPiece::style, "style"},
                                                       {BarPiece::mode, "m"},
                                                       {BarPiece::frameFull, "screen"},
                                                       {BarPiece::frameArea, "area"},
                                                       {BarPiece::ink, "ink"},
                                                       {BarPiece::stickers, "stickers"},
                                                       {BarPiece::effect, "effect"},
                                                       {BarPiece::clap, "clap"},
                                                       {BarPiece::who, "who"},
                                                       {BarPiece::preset, "preset"},
                                                       {BarPiece::file, "file"},
                                                       {BarPiece::soundCard, "sound"},
                                                       {BarPiece::record, "record"},
                                                       {BarPiece::settings, "settings"},
                                                       {BarPiece::eraStops, "eras"},
                                                       {BarPiece::choose, "choose"},
                                                       {BarPiece::divider, "|"}};
    std::string out;
    // The separator goes in front of an item once something has been written, so a row has no
    // space at either end and an empty row gives an empty string.
    for (const BarItem& item : row) out += (out.empty() ? "" : " ") + names.at(item.piece);
    return out;
}

// Checks the row and the face number for the same input: 0 is the normal face, 1 the setup, 2 the
// eras. The 4 passed to barRow matches the four "m" in the normal rows.
TEST(BarRow, RowsByModePauseAndFace) {
    struct Case {
        const char* name;
        BarFaceInput in;
        const char* row;
        int shown;
    };
    const auto normal = [](AppMode mode, bool paused) {
        BarFaceInput in;
        in.mode = mode;
        in.paused = paused;
        return in;
    };
    BarFaceInput setup;
    setup.recordSetup = true;
    BarFaceInput eras;
    eras.eraLine = true;
    eras.recordSetup = true;  // the era line wins over a setup underneath
    BarFaceInput erasFirst = eras;
    erasFirst.eraFirst = true;
    BarFaceInput forcedEras;
    // The optional setup and eras fields override the model's flags. Here recordSetup is on, yet
    // setup = false with eras = true must give face 2, as a width measurement needs while another
    // face is showing.
    forcedEras.recordSetup = true;
    forcedEras.setup = false;
    forcedEras.eras = true;
    BarFaceInput measuredNormal;
    // Forcing setup alone is enough to leave the era browser: eraLine stays on, but setup = false
    // gives the normal row and setup = true the setup row.
    measuredNormal.eraLine = true;
    measuredNormal.setup = false;
    BarFaceInput measuredSetup;
    measuredSetup.eraLine = true;
    measuredSetup.setup = true;
    const char* motionRow = "close | source style | m m m m | preset | record | settings";
    // Pausing drops the chips that belong to one mode: effect and clap in preview, ink in glyphs,
    // stickers in collage, who in sound. Paused glyphs therefore ends up with exactly the motion
    // row.
    const Case cases[] = {
        {"motion", normal(AppMode::motion, false), motionRow, 0},
        {"stress", normal(AppMode::stress, false), motionRow, 0},
        {"lab", normal(AppMode::lab, false), motionRow, 0},
        {"preview", normal(AppMode::preview, false),
         "close | source | m m m m | effect clap | preset | record | settings", 0},
        {"glyphs", normal(AppMode::glyphs, false),
         "close | source style | m m m m | ink | preset | record | settings", 0},
        {"collage", normal(AppMode::collage, false),
         "close | source style | m m m m | stickers | record | settings", 0},
        {"sound", normal(AppMode::sound, false), "close | source style | m m m m | who | record | settings",
         0},
        {"preview paused", normal(AppMode::preview, true),
         "close | source | m m m m | preset | record | settings", 0},
        {"glyphs paused", normal(AppMode::glyphs, true), motionRow, 0},
        {"collage paused", normal(AppMode::collage, true),
         "close | source style | m m m m | record | settings", 0},
        {"sound paused", normal(AppMode::sound, true), "close | source style | m m m m | record | settings",
         0},
        {"setup", setup, "close | stage light | screen area | file sound | record", 1},
        {"eras over a setup", eras, "close | eras | choose", 2},
        {"eras first offer", erasFirst, "skip | eras | choose", 2},
        {"eras forced while the setup runs", forcedEras, "close | eras | choose", 2},
        {"normal measured while eras are browsed", measuredNormal, motionRow, 0},
        {"setup measured while eras are browsed", measuredSetup,
         "close | stage light | screen area | file sound | record", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text(barRow(c.in, 4)), c.row) << c.name;
        EXPECT_EQ(barShown(c.in), c.shown) << c.name;
    }
    EXPECT_FALSE(barInSetup(forcedEras));
    EXPECT_TRUE(barErasShown(forcedEras));
}

// The expected x is where a piece starts on its way in and ends on its way out. For the four mode
// buttons it fits (1.5 - id) * 40, giving 60, 20, -20 and -60, so they unfold from the middle of
// their group. Pieces left of the modes start 10 to the right and those right of them 10 to the
// left.
TEST(BarRow, TransitionsSpreadTheModeButtonsAndSlideTheSidesInward) {
    struct Case {
        BarItem item;
        double x;
        double insert;
        double remove;
    };
    const Case cases[] = {
        {{BarPiece::mode, 0}, 60, 0.10, 0},
        {{BarPiece::mode, 1}, 20, 0.07, 0.02},
        {{BarPiece::mode, 2}, -20, 0.07, 0.02},
        {{BarPiece::mode, 3}, -60, 0.10, 0},
        {{BarPiece::source}, 10, 0.07, 0},
        {{BarPiece::stage}, 10, 0.07, 0},
        {{BarPiece::light}, 10, 0.05, 0},
        {{BarPiece::style}, 10, 0.07, 0},
        {{BarPiece::file}, -10, 0.09, 0.02},
        {{BarPiece::soundCard}, -10, 0.12, 0},
        {{BarPiece::preset}, -10, 0.09, 0},
        {{BarPiece::divider, BarDivider::tail + 3}, -10, 0.09, 0},
        {{BarPiece::settings}, -10, 0.12, 0},
        {{BarPiece::divider, BarDivider::beforeSettings}, -10, 0.12, 0},
    };
    for (const Case& c : cases) {
        const auto t = barTransition(c.item, 4);
        // Asserted rather than expected, because the optional is dereferenced on the next lines.
        ASSERT_TRUE(t.has_value()) << int(c.item.piece);
        EXPECT_DOUBLE_EQ(t->look.x, c.x) << int(c.item.piece) << " " << c.item.id;
        EXPECT_DOUBLE_EQ(t->look.opacity, 0);
        EXPECT_DOUBLE_EQ(t->look.scale, c.item.piece == BarPiece::mode ? 0.7 : 0.92);
        EXPECT_DOUBLE_EQ(t->look.blur, c.item.piece == BarPiece::mode ? 6 : 3);
        EXPECT_DOUBLE_EQ(t->insertDelay, c.insert) << int(c.item.piece) << " " << c.item.id;
        EXPECT_DOUBLE_EQ(t->removeDelay, c.remove) << int(c.item.piece) << " " << c.item.id;
    }
    // These only fade with the face.
    for (const BarItem item : {BarItem{BarPiece::close}, BarItem{BarPiece::record},
                               BarItem{BarPiece::divider, BarDivider::beforeModes},
                               BarItem{BarPiece::divider, BarDivider::beforeTakeChips},
                               BarItem{BarPiece::divider, BarDivider::beforeRecord}})
        EXPECT_FALSE(barTransition(item, 4).has_value()) << int(item.piece) << " " << item.id;
}

TEST(BarMorph, LooksOnTheWayInAndOut) {
    // The look holds opacity, scale, blur and x in that order, followed by the insert delay of
    // 0.07 s and the remove delay of 0.02 s. The two flags passed to at() and done() are entering
    // and reduced motion, and the last argument is the seconds since the morph began.
    const Morph::Transition t{{0, 0.92, 3, 10}, 0.07, 0.02};
    // Entering: held at the active look until the delay, then springs to the identity.
    EXPECT_EQ(Morph::at(t, true, false, 0.05), t.look);
    EXPECT_FALSE(Morph::done(t, true, false, 0.05));
    // At 0.15 s the spring has run for 0.08 s past its delay, so opacity and offset must both lie
    // strictly between their two ends.
    const Morph::Look mid = Morph::at(t, true, false, 0.15);
    EXPECT_GT(mid.opacity, 0);
    EXPECT_LT(mid.opacity, 1);
    EXPECT_GT(mid.x, 0);
    EXPECT_LT(mid.x, 10);
    EXPECT_TRUE(Morph::done(t, true, false, 2));
    EXPECT_NEAR(Morph::at(t, true, false, 2).opacity, 1, 1e-3);
    // Leaving: identity until the delay, the active look 0.12 s after it.
    EXPECT_EQ(Morph::at(t, false, false, 0.02), Morph::Look{});
    // Leaving is over at 0.02 + 0.12 = 0.14 s, so 0.13 s is still under way.
    EXPECT_FALSE(Morph::done(t, false, false, 0.13));
    EXPECT_TRUE(Morph::done(t, false, false, 0.14));
    EXPECT_EQ(Morph::at(t, false, false, 0.14), t.look);
    // Reduce motion: plain fades, in after 0.08 s over 0.18 s, out over 0.12 s.
    EXPECT_EQ(Morph::at(t, true, true, 0.08), (Morph::Look{0, 1, 0, 0}));
    // 0.08 + 0.18 = 0.26 s ends the fade in. The transition's own delays play no part here: the
    // fade out is complete at 0.12 s, not at 0.14 s, and scale, blur and x keep their identity
    // values throughout.
    EXPECT_EQ(Morph::at(t, true, true, 0.26), Morph::Look{});
    EXPECT_TRUE(Morph::done(t, true, true, 0.26));
    EXPECT_FALSE(Morph::done(t, true, true, 0.25));
    EXPECT_DOUBLE_EQ(Morph::at(t, false, true, 0.12).opacity, 0);
    EXPECT_DOUBLE_EQ(Morph::at(t, false, true, 0.06).scale, 1);
    EXPECT_DOUBLE_EQ(Morph::endSeconds(false), 0.45);
    EXPECT_DOUBLE_EQ(Morph::endSeconds(true), 0.25);
    EXPECT_EQ(Morph::faceMotion(true), Motion(Ease{0.2, Ease::Curve::easeInOut}));
}

// The bar's world: a model, the menus (popping up nowhere) and the live state.
class BarViewTest : public ::testing::Test {
protected:
    // Reduced motion is pinned off so that the expected timings don't depend on the machine's
    // setting; the destructor lifts the pin. Defaults in memory and a temporary preset folder keep
    // the model away from the user's own settings.
    BarViewTest() {
        testing::widgetApplication();
        ReducedMotion::setForTesting(false);
        AppModel::Environment env;
        env.defaults = std::make_shared<InMemoryDefaults>();
        env.presetFolder = folder.path().toStdString();
        model = std::make_unique<AppModel>(std::move(env));
        ControlBarActions actions;
        actions.isPaused = [this] { return model->paused(); };
        actions.setPaused = [this](bool p) { model->setPaused(p); };
        menus = std::make_unique<ControlBarMenus>(*model, actions);
        // Replaced by a function that does nothing, since a real popup would open on screen during
        // the tests.
        menus->popUp = [](QMenu&, QPoint) {};
    }
    ~BarViewTest() override { ReducedMotion::setForTesting(std::nullopt); }

    // The live bar in a canvas-sized root.
    // The live bar in its root, in `host` as wide as a panel, shown.
    ControlBarView* live(QWidget& host) {
        // The view starts without a parent and is handed to the root, which is itself a child of
        // the host. The host is a local of the test, so view and root are deleted before the
        // fixture's state, menus and model, which they use.
        auto* view = new ControlBarView(
            *model, state, menus.get(), {}, [] {}, [this] { ++resized; });
        auto* root = new ControlBarRoot(view, state, &host);
        root->resize(1400, 112);
        // The menus are built in the constructor, before there is a bar, so their anchor and state
        // have to be joined to it here.
        menus->anchor = root;
        menus->state = &state;
        host.resize(1400, 112);
        host.show();
        return view;
    }

    // Members are initialised in order of declaration and before the constructor's body, so this
    // makes the application exist before the members below it. The comma expression drops the
    // call's result and stores true.
    bool app_ = (testing::widgetApplication(), true);
    QTemporaryDir folder;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<ControlBarMenus> menus;
    ControlBarState state;
    int resized = 0;
};

// Follows the frames through a first layout, a wider root, a mode with the same row, a mode with
// another row and a smaller title step, counting the resize callbacks on the way.
TEST_F(BarViewTest, TheLiveBarReportsItsFrameInTheBarSpaceAndItsSizeChangesAfterTheFirstLayout) {
    QWidget host;
    ControlBarView* view = live(host);
    const QSize size = view->sizeHint();
    // A content height of 48 with a padding of 8 above and below, 64 in total.
    EXPECT_EQ(size.height(), 48 + 2 * 8);
    EXPECT_EQ(state.barFrame(),
              QRectF((1400 - size.width()) / 2, ControlBarRoot::kBand, size.width(), size.height()));
    EXPECT_EQ(resized, 0) << "not at the first layout";
    // Every control of the row reports, in the same space.
    for (Control c : {Control::close, Control::camera, Control::style, Control::windows, Control::preset,
                      Control::record, Control::settings}) {
        ASSERT_TRUE(state.frames.count(c)) << int(c);
        EXPECT_TRUE(state.barFrame().contains(state.frames[c])) << int(c);
    }

    // The canvas widens: the bar stays centred and every frame moves with it.
    auto* root = static_cast<ControlBarRoot*>(view->parentWidget());
    // The root grows by 200 and the bar stays centred, so its left edge and the close button's
    // frame both move by half of that, 100. The button keeps its distance of 8 from the bar's
    // edge, the same padding as in the height.
    const QRectF closeBefore = state.frames[Control::close];
    root->resize(1600, 112);
    EXPECT_EQ(state.barFrame().x(), (1600 - size.width()) / 2);
    EXPECT_EQ(state.frames[Control::close], closeBefore.translated(100, 0));
    EXPECT_EQ(state.frames[Control::close].x(), state.barFrame().x() + 8);

    // Connected only now, so the frame writes of the first layout and of the widening aren't
    // counted.
    int frameWrites = 0;
    QObject::connect(&state, &ControlBarState::barFrameChanged, [&] { ++frameWrites; });
    model->setMode(AppMode::stress);  // the same row: same size, no write, no refit
    EXPECT_EQ(frameWrites, 0);
    EXPECT_EQ(resized, 0);
    // The frame may be written more than once while the row changes, hence the lower bound, but
    // the resize callback must come exactly once per change of size.
    model->setMode(AppMode::collage);  // the preset chip goes, the stickers chip comes
    EXPECT_GE(frameWrites, 1);
    EXPECT_EQ(resized, 1);
    EXPECT_EQ(state.barFrame().size(), QSizeF(view->sizeHint()));
    // A control that leaves the row must also lose its entry in frames; otherwise its old
    // rectangle would stay behind for a chip that is gone.
    EXPECT_FALSE(state.frames.count(Control::preset));
    EXPECT_TRUE(state.frames.count(Control::stickers));
    testing::setStep(state, 2);  // titles shed: narrower
    EXPECT_EQ(resized, 2);
    EXPECT_LT(view->sizeHint().width(), size.width());
}

// Measures the bar's width for faces and steps that aren't showing and checks that the live state
// comes through unchanged.
TEST_F(BarViewTest, MeasuringCopiesHaveTheirOwnStateAndForcedFaces) {
    QWidget host;
    ControlBarView* view = live(host);
    const double t0 = motionNow();
    view->advance(t0);
    model->setEraLine(true);  // the model browses eras; copies measure the faces they are told
    model->setEraLine(false);
    // Turning the era line on and off started a morph each way. Five seconds is past the end of
    // both, so the frames saved next are settled ones.
    view->advance(t0 + 5);
    const QRectF frame = state.barFrame();
    const auto frames = state.frames;
    EXPECT_FALSE(frames.count(Control::era0)) << "the stops that came and went report nothing";

    // Starts above any real width so that step 0 passes. From then on the normal face may stay
    // equal or shrink as the step rises, but never grow; the other two faces only have to measure
    // above zero.
    double last = 1e9;
    for (int step = 0; step <= 4; ++step) {
        const double normal = ControlBarView::width(*model, menus.get(), step, false, false);
        const double setup = ControlBarView::width(*model, menus.get(), step, true, false);
        const double eras = ControlBarView::width(*model, menus.get(), step, false, true);
        EXPECT_LE(normal, last) << step;
        last = normal;
        EXPECT_GT(setup, 0);
        EXPECT_GT(eras, 0);
        EXPECT_NE(normal, setup);
    }
    EXPECT_EQ(state.barFrame(), frame) << "measuring never touches the live bar";
    EXPECT_EQ(state.frames, frames);
    EXPECT_EQ(state.size().step, 0);

    ControlBarState own;
    // The two false values force the normal face, in contrast to the std::nullopt used for the
    // pictures of every face, which leaves the choice to the model. The copy also gets its own
    // state and no menus.
    ControlBarView copy(*model, own, nullptr, {}, {}, {}, false, false);
    EXPECT_EQ(text(copy.row()), "close | source style | m m m m | preset | record | settings");
    EXPECT_EQ(ControlBarView::width(*model, menus.get(), 0, false, false), copy.sizeHint().width());
    // Both flags would change the face of a live bar. The copy must keep its forced row and leave
    // its own state's frame and morph flags untouched.
    model->setEraLine(true);
    model->setRecordSetup(true);
    EXPECT_EQ(own.barFrame(), QRectF()) << "a copy never writes the bar frame";
    EXPECT_FALSE(own.setupShown) << "a copy never morphs";
    EXPECT_FALSE(own.morphing());
    EXPECT_EQ(text(copy.row()), "close | source style | m m m m | preset | record | settings");
}

// Follows a change from the normal face to the setup, then to the eras, checking what changes at
// once, what waits for the animation and what waits for a timer.
TEST_F(BarViewTest, AFaceChangeMorphsAndEndsLater) {
    QWidget host;
    ControlBarView* view = live(host);
    // Set so that the test can see the morph clear the active control: the source chip, whose
    // frame is kept under Control::camera, is about to leave the row.
    state.setActive(Control::camera);
    int morphs = 0;
    state.onMorph = [&] { ++morphs; };
    // Fetched while the chip is still in the row, because the test looks at the same widget again
    // after the row has changed.
    QWidget* source = view->widgetOf({BarPiece::source});
    ASSERT_NE(source, nullptr);

    const double t0 = motionNow();
    view->advance(t0);
    model->setRecordSetup(true);
    // The state's flags, the row and the morph callback change inside setRecordSetup itself,
    // before another advance(); only the drawing and the widgets' visibility follow later.
    EXPECT_TRUE(state.setupShown);
    EXPECT_FALSE(state.erasShown);
    EXPECT_EQ(state.active(), std::nullopt);
    EXPECT_TRUE(state.morphing());
    EXPECT_EQ(morphs, 1);
    EXPECT_GE(resized, 1);
    EXPECT_EQ(text(view->row()), "close | stage light | screen area | file sound | record");
    // The controls that read the unobserved setup flag were told: the close button turns back.
    auto* close = qobject_cast<CloseButton*>(view->widgetOf({BarPiece::close}));
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->arrow(), 1);
    // The source chip left the row but is still drawn on its way out; the stage chip is on its
    // way in, not yet clickable.
    EXPECT_FALSE(source->isVisible());
    EXPECT_TRUE(view->moving());
    QWidget* stage = view->widgetOf({BarPiece::stage});
    ASSERT_NE(stage, nullptr);
    EXPECT_FALSE(stage->isVisible());
    // Two seconds is past the longest entry, so the incoming widgets are shown for real. Frames
    // now hold the stage chip and no longer the source chip.
    view->advance(t0 + 2);
    EXPECT_FALSE(view->moving());
    EXPECT_TRUE(stage->isVisible());
    EXPECT_TRUE(state.frames.count(Control::stage));
    EXPECT_FALSE(state.frames.count(Control::camera));
    EXPECT_EQ(state.barFrame().width(), view->sizeHint().width());
    // The morph ends on its own timer.
    EXPECT_TRUE(testing::eventually([&] {
        // The morphing flag isn't cleared by advance() but by a timer in real time, so events have
        // to be processed on each try for it to fire.
        QCoreApplication::processEvents();
        return !state.morphing();
    }));

    // Into the era browser: the close button stays, the setup row goes.
    model->setEraLine(true);
    // recordSetup is still on at this point; the eras show because the era line wins over it, and
    // this counts as a second morph.
    EXPECT_TRUE(state.erasShown);
    EXPECT_EQ(morphs, 2);
    EXPECT_EQ(text(view->row()), "close | eras | choose");
}

// Reverses a morph before it is done, which must leave the same widgets, frame entries and bar
// frame as if it had never begun.
TEST_F(BarViewTest, AMorphTurnedBackMidwayEndsOnTheFaceItLeft) {
    QWidget host;
    ControlBarView* view = live(host);
    const double t0 = motionNow();
    view->advance(t0);
    const QRectF frame = state.barFrame();
    model->setRecordSetup(true);
    // The stage chip's insert delay is 0.07 s, so at 0.05 s it is still held at its starting look
    // when the change is taken back.
    view->advance(t0 + 0.05);
    model->setRecordSetup(false);
    view->advance(t0 + 0.1);
    EXPECT_FALSE(view->widgetOf({BarPiece::stage})->isVisible()) << "never arrived";
    view->advance(t0 + 3);
    EXPECT_FALSE(view->moving());
    EXPECT_TRUE(view->widgetOf({BarPiece::source})->isVisible());
    // The stage chip is no longer in the row, yet widgetOf() must still find it: a piece that has
    // left is kept as a hidden widget.
    EXPECT_FALSE(view->widgetOf({BarPiece::stage})->isVisible());
    EXPECT_TRUE(state.frames.count(Control::camera));
    EXPECT_FALSE(state.frames.count(Control::stage));
    EXPECT_EQ(state.barFrame(), frame);
}

TEST_F(BarViewTest, WithReduceMotionTheFacesFadeAndSettleSooner) {
    // Both passes share the fixture's model, so the setup is switched off again at the end of a
    // pass to let the next one start from the normal face. The setting is made before the bar is
    // built.
    for (const bool reduce : {false, true}) {
        ReducedMotion::setForTesting(reduce);
        QWidget host;
        ControlBarView* view = live(host);
        const double t0 = motionNow();
        view->advance(t0);
        model->setRecordSetup(true);
        // Faded in after 0.08 s over 0.18 s; the plate eases over 0.2 s.
        view->advance(t0 + 0.27);
        // At 0.27 s the reduced fade, over at 0.26 s, and the plate's 0.2 s ease are both
        // finished, so the stage chip is already visible. The springs of full motion are still
        // running.
        EXPECT_EQ(view->moving(), !reduce) << reduce;
        EXPECT_EQ(view->widgetOf({BarPiece::stage})->isVisible(), reduce) << reduce;
        view->advance(t0 + 3);
        EXPECT_FALSE(view->moving());
        model->setRecordSetup(false);
        view->advance(t0 + 6);
        QCoreApplication::processEvents();
    }
}

// The image takes the view's current size, so its width shows how far the plate has come. It is
// filled first because a new QImage has undefined contents, and DrawChildren without the window
// background lets that fill show through.
QImage pictureOf(QWidget& view) {
    QImage picture(view.size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(snapshotBackground());
    view.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    return picture;
}

// The morph frame by frame: what leaves is still drawn while it goes, what comes grows in.
TEST_F(BarViewTest, PicturesOfTheMorph) {
    QWidget host;
    ControlBarView* view = live(host);
    const double t0 = motionNow();
    view->advance(t0);
    // The glow first, settled under the second mode button.
    state.setHovered(Control::sound);
    // step() returns false once the glow is at rest. The limit of 600 ticks, 10 seconds at 60 per
    // second, keeps a glow that never settles from hanging the test.
    for (int i = 0; i < 600 && state.step(1.0 / 60); ++i) {
    }
    EXPECT_EQ(state.drawn().rect, state.frames[Control::sound]);
    const QImage glow = pictureOf(*view);
    state.setHovered(std::nullopt);
    // Lets the glow fade out completely, so that the picture taken next differs from the morph's
    // frames by the morph alone.
    for (int i = 0; i < 600 && state.step(1.0 / 60); ++i) {
    }
    const QImage before = pictureOf(*view);
    EXPECT_NE(glow, before);
    // These two take indices 0 and 1, so index 2, read below as the early picture, is the one
    // taken at 0.03 s. Adding a picture in front would shift it.
    std::vector<QImage> frames{glow, before};
    model->setRecordSetup(true);
    for (double t : {0.03, 0.08, 0.14, 0.25, 0.5}) {
        view->advance(t0 + t);
        frames.push_back(pictureOf(*view));
    }
    view->advance(t0 + 3);
    const QImage after = pictureOf(*view);
    frames.push_back(after);
    // The source chip is on its way out at 0.03 s: the picture is neither face yet.
    const QImage& early = frames[2];
    EXPECT_NE(early, after);
    EXPECT_NE(early.width(), after.width()) << "the plate springs from its old width";
    // The plate's width at 0.03 s may not have moved further from the old width than the final one
    // has, so a large early overshoot fails here.
    EXPECT_LE(std::abs(early.width() - before.width()), std::abs(after.width() - before.width()));
    // Well after the first morph has settled at t0 + 3, so the change to the eras starts from a
    // bar at rest.
    const double t1 = t0 + 10;
    view->advance(t1);
    model->setEraLine(true);
    for (double t : {0.03, 0.08, 0.14, 0.25, 0.5, 3.0}) {
        view->advance(t1 + t);
        frames.push_back(pictureOf(*view));
    }
    int w = 0;
    // Starts with the top margin of 8 and adds 8 below each picture, which are the same steps y
    // takes when drawing.
    int h = 8;
    for (const QImage& f : frames) {
        w = std::max(w, f.width());
        h += f.height() + 8;
    }
    QImage sheet(w + 16, h, QImage::Format_ARGB32);
    sheet.fill(snapshotBackground());
    QPainter p(&sheet);
    int y = 8;
    for (const QImage& f : frames) {
        // Centred in the sheet's width, since the pictures differ in width while the plate
        // springs.
        p.drawImage(8 + (w - f.width()) / 2, y, f);
        y += f.height() + 8;
    }
    // Painting is ended before the sheet is saved, so the file gets the finished picture.
    p.end();
    const QString out = QStringLiteral(ORVANE_BINARY_DIR) + QStringLiteral("/test-output");
    QDir().mkpath(out);
    EXPECT_TRUE(sheet.save(out + "/bar-view-morph.png"));
}

TEST_F(BarViewTest, TheOpaquePlateIsDarkAndSaysSo) {
    QWidget host;
    ControlBarView* view = live(host);
    // Starts from light glass, so the dark value read below can only have come from the opaque
    // plate.
    state.setGlassDark(false);
    view->setOpaquePlate(true);
    EXPECT_TRUE(view->opaquePlate());
    EXPECT_TRUE(state.glassDark());
    EXPECT_EQ(schemeOf(view->widgetOf({BarPiece::record})), Scheme::dark);
    // Turning it off leaves the glass as it is.
    view->setOpaquePlate(false);
    EXPECT_TRUE(state.glassDark());
}

// Every face off-screen, for a person to look at.
TEST_F(BarViewTest, PicturesOfEveryFace) {
    const QString out = QStringLiteral(ORVANE_BINARY_DIR) + QStringLiteral("/test-output");
    QDir().mkpath(out);
    struct Face {
        const char* name;
        std::function<void(AppModel&)> set;
        int step = 0;
        bool opaque = false;
        std::optional<Control> glow{};
    };
    const Face faces[] = {
        {"motion", [](AppModel& m) { m.setMode(AppMode::motion); }, 0, false, Control::windows},
        {"preview", [](AppModel& m) { m.setMode(AppMode::preview); }},
        {"glyphs", [](AppModel& m) { m.setMode(AppMode::glyphs); }},
        {"collage", [](AppModel& m) { m.setMode(AppMode::collage); }},
        {"sound", [](AppModel& m) { m.setMode(AppMode::sound); }},
        {"paused",
         [](AppModel& m) {
             m.setMode(AppMode::glyphs);
             m.setPaused(true);
         }},
        {"setup", [](AppModel& m) { m.setRecordSetup(true); }, 0, false, Control::file},
        {"eras", [](AppModel& m) { m.setEraLine(true); }},
        {"eras-first",
         [](AppModel& m) {
             m.setEraLine(true);
             m.setEraFirst(true);
         }},
        {"opaque", [](AppModel& m) { m.setMode(AppMode::motion); }, 0, true},
        {"step1", [](AppModel&) {}, 1},
        {"step2", [](AppModel&) {}, 2},
        {"step3", [](AppModel&) {}, 3},
        {"step4", [](AppModel&) {}, 4},
    };
    std::vector<QImage> pictures;
    for (const Face& face : faces) {
        // Each face gets a model of its own, so flags set for one face, such as the pause or the
        // era line, don't carry over to the next.
        AppModel::Environment env;
        env.defaults = std::make_shared<InMemoryDefaults>();
        env.presetFolder = folder.path().toStdString();
        AppModel m(std::move(env));
        face.set(m);
        ControlBarState s;
        // Set by hand before the view is built, so the state agrees with the model from the start
        // and no morph is needed to reach the face. The setup gives way to the era line, the same
        // order barRow keeps.
        s.setupShown = m.recordSetup() && !m.eraLine();
        s.erasShown = m.eraLine();
        testing::setStep(s, face.step);
        ControlBarView view(m, s, nullptr, {}, {}, {}, std::nullopt, std::nullopt);
        // There is no ControlBarRoot around this view, so the view itself is marked as the space
        // its frames are measured in. The glow below needs those frames to find its control.
        markBarSpace(view);
        view.setOpaquePlate(face.opaque);
        view.resize(view.sizeHint());
        // Five seconds ahead, past any entry still running, so the picture shows the face at rest.
        view.advance(motionNow() + 5);
        if (face.glow) {
            s.setHovered(*face.glow);
            for (int i = 0; i < 240 && s.step(1.0 / 60); ++i) {
            }
        }
        // At its own width: a window fitted to the screen would be cut.
        view.ensurePolished();
        QCoreApplication::sendPostedEvents();
        QImage picture(view.size(), QImage::Format_ARGB32_Premultiplied);
        picture.fill(snapshotBackground());
        view.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
        ASSERT_FALSE(picture.isNull()) << face.name;
        // The same 48 + 2 * 8 as in the live bar; it has to hold for the narrower steps and the
        // opaque plate as well.
        EXPECT_EQ(picture.height(), 64) << face.name;
        EXPECT_TRUE(picture.save(out + "/bar-view-" + face.name + ".png")) << face.name;
        pictures.push_back(picture);
    }
    // One sheet of them all, for a quick look.
    int w = 0;
    int h = 0;
    for (const QImage& p : pictures) {
        w = std::max(w, p.width());
        h += p.height() + 8;
    }
    // Here h has 8 added per picture and the top margin comes last: fourteen pictures of 64 give
    // 14 * 72 + 8 = 1016. The extra 16 in width is a margin of 8 on either side of the widest.
    QImage sheet(w + 16, h + 8, QImage::Format_ARGB32);
    sheet.fill(snapshotBackground());
    QPainter p(&sheet);
    int y = 8;
    for (const QImage& picture : pictures) {
        p.drawImage(8, y, picture);
        y += picture.height() + 8;
    }
    p.end();
    EXPECT_TRUE(sheet.save(out + "/bar-view-faces.png"));
}

}  // namespace
}  // namespace orvane
