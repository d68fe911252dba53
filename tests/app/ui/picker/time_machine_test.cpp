/*
 * Drives the era browser with keys, wheel events, model signals and a tour, and checks what the
 * user sees against the moments the stage is switched. Nothing waits for real time: the clock and
 * the main queue are fakes, and a test moves both a frame at a time. The callbacks handed over on
 * opening append to vectors in the fixture, so a test reads back their order and instants. The
 * caption in the model moves at once, while the applied eras lag behind it by a settle, a dip to
 * black and a pacing gap.
 */
#include "app/ui/picker/time_machine.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QWindow>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/app_model.h"
#include "app/ui/kit/motion.h"
#include "app/ui/picker/key_panel.h"
#include "platform/clock/fake_clock.h"
#include "platform/defaults/in_memory_defaults.h"
#include "platform/dispatch/fake_main_queue.h"
#include "platform/log/log.h"
#include "tests/app/light/widget_application.h"

namespace orvane {
namespace {

using ID = DeskStyle::ID;

// The step is the panel's own constant, so the bounds built from it follow if it changes.
constexpr double kFrame = KeyPanel::kFrame;
// A figure read at frame steps lands at most a frame late; the small part is rounding.
constexpr double kLate = kFrame + 1e-6;

// The browser on a fake 1440 × 900 screen with a fake clock and main queue; the test moves time
// a 60 Hz frame at a time.
class TimeMachineTest : public ::testing::Test {
protected:
    // The shared queue is replaced before the model and the browser exist, so both start out with
    // the fake one. Defaults in memory and presets in a temporary folder keep a run away from the
    // user's own settings.
    void SetUp() override {
        testing::widgetApplication();
        before_ = MainQueue::setShared(&queue);
        ReducedMotion::setForTesting(false);
        AppModel::Environment env;
        env.defaults = std::make_shared<InMemoryDefaults>();
        env.presetFolder = folder.path().toStdString();
        // The same queue as the shared one: a single drain then runs the model's work and whatever
        // goes through MainQueue.
        env.queue = &queue;
        env.clock = &clock;
        env.log = [](std::string_view) {};
        model = std::make_unique<AppModel>(std::move(env));
        screen.frame = Rect(0, 0, 1440, 900);
        screen.visibleFrame = screen.frame;
        browser = std::make_unique<TimeMachine>(clock);
    }
    void TearDown() override {
        // The browser goes first because it was opened on the model, and the drain comes while the
        // model is still there for any task left due. The shared queue is put back last, so
        // anything posted during the teardown still lands in the fake one.
        browser.reset();
        queue.drain();
        model.reset();
        MainQueue::setShared(before_);
        // The override is global: left set, it would decide the motion of later tests in the same
        // process.
        ReducedMotion::setForTesting(std::nullopt);
    }

