#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QTemporaryDir>
#include <memory>

#include "app/model/app_model.h"
#include "app/model/app_screen.h"
#include "app/model/model_config.h"
#include "app/stage/window_level.h"
#include "app/ui/bar/bar_menus.h"
#include "app/ui/bar/bar_panel.h"
#include "app/ui/bar/era_caption_panel.h"
#include "app/ui/control_bar_actions.h"
#include "app/ui/kit/motion.h"
#include "platform/defaults/in_memory_defaults.h"
#include "platform/log/log.h"
#include "platform/screens/screens_fake.h"
#include "tests/app/light/widget_application.h"
#include "tests/app/model/scratch_model.h"
#include "tests/app/ui/bar/bar_testing.h"
#include "tests/support/offscreen_gui.h"

namespace orvane {
namespace {

using testing::runEventsUntil;
using Control = ControlBarState::Control;

// A plain green plate where the bar's layout would be.
class GreenContent : public QWidget {
protected:
    // Covers x 24 to 124 and y 16 to 64 and leaves the rest unpainted, so a snapshot has both a
    // known green area and margins that should be clear.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(QRect(24, 16, 100, 48), Qt::green); }
};

// Gives each test a bar that has not been shown yet; tests that need a visible one call show()
// themselves.
class BarSetupTest : public testing::BarDeskTest {
protected:
    // The base class goes first because the bar is built on its model.
    void SetUp() override {
        BarDeskTest::SetUp();
        bar = std::make_unique<ControlBar>(*model, ControlBar::Actions{});
        bar->setInput({[] { return false; }, [] { return false; }});
        // The width callback ignores its arguments and answers 600, which keeps the panel at 648
        // points and the home origins below valid.
        bar->setContent(new GreenContent, [](int, bool) { return 600.0; });
    }
    // The bar refers to the model, so it is destroyed before the base class tears down. Clearing
    // the motion override keeps one test's setting from reaching the next.
    void TearDown() override {
        bar.reset();
        ReducedMotion::setForTesting(std::nullopt);
        BarDeskTest::TearDown();
    }

    int level() const { return WindowStacking::levelOf(bar->panel()); }
    double alpha() const { return bar->panel()->windowOpacity(); }
    // Waits for the panel to stand at `origin` at full strength.
    bool settlesAt(Point origin) {
        // Both conditions are needed: at the start of a setup the origin can already be right
        // while the opacity is still rising.
        return runEventsUntil([&] { return bar->panelFrame().origin == origin && alpha() == 1; });
    }

