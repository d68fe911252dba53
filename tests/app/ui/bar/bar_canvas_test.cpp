#include "app/ui/bar/bar_canvas.h"

#include <gtest/gtest.h>

#include <QEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QWindow>
#include <memory>

#include "tests/app/light/widget_application.h"

namespace orvane {
namespace {

using Control = ControlBarState::Control;

// A control that keeps the presses it gets.
class PressKeeper : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
};

class BarCanvasTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::widgetApplication();
        state = std::make_unique<ControlBarState>();
        canvas = std::make_unique<BarCanvas>(*state);
        canvas->resize(648, 112);
        // The layout: one widget filling the canvas, with one child where the light module is.
        hosting = new QWidget;
        light = new PressKeeper(hosting);
        light->setGeometry(100, 16, 40, 48);
        canvas->setHosting(hosting);
        state->setBarFrame(QRectF(24, 16, 600, 48));
        state->frames[Control::light] = QRectF(100, 16, 40, 48);
        state->frames[Control::style] = QRectF(200, 16, 40, 48);
    }

    void moveTo(QPointF at) {
        QMouseEvent e(QEvent::MouseMove, at, canvas->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(canvas->windowHandle(), &e);
    }

    std::unique_ptr<ControlBarState> state;
    std::unique_ptr<BarCanvas> canvas;
    QWidget* hosting = nullptr;
    QWidget* light = nullptr;
};

TEST_F(BarCanvasTest, TheClockStepsAtMostAThirtiethAndStartsWithASixtieth) {
    struct Case {
        std::optional<double> last;
        double t, dt;
    };
    for (const Case& c :
         {Case{{}, 1000, 1.0 / 60}, Case{1.0, 1.5, 1.0 / 30}, Case{1.0, 1.01, 0.01}, Case{1.0, 0.9, 0}})
        EXPECT_NEAR(BarCanvas::tickStep(c.last, c.t), c.dt, 1e-12) << c.t;
}

TEST_F(BarCanvasTest, ClicksReachTheBarOnlyWithinOnePointOfItsFrame) {
    canvas->show();
    canvas->layout()->activate();
    struct Case {
        QPointF at;
        bool reaches;
    };
    for (const Case& c : {Case{{23, 40}, true}, Case{{22.5, 40}, false}, Case{{624.5, 40}, true},
                          Case{{625, 40}, false}, Case{{300, 15}, true}, Case{{300, 14.9}, false},
                          Case{{300, 64.5}, true}, Case{{300, 65}, false}, Case{{10, 100}, false}}) {
        EXPECT_EQ(canvas->hitTest(c.at) != nullptr, c.reaches) << c.at.x() << "," << c.at.y();
    }
    // The deepest widget under the point answers.
    EXPECT_EQ(canvas->hitTest({110, 30}), light);
    EXPECT_EQ(BarCanvas::inputRect(state->barFrame()), QRect(23, 15, 602, 50));
    EXPECT_EQ(BarCanvas::inputRect(QRectF(10.5, 0.25, 100, 20)), QRect(9, -1, 103, 23));
    EXPECT_TRUE(BarCanvas::inputRect(QRectF()).isEmpty());

    // A press in the margin is kept from the widgets; one on the bar goes through.
    int presses = 0;
    struct Counter : QObject {
        int* n;
        explicit Counter(int* count) : n(count) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::MouseButtonPress) ++*n;
            return false;
        }
    } counter(&presses);
    hosting->installEventFilter(&counter);
    light->installEventFilter(&counter);
    for (QPointF at : {QPointF(10, 100), QPointF(110, 30)}) {
        QMouseEvent press(QEvent::MouseButtonPress, at, canvas->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(canvas->windowHandle(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, canvas->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(canvas->windowHandle(), &release);
    }
    EXPECT_EQ(presses, 1);
}

TEST_F(BarCanvasTest, ThePointerCountsOnlyOverTheBar) {
    canvas->show();
    // Between controls: over the bar, the glow leans from the nearest control.
    moveTo({170, 40});
    ASSERT_TRUE(state->pointer());
    EXPECT_EQ(*state->pointer(), QPointF(170, 40));
    EXPECT_EQ(state->glow().opacity, 1);
    EXPECT_GT(state->glow().rect.width(), 40);
    // The transparent margin is outside the bar.
    moveTo({300, 90});
    EXPECT_FALSE(state->pointer());
    EXPECT_EQ(state->glow().opacity, 0);
    moveTo({110, 30});
    ASSERT_TRUE(state->pointer());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(canvas->windowHandle(), &leave);
    EXPECT_FALSE(state->pointer());
}

TEST_F(BarCanvasTest, TheClockRunsOnlyWhileTheGlowMoves) {
    // Not in a window yet: a wake starts nothing.
    state->pointer(QPointF(110, 30));
    EXPECT_FALSE(canvas->clockRunning());
    // Entering a window with a glow to show starts it at once.
    state->step(1.0 / 60);
    ASSERT_GT(state->drawn().opacity, 0);
    canvas->show();
    EXPECT_TRUE(canvas->clockRunning());
    double t = 0;
    int ticks = 0;
    while (canvas->clockRunning() && ticks < 1000) {
        canvas->tick(t);
        t += 1.0 / 60;
        ++ticks;
    }
    EXPECT_FALSE(canvas->clockRunning());
    EXPECT_GT(ticks, 5);
    EXPECT_EQ(state->drawn().rect, QRectF(100, 16, 40, 48));
    EXPECT_NEAR(state->drawn().opacity, 1, 0.01);
    // A move wakes it again.
    state->pointer(QPointF(210, 30));
    EXPECT_TRUE(canvas->clockRunning());

    // A resting, invisible glow leaves a new window's clock off; a morph starts it.
    ControlBarState resting;
    BarCanvas quiet(resting);
    quiet.show();
    EXPECT_FALSE(quiet.clockRunning());
    ControlBarState morphing;
    BarCanvas busy(morphing);
    morphing.setMorphing(true);
    EXPECT_FALSE(busy.clockRunning());
    busy.show();
    EXPECT_TRUE(busy.clockRunning());
}

}  // namespace
}  // namespace orvane