    // `enter`, `leave` and `done` share one list so that their order can be compared, while
    // applied eras go to a list of their own. `done none` records an empty result, as after a
    // cancel.
    void open(ID current, bool first = false) {
        browser->open(
            *model, screen, current, first, [this] { events.push_back("enter"); },
            [this] { events.push_back("leave"); },
            [this](ID id) {
                applied.push_back(id);
                // Stamped before the swap's cost is added, so a dip measured up to this point does
                // not include the swap.
                appliedAt.push_back(clock.mediaTime());
                // The swap's own time: the shell builds the era's scene meanwhile.
                clock.advance(swapCost);
            },
            [this](std::optional<ID> id) {
                events.push_back(id ? "done " + std::string(toString(*id)) : std::string("done none"));
            });
    }
    // Returns whether the browser used the key. Qt reports the keypad's Enter as Key_Enter with
    // the keypad modifier, so the event is built that way here.
    bool press(Qt::Key key) {
        QKeyEvent event(QEvent::KeyPress, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        return browser->key(event);
    }
    // Without an explicit `angle` the pixels serve as both deltas, as from a trackpad. Zero pixels
    // with a nonzero angle imitate a mouse wheel.
    void wheel(QPoint pixels, Qt::ScrollPhase phase, QPoint angle = {0, 0}) {
        const QWheelEvent event(QPointF(100, 100), QPointF(100, 100), pixels, angle.isNull() ? pixels : angle,
                                Qt::NoButton, Qt::NoModifier, phase, false);
        browser->scroll(event);
    }
    // One frame of time, and everything that fell due in it.
    void frame() {
        // Time moves before the drain, so a task due exactly at the new time runs in this frame
        // and not in the next.
        clock.advance(kFrame);
        queue.drain();
    }
    void run(double seconds) {
        // Whole frames are run, rounded up: 0.05 s is three of them, 0.16 s is ten. The 1e-9 keeps
        // a rounding error in the sum from costing one frame more.
        const double end = clock.mediaTime() + seconds - 1e-9;
        while (clock.mediaTime() < end) frame();
    }
    // Frames until `done` holds; the seconds that took, or none after `limit`.
    std::optional<double> until(const std::function<bool()>& done, double limit = 5) {
        const double start = clock.mediaTime();
        // This drain takes no time, so a condition that is already due gives 0. That still passes
        // ASSERT_TRUE, because the optional is not empty.
        queue.drain();
        while (!done()) {
            if (clock.mediaTime() - start > limit) return std::nullopt;
            frame();
        }
        return clock.mediaTime() - start;
    }
    // No fade reaches -1, so a missing panel cannot pass for a fully clear one.
    double alpha() const { return browser->panel() ? browser->panel()->alpha() : -1; }
    // Both are asked: during the settle nothing dips yet, but a switch is already on its way.
    bool idle() const { return !browser->dipping() && !browser->settling(); }

    QTemporaryDir folder;
    // The queue is built from the clock, so the clock has to be declared before it.
    FakeClock clock{100};
    FakeMainQueue queue{clock};
    std::unique_ptr<AppModel> model;
    ScreenInfo screen;
    std::unique_ptr<TimeMachine> browser;
    std::vector<std::string> events;
    std::vector<ID> applied;
    std::vector<double> appliedAt;
    // Seconds of fake time that one swap takes; zero makes it instant.
    double swapCost = 0;

private:
    MainQueue* before_ = nullptr;
};

// Each phase of a switch measured from the frame its own phase began, against its figure.
TEST_F(TimeMachineTest, EachPhaseOfASwitchKeepsItsTimeWithinAFrame) {
    struct Case {
        bool reduce;
        double swap;
        double dip, hold, reveal;
    };
    // The hold is what the swap leaves of 0.06 s, down to zero: a swap of 0.02 s leaves 0.04 s,
    // one of 0.1 s leaves nothing. Reduced motion lengthens both fades and keeps the hold.
    const Case cases[] = {
        {false, 0, 0.12, 0.06, 0.22},
        {false, 0.02, 0.12, 0.04, 0.22},
        // A slow swap holds no longer: the fade back starts at once.
        {false, 0.1, 0.12, 0, 0.22},
        {true, 0, 0.18, 0.06, 0.28},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "reduce " << c.reduce << " swap " << c.swap);
        ReducedMotion::setForTesting(c.reduce);
        swapCost = c.swap;
        applied.clear();
        appliedAt.clear();
        open(ID::office98);
        ASSERT_NE(browser->panel(), nullptr);
        EXPECT_EQ(alpha(), 0);
        run(1);

        ASSERT_TRUE(press(Qt::Key_Right));
        EXPECT_EQ(model->eraBrowsed(), ID::noughties) << "the caption follows at once";
        EXPECT_FALSE(model->eraGoingBack());
        const auto settle = until([&] { return browser->dipping(); });
        ASSERT_TRUE(settle);
        EXPECT_GE(*settle, TimeMachine::kSettle);
        EXPECT_LE(*settle, TimeMachine::kSettle + kLate);

        // Each phase is counted from the frame where it was first seen, so a frame lost in one
        // phase does not add to the next.
        const double dipStart = clock.mediaTime();
        const auto black = until([&] { return !applied.empty(); });
        ASSERT_TRUE(black);
        EXPECT_EQ(alpha(), 1) << "the era goes on only under full black";
        EXPECT_GE(appliedAt[0] - dipStart, c.dip);
        EXPECT_LE(appliedAt[0] - dipStart, c.dip + kLate);

        // The swap has already moved the clock when this wait reads its start, so only the rest of
        // the hold is measured.
        const auto hold = until([&] { return browser->panel()->fading(); });
        ASSERT_TRUE(hold);
        EXPECT_GE(*hold, c.hold - 1e-9);
        EXPECT_LE(*hold, c.hold + kLate);
        EXPECT_EQ(alpha(), 1);

        const auto reveal = until([&] { return !browser->dipping(); });
        ASSERT_TRUE(reveal);
        EXPECT_GE(*reveal, c.reveal);
        EXPECT_LE(*reveal, c.reveal + kLate);
        EXPECT_EQ(alpha(), 0);
        EXPECT_EQ(applied, std::vector<ID>{ID::noughties});
        EXPECT_EQ(browser->shown(), ID::noughties);
        browser->close();
    }
}

TEST_F(TimeMachineTest, QuickStepsMoveTheCaptionAtOnceAndSwitchOnceToTheLast) {
    open(ID::office98);
    run(1);
    ASSERT_TRUE(press(Qt::Key_Right));
    run(0.05);
    ASSERT_TRUE(press(Qt::Key_Right));
    EXPECT_EQ(model->eraBrowsed(), ID::glass2007);
    run(0.05);
    ASSERT_TRUE(press(Qt::Key_Right));
    EXPECT_EQ(model->eraBrowsed(), ID::today);
    // Each quick step restarted the wait: 0.18 s from the last, not 0.08 s from the first.
    run(0.18 - kFrame);
    // The run above rounds up to ten frames, 0.167 s after the last key and still short of 0.18 s.
    EXPECT_FALSE(browser->dipping());
    EXPECT_TRUE(browser->settling());
    // Slightly more than one frame makes two, which takes the wait to 0.2 s, past the settle.
    run(kFrame + 1e-6);
    EXPECT_TRUE(browser->dipping());
    ASSERT_TRUE(until([&] { return idle(); }));
    EXPECT_EQ(applied, std::vector<ID>{ID::today}) << "no stop on the way";
}

TEST_F(TimeMachineTest, SwitchesAreAtLeastThePacingApartAndStepsDuringACycleFoldIntoOne) {
    open(ID::office98);
    run(1);
    press(Qt::Key_Right);
    ASSERT_TRUE(until([&] { return browser->dipping(); }));
    // Two steps while it dips: under black the newest is taken.
    run(0.05);
    // The two steps come 0.05 s and 0.1 s into a dip of 0.12 s, both before the swap picks its
    // era.
    press(Qt::Key_Right);
    run(0.05);
    press(Qt::Key_Right);
    EXPECT_EQ(model->eraBrowsed(), ID::today);
    ASSERT_TRUE(until([&] { return !applied.empty(); }));
    EXPECT_EQ(applied, std::vector<ID>{ID::today});
    ASSERT_TRUE(until([&] { return !browser->dipping(); }));

    // A step right after the reveal: the next dip starts the pacing after it, not the settle.
    const double revealed = clock.mediaTime();
    press(Qt::Key_Left);
    ASSERT_TRUE(until([&] { return browser->dipping(); }));
    EXPECT_GE(clock.mediaTime() - revealed, TimeMachine::kPacing);
    EXPECT_LE(clock.mediaTime() - revealed, TimeMachine::kPacing + kLate);

    // A step during the reveal: one more switch once this one has shown.
    ASSERT_TRUE(until([&] { return applied.size() == 2; }));
    // The fade back has begun, so the swap is over and the next step can no longer be folded into
    // it.
    ASSERT_TRUE(until([&] { return browser->panel()->fading(); }));
    press(Qt::Key_Left);
    ASSERT_TRUE(until([&] { return !browser->dipping(); }));
    const double second = clock.mediaTime();
    ASSERT_TRUE(until([&] { return browser->dipping(); }));
    EXPECT_GE(clock.mediaTime() - second, TimeMachine::kPacing);
    ASSERT_TRUE(until([&] { return idle(); }));
    // Five key presses, three switches.
    EXPECT_EQ(applied, (std::vector<ID>{ID::today, ID::glass2007, ID::noughties}));
}

TEST_F(TimeMachineTest, KeysStepAlongTheLineAndStopAtItsEnds) {
    open(ID::office98);
    const std::vector<ID> line{ID::office98, ID::noughties, ID::glass2007, ID::today};
    EXPECT_EQ(browser->line(), line);
    EXPECT_EQ(browser->index(), 0);

    // Nothing beyond the ends, Home on the first, or across the one branch; every listed key is
    // used, any other goes on.
    struct Case {
        Qt::Key key;
        ID after;
        bool goingBack;
    };
    // Each row starts where the one before it ended: End leaves the browser on the last era, which
    // makes the next Right a step beyond the line.
    const Case cases[] = {
        {Qt::Key_Left, ID::office98, false},   {Qt::Key_Home, ID::office98, false},
        {Qt::Key_Up, ID::office98, false},     {Qt::Key_Down, ID::office98, false},
        {Qt::Key_Right, ID::noughties, false}, {Qt::Key_End, ID::today, false},
        {Qt::Key_Right, ID::today, false},     {Qt::Key_Left, ID::glass2007, true},
        {Qt::Key_Home, ID::office98, true},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(press(c.key)) << c.key;
        EXPECT_EQ(model->eraBrowsed(), c.after) << c.key;
        EXPECT_EQ(model->eraGoingBack(), c.goingBack) << c.key;
    }
    EXPECT_FALSE(press(Qt::Key_A));
    EXPECT_FALSE(press(Qt::Key_Tab));
    EXPECT_EQ(model->eraBrowsed(), ID::office98);
}

TEST_F(TimeMachineTest, EscapeRightAfterOpeningFinishesAtOnceWithoutADip) {
    Log::enable();
    for (const bool first : {false, true}) {
        events.clear();
        open(ID::glass2007, first);
        EXPECT_EQ(model->eraCommitted(), ID::glass2007);
        EXPECT_EQ(model->eraBrowsed(), ID::glass2007);
        EXPECT_EQ(model->eraFirst(), first);
        ::testing::internal::CaptureStdout();
        // Capturing starts after the opening, so the exact comparison below covers all that Escape
        // prints. The `first` flag changes only the word in it, skip or cancel.
        EXPECT_TRUE(press(Qt::Key_Escape));
        const std::string log = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(events, (std::vector<std::string>{"enter", "leave", "done none"}));
        EXPECT_EQ(log, first ? "timemachine: skip → glass2007\n" : "timemachine: cancel → glass2007\n");
        EXPECT_FALSE(browser->isOpen());
        // The stage already shows the committed era, so there is nothing to switch back.
        EXPECT_TRUE(applied.empty());
    }
}

TEST_F(TimeMachineTest, EscapeAfterBrowsingAwayGoesBackThroughADipThenFinishes) {
    open(ID::office98);
    run(1);
    press(Qt::Key_End);
    ASSERT_TRUE(until([&] { return idle() && !applied.empty(); }));
    run(1);
    press(Qt::Key_Escape);
    EXPECT_EQ(model->eraBrowsed(), ID::office98);
    EXPECT_TRUE(model->eraGoingBack());
    EXPECT_EQ(events, std::vector<std::string>{"enter"}) << "not before the stage shows it";
    // Keys are still used while it closes, but change nothing.
    EXPECT_TRUE(press(Qt::Key_Right));
    EXPECT_TRUE(press(Qt::Key_Return));
    EXPECT_EQ(model->eraBrowsed(), ID::office98);
    ASSERT_TRUE(until([&] { return !browser->isOpen(); }));
    // Two switches and no third: the Right pressed while closing left no trace on the stage
    // either.
    EXPECT_EQ(applied, (std::vector<ID>{ID::today, ID::office98}));
    EXPECT_EQ(events, (std::vector<std::string>{"enter", "leave", "done none"}));
}

TEST_F(TimeMachineTest, ReturnDuringADipWaitsForTheStageToShowTheChoice) {
    Log::enable();
    open(ID::today);
    run(1);
    ::testing::internal::CaptureStdout();
    press(Qt::Key_Left);
    // Stops right after the swap, with this switch still under way, so the next step needs a
    // switch of its own.
    ASSERT_TRUE(until([&] { return !applied.empty(); }));
    // Moved on after the swap, then Return: one more switch first.
    press(Qt::Key_Left);
    EXPECT_TRUE(press(Qt::Key_Return));
    EXPECT_TRUE(browser->closing());
    EXPECT_EQ(events, std::vector<std::string>{"enter"});
    ASSERT_TRUE(until([&] { return !browser->isOpen(); }));
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(applied, (std::vector<ID>{ID::glass2007, ID::noughties}));
    EXPECT_EQ(events, (std::vector<std::string>{"enter", "leave", "done noughties"}));
    // A dip of 0.12 s ends on its eighth frame, 8/60 = 0.133 s, hence 0.13. The swap reads 0.00
    // because `swapCost` is zero here.
    EXPECT_NE(log.find("timemachine: switch today→glass2007 dip 0.13 swap 0.00\n"), std::string::npos) << log;
    EXPECT_NE(log.find("timemachine: switch glass2007→noughties dip "), std::string::npos) << log;
    EXPECT_TRUE(log.ends_with("timemachine: choose noughties\n")) << log;

    // Space and keypad Enter choose as Return does; choosing the era on the stage ends at once.
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Enter}) {
        events.clear();
        open(ID::office98);
        EXPECT_TRUE(press(key));
        EXPECT_EQ(events, (std::vector<std::string>{"enter", "leave", "done office98"}));
    }
}