    std::unique_ptr<ControlBar> bar;
    // Where the 648-point panel goes home on each screen.
    const Point laptopHome{720 - 324, 25 + 72 - 32};
    // The panel is centred on x 2720, so its left edge is 2720 - 324 = 2396, and its y is 72 - 32
    // = 40. The laptop's origin works out the same way to (396, 65).
    const Point wideHome{2720 - 324, 72 - 32};
};

TEST_F(BarSetupTest, AHiddenBarFadesInForTheSetupAndOutAfterIt) {
    bar->beginSetup(testing::wideScreen());
    EXPECT_TRUE(bar->hiddenBeforeSetup());
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(level(), ControlBar::kSetupLevel);
    // The hidden bar is placed at its new home at once; just the opacity is animated. No events
    // have run yet, so the fade must still be below full strength.
    EXPECT_EQ(bar->panelFrame().origin, wideHome);
    EXPECT_LT(alpha(), 1);
    EXPECT_GT(bar->state().setupAt, 0);
    ASSERT_TRUE(settlesAt(wideHome));
    // A bar that was hidden has no earlier place to go back to.
    EXPECT_FALSE(bar->returnFrame());
    EXPECT_FALSE(defaults->getData(ControlBar::kPlaceKey)) << "the setup's place is not the user's";

    bar->endSetup();
    // endSetup() only starts the fade, so the panel is still visible until events have run.
    ASSERT_TRUE(runEventsUntil([&] { return !bar->isVisible(); }));
    EXPECT_TRUE(bar->hiddenBeforeSetup()) << "kept until the next setup";
    bar->show();
    EXPECT_EQ(level(), ControlBar::kLevel);
    EXPECT_EQ(alpha(), 1) << "shown again at full strength";
}

TEST_F(BarSetupTest, AVisibleBarGoesToTheSetupScreenAndBackWhereItWas) {
    bar->show();
    ASSERT_EQ(bar->panelFrame().origin, laptopHome);

    // On its own screen it stays.
    bar->beginSetup(std::nullopt);
    // A null screen means the setup stays where the bar is: the level changes, but no return frame
    // is stored.
    EXPECT_FALSE(bar->hiddenBeforeSetup());
    EXPECT_EQ(level(), ControlBar::kSetupLevel);
    EXPECT_FALSE(bar->returnFrame());
    bar->endSetup();
    EXPECT_EQ(level(), ControlBar::kLevel);
    EXPECT_EQ(bar->panelFrame().origin, laptopHome);

    // On another screen it jumps home there and keeps the way back.
    const Rect before = bar->panelFrame();
    bar->beginSetup(testing::wideScreen());
    EXPECT_EQ(bar->returnFrame(), before);
    ASSERT_TRUE(settlesAt(wideHome));
    // Choosing its first screen in the setup brings it straight back.
    bar->moveSetup(testing::laptopScreen());
    // Back on the first screen there is nothing left to return to, so the stored frame is dropped.
    // Moving away again stores the same frame anew, as the bar has settled at laptopHome in
    // between.
    EXPECT_FALSE(bar->returnFrame());
    ASSERT_TRUE(settlesAt(laptopHome));
    bar->moveSetup(testing::wideScreen());
    EXPECT_EQ(bar->returnFrame(), before);
    ASSERT_TRUE(settlesAt(wideHome));
    bar->endSetup();
    EXPECT_FALSE(bar->returnFrame());
    ASSERT_TRUE(settlesAt(laptopHome));
    EXPECT_TRUE(bar->isVisible());
    EXPECT_FALSE(defaults->getData(ControlBar::kPlaceKey)) << "no move of the setup is a drag";
}

TEST_F(BarSetupTest, ATakeFadesTheBarOutThenRunsAndPutsItBack) {
    ReducedMotion::setForTesting(true);
    bar->show();
    bar->beginSetup(testing::wideScreen());
    ASSERT_TRUE(settlesAt(wideHome));
    const double start = motionNow();
    // Zero stands for "has not run"; the callback overwrites it with the clock, which ends the
    // wait below.
    double ranAt = 0;
    double alphaThen = 1;
    bar->concealForTake([&] {
        ranAt = motionNow();
        // Sampled inside the callback, because the opacity that counts is the one at the moment
        // the take starts.
        alphaThen = alpha();
    });
    ASSERT_TRUE(runEventsUntil([&] { return ranAt > 0; }));
    EXPECT_GE(ranAt - start, 0.17) << "reduced motion does not shorten the take's fade";
    EXPECT_EQ(alphaThen, 0);
    // Nothing here calls endSetup(): concealing for the take is enough to bring the bar back and
    // clear its return frame.
    EXPECT_EQ(bar->panelFrame().origin, laptopHome) << "back at the frame it left";
    EXPECT_FALSE(bar->returnFrame());
    EXPECT_TRUE(bar->isVisible()) << "ordered in at the alpha the take left";
}

TEST_F(BarSetupTest, CardsOpenByTheirExactNameOnly) {
    struct Case {
        const char* name;
        bool known;
    };
    // The known names come first and end with "stage". The unknown ones after it must leave that
    // card active, which is checked after the loop.
    for (const Case& c :
         {Case{"light", true}, Case{"style", true}, Case{"stickers", true}, Case{"stage", true},
          Case{"Light", false}, Case{"nonsense", false}, Case{"", false}}) {
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(bar->openCard(c.name), c.known) << c.name;
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string line =
            std::string("open-card: no card ") + c.name + " (light, style, stickers, stage)\n";
        // Works both ways: an unknown name must print the line and a known one must not.
        EXPECT_EQ(out.find(line) != std::string::npos, !c.known) << c.name << ": " << out;
    }
    EXPECT_EQ(bar->state().active(), Control::stage);
    EXPECT_NE(bar->menus()->lightPopover(), nullptr);
    EXPECT_NE(bar->menus()->stylePopover(), nullptr);
}

// An open card would keep the setup's keys (Return, Escape, the hot keys) to itself: the setup
// closes it.
TEST_F(BarSetupTest, TheSetupClosesAnOpenCard) {
    bar->show();
    ASSERT_TRUE(bar->openCard("style"));
    ASSERT_NE(bar->menus()->stylePopover(), nullptr);
    ASSERT_TRUE(bar->menus()->stylePopover()->isShown());
    bar->beginSetup(testing::wideScreen());
    // Closing hides the popover but keeps the object, so it can still be asked here.
    EXPECT_FALSE(bar->menus()->stylePopover()->isShown());
    EXPECT_EQ(bar->state().active(), std::nullopt);
    bar->endSetup();
}

TEST_F(BarSetupTest, TheSnapshotIsTheCanvasOnClearGround) {
    const QImage picture = bar->snapshot();
    ASSERT_FALSE(picture.isNull());
    // The image is measured in device pixels; dividing by the ratio gives points, the unit of the
    // panel's size.
    EXPECT_EQ(picture.size() / picture.devicePixelRatio(), bar->panel()->size());
    const double s = picture.devicePixelRatio();
    // Sample points are scaled the other way: at a ratio of 2, (50, 30) is read at pixel (100,
    // 60), inside the green plate.
    EXPECT_EQ(picture.pixelColor(QPoint(50, 30) * s), QColor(Qt::green));
    EXPECT_EQ(picture.pixelColor(QPoint(4, 4) * s).alpha(), 0) << "the margins stay clear";
    const QString out = QStringLiteral(ORVANE_BINARY_DIR) + QStringLiteral("/test-output");
    QDir().mkpath(out);
    picture.save(out + QStringLiteral("/bar-setup-snapshot.png"));
}

TEST_F(BarSetupTest, TheGapHoverLeansFromTheFirstControlIntoTheGap) {
    bar->lightGap(Control::glyphs, Control::collage);
    EXPECT_FALSE(bar->state().pointer()) << "nothing without frames";
    // One frame is not enough, since a gap needs both of its sides.
    bar->state().frames[Control::glyphs] = QRectF(100, 20, 40, 30);
    bar->lightGap(Control::glyphs, Control::collage);
    EXPECT_FALSE(bar->state().pointer());
    bar->state().frames[Control::collage] = QRectF(150, 20, 40, 30);
    bar->lightGap(Control::glyphs, Control::collage);
    ASSERT_TRUE(bar->state().pointer());
    // Six points past the right edge of glyphs, 100 + 40 = 140, and ten below its middle, 20 + 15
    // = 35, which gives (146, 45).
    EXPECT_EQ(*bar->state().pointer(), QPointF(140 + 6, 35 + 10));
    // The glow stays on the first control, stretched towards the gap.
    const auto glow = bar->state().glow();
    // The point is 4 from collage and 6 from glyphs, so picking the nearest frame would light the
    // wrong control. The glow has to reach past 140, the edge of glyphs, yet begin before 150,
    // where collage starts.
    EXPECT_EQ(glow.opacity, 1);
    EXPECT_GT(glow.rect.right(), 140);
    EXPECT_LT(glow.rect.left(), 150);
}

TEST_F(BarSetupTest, TheEraCaptionRisesAtTheSetupLevelAboveALowBar) {
    bar->showEraCaption(false);  // nothing to hide yet
    bar->show();
    bar->beginSetup(std::nullopt);
    bar->showEraCaption(true);
    auto captions = [] {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<EraCaptionPanel*>(w) && w->isVisible()) ++n;
        return n;
    };
    // The caption is a top-level window of its own, so it is looked up among the application's
    // windows; hidden ones are passed over.
    EraCaptionPanel* caption = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* c = qobject_cast<EraCaptionPanel*>(w); c && c->isVisible()) caption = c;
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(WindowStacking::levelOf(caption), ControlBar::kSetupLevel);
    // The bar stands low: the caption's bottom edge is 8 points above the bar's top line.
    const Rect frame =
        AppScreen::fromQt(Rect(caption->x(), caption->y(), caption->width(), caption->height()));
    // Here y grows upwards, so minY is the caption's bottom edge. The bar's top line lies 16 below
    // the top of its panel, which puts the caption 8 below the panel's maxY.
    EXPECT_EQ(frame.minY(), bar->panelFrame().maxY() - 16 + 8);
    bar->showEraCaption(false);
    ASSERT_TRUE(runEventsUntil([&] { return captions() == 0; }));
}