TEST_F(TimeMachineTest, ASwipeStepsOncePerGesture) {
    open(ID::glass2007);
    // A trackpad's phases: 40 points to the left step forward once, however far the fingers go.
    wheel({0, 0}, Qt::ScrollBegin);
    // 25 points alone fall short; the 15 that follow bring the gesture's sum to 40.
    wheel({-25, 0}, Qt::ScrollUpdate);
    EXPECT_EQ(model->eraBrowsed(), ID::glass2007);
    wheel({-15, 0}, Qt::ScrollUpdate);
    EXPECT_EQ(model->eraBrowsed(), ID::today);
    wheel({-200, 0}, Qt::ScrollUpdate);
    wheel({-30, 0}, Qt::ScrollMomentum);
    wheel({0, 0}, Qt::ScrollEnd);
    EXPECT_EQ(model->eraBrowsed(), ID::today);
    // The next gesture, to the right: back once.
    wheel({0, 0}, Qt::ScrollBegin);
    wheel({45, 0}, Qt::ScrollUpdate);
    wheel({45, 0}, Qt::ScrollUpdate);
    EXPECT_EQ(model->eraBrowsed(), ID::glass2007);

    // A mouse wheel gives no precise deltas: nothing.
    wheel({0, 0}, Qt::NoScrollPhase, {-120, 0});
    wheel({0, 0}, Qt::NoScrollPhase, {-120, 0});
    EXPECT_EQ(model->eraBrowsed(), ID::glass2007);

    // Without phases a pause of 0.3 s begins a new gesture; shorter ones do not.
    run(1);
    wheel({30, 0}, Qt::NoScrollPhase);
    run(0.2);
    // The distance adds up across events: 30 and 30 make 60, past the 40 points that neither
    // reaches alone.
    wheel({30, 0}, Qt::NoScrollPhase);
    EXPECT_EQ(model->eraBrowsed(), ID::noughties);
    run(0.2);
    // This is 0.4 s after the gesture's first event but only 0.2 s after its last, so the pause
    // counts from the latest event.
    wheel({60, 0}, Qt::NoScrollPhase);
    EXPECT_EQ(model->eraBrowsed(), ID::noughties) << "the same gesture";
    run(0.35);
    wheel({60, 0}, Qt::NoScrollPhase);
    EXPECT_EQ(model->eraBrowsed(), ID::office98);
}

TEST_F(TimeMachineTest, TheTourPingPongsBetweenTheEnds) {
    open(ID::today);
    browser->startTour(1.6);
    // Read halfway between the steps.
    run(0.8);
    std::vector<ID> stops;
    for (int i = 0; i < 6; ++i) {
        // The readings fall at 2.4 s, 4.0 s, 5.6 s and so on, each 0.8 s after a step, which
        // leaves the switch time to reach the stage.
        run(1.6);
        stops.push_back(model->eraBrowsed());
    }
    // The start is the far end of the line, so the tour first goes back. It turns at an end
    // without stopping there twice.
    const std::vector<ID> expected{ID::glass2007, ID::noughties, ID::office98,
                                   ID::noughties, ID::glass2007, ID::today};
    EXPECT_EQ(stops, expected);
    EXPECT_EQ(applied, expected) << "each step is shown on the stage";
    browser->close();
    // Time for two more steps, had the tour gone on after closing.
    run(3.2);
    EXPECT_FALSE(browser->touring());
    EXPECT_EQ(applied.size(), 6u);
}

TEST_F(TimeMachineTest, KeysOfAnyWindowComeThroughItsWindowAndUnusedOnesGoToTheHotKeys) {
    std::vector<int> others;
    // Keys are recorded whatever the answer, which is true only for Control with Alt.
    browser->otherKey = [&](const QKeyEvent& event) {
        others.push_back(event.key());
        return event.modifiers() == (Qt::ControlModifier | Qt::AltModifier);
    };
    open(ID::office98);
    QWindow* window = browser->panel()->windowHandle();
    ASSERT_NE(window, nullptr);
    // Goes through Qt's delivery to the panel's native window instead of calling `key` directly,
    // so the way from the window to the browser is tested too.
    const auto send = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QCoreApplication::sendEvent(window, &event);
        return event.isAccepted();
    };
    send(Qt::Key_Right);
    EXPECT_EQ(model->eraBrowsed(), ID::noughties);
    EXPECT_TRUE(others.empty());
    send(Qt::Key_Q, Qt::ControlModifier | Qt::AltModifier);
    send(Qt::Key_A);
    EXPECT_EQ(others, (std::vector<int>{Qt::Key_Q, Qt::Key_A}));
    // Closed: nothing is looked at.
    press(Qt::Key_Escape);
    ASSERT_TRUE(until([&] { return !browser->isOpen(); }));
    send(Qt::Key_A);
    EXPECT_EQ(others.size(), 2u);
}