TEST_F(BarSetupTest, TheRealBarsPicturesShowItsFaces) {
    // Replaces the fixture's bar with one that keeps its own content. The new bar is built before
    // the old one is destroyed, so for a moment both use the model.
    bar = std::make_unique<ControlBar>(*model, ControlBar::Actions{});
    bar->show();
    const auto settled = [&] {
        // The condition is never true, so events run for the full time limit and animations can
        // come to rest before the picture is taken.
        runEventsUntil([] { return false; }, 800);
        return bar->snapshot();
    };
    const QImage normal = settled();
    // The model is switched before the bar in both directions.
    model->setRecordSetup(true);
    bar->beginSetup(std::nullopt);
    const QImage setup = settled();
    model->setRecordSetup(false);
    bar->endSetup();
    model->setEraLine(true);
    bar->beginSetup(std::nullopt);
    bar->showEraCaption(true);
    const QImage eras = settled();
    ASSERT_FALSE(normal.isNull());
    ASSERT_FALSE(setup.isNull());
    EXPECT_NE(normal, setup);
    EXPECT_NE(normal, eras);
    const QString out = QStringLiteral(ORVANE_BINARY_DIR) + QStringLiteral("/test-output");
    QDir().mkpath(out);
    normal.save(out + QStringLiteral("/bar-setup-normal.png"));
    setup.save(out + QStringLiteral("/bar-setup-setup.png"));
    eras.save(out + QStringLiteral("/bar-setup-eras.png"));
    // The caption has to be grabbed while it is still shown, so hiding it comes last.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* c = qobject_cast<EraCaptionPanel*>(w); c && c->isVisible())
            c->grab().save(out + QStringLiteral("/bar-setup-caption.png"));
    bar->showEraCaption(false);
}

}  // namespace
}  // namespace orvane