TEST_F(TimeMachineTest, TheBarReachesItThroughTheModelOnlyWhileOpen) {
    open(ID::office98);
    emit model->onEraBrowse(ID::glass2007);
    EXPECT_EQ(model->eraBrowsed(), ID::glass2007);
    // The browsed era is not on the stage yet, so the choice finishes only after a switch; hence
    // the wait.
    emit model->onEraChoose();
    ASSERT_TRUE(until([&] { return !browser->isOpen(); }));
    EXPECT_EQ(events, (std::vector<std::string>{"enter", "leave", "done glass2007"}));

    emit model->onEraBrowse(ID::today);
    emit model->onEraCancel();
    // The model keeps the last browsed era after closing, and the signals no longer move it.
    EXPECT_EQ(model->eraBrowsed(), ID::glass2007);
    EXPECT_EQ(events.size(), 3u);

    // Opening an open browser closes the first opening without finishing it.
    events.clear();
    open(ID::office98);
    open(ID::noughties);
    EXPECT_EQ(events, (std::vector<std::string>{"enter", "enter"}));
    EXPECT_EQ(model->eraCommitted(), ID::noughties);
    emit model->onEraCancel();
    // Two openings but a single `leave` and `done`: the signal is answered once, for the second
    // opening.
    EXPECT_EQ(events, (std::vector<std::string>{"enter", "enter", "leave", "done none"}));
}

}  // namespace
}  // namespace orvane
