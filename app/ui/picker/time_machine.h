#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/model/desk_style.h"
#include "platform/clock/clock.h"
#include "platform/screens/screens.h"

class QEvent;
class QKeyEvent;
class QWheelEvent;

namespace orvane {

class AppModel;
class KeyPanel;

// The era browser: a full-screen mode of the stage screen that steps through the desktop eras.
// Each change of era hides the stage behind a black panel for a moment, puts the era on the
// stage through `apply` while the screen is black, and fades the stage back in. Steps come from
// the arrow keys, Home and End, a horizontal trackpad swipe and the bar's era controls (the
// model's `onEraBrowse`, `onEraChoose` and `onEraCancel`); Return, Space or keypad Enter keep
// the browsed era, Escape goes back to the one on the stage at opening. One lives for the
// process, owned by the shell. Time comes from `clock` and every delay goes through the main
// queue, so a test with a fake clock and queue sees each fade end within a frame. Main thread
// only.
class TimeMachine : public QObject {
    Q_OBJECT

public:
    using ID = DeskStyle::ID;
    using Apply = std::function<void(ID)>;
    using Leave = std::function<void()>;
    using Done = std::function<void(std::optional<ID>)>;

    // Seconds of the browser's timings.
    static constexpr double kSettle = 0.08;
    static constexpr double kSettleQuick = 0.18;
    static constexpr double kPacing = 0.35;
    static constexpr double kDip = 0.12;
    static constexpr double kDipReduced = 0.18;
    static constexpr double kHold = 0.06;
    static constexpr double kReveal = 0.22;
    static constexpr double kRevealReduced = 0.28;
    static constexpr double kOpenSwitch = 0.3;
    // A swipe of this many points makes the gesture's one step.
    static constexpr double kSwipe = 40;
    // Wheel events without phases that come after this pause begin a new gesture.
    static constexpr double kGesturePause = 0.3;

    explicit TimeMachine(const Clock& clock = systemClock());
    ~TimeMachine() override;
    TimeMachine(const TimeMachine&) = delete;
    TimeMachine& operator=(const TimeMachine&) = delete;

    // Opens on `on` (the stage screen) with `current` the style on the stage; `enter` runs once,
    // during the opening; `leave`, `apply` and `done` are kept until the browser finishes.
    // Opening an open browser closes it first without calling `leave` or `done`.
    void open(AppModel& model, const ScreenInfo& on, ID current, bool first,
              const std::function<void()>& enter, Leave leave, Apply apply, Done done);
    // Steps automatically every `seconds`, ping-ponging between the ends of the line.
    void startTour(double seconds);
    bool isOpen() const;

    // Keys the browser does not use, while its keyboard grab keeps them from the system-wide
    // hot keys; answers whether one was used.
    std::function<bool(const QKeyEvent&)> otherKey;

    // What the key monitor and the wheel monitor hand over while open. `key` answers whether it
    // used the key (then it is swallowed).
    bool key(const QKeyEvent& event);
    void scroll(const QWheelEvent& event);

    void browse(ID to);
    void step(int by);
    void cross(int by);
    void choose();
    void cancel();
    // Tears the browser down without calling `leave` or `done`.
    void close();

    // The eras of the browsed branch in time order, and where the browsed one stands in it.
    std::vector<ID> line() const;
    int index() const;

    // What a test reads: the black panel while open, the era on the stage, whether a switch
    // cycle runs or one is waiting, and whether choose or cancel was asked for.
    KeyPanel* panel() const;
    ID shown() const { return shown_; }
    bool dipping() const { return dipping_; }
    bool settling() const { return settle_ != 0; }
    bool closing() const { return closing_; }
    bool touring() const { return tour_ != 0; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void switchScreen();
    void underBlack(ID from, double started, bool reduce);
    void revealed();
    // Runs `work` after `seconds` on the main queue while this browser exists.
    void later(double seconds, std::function<void(TimeMachine&)> work);
    void schedule(double seconds);
    void finishNext();
    void tourTick(double seconds, std::uint64_t tour, bool forward);

    const Clock& clock_;
    QPointer<AppModel> model_;
    std::unique_ptr<KeyPanel> dip_;
    std::vector<QMetaObject::Connection> monitors_;
    Apply apply_;
    Leave leave_;
    Done done_;
    ID shown_ = ID::today;
    // The pending settle, tour and fade by number; 0 is none. A newer number cancels the older.
    std::uint64_t settle_ = 0;
    bool dipping_ = false;
    bool closing_ = false;
    double lastSwitch_ = -1e9;
    std::function<void()> afterSwitch_;
    double swipe_ = 0;
    bool swipeLatched_ = false;
    double lastWheel_ = -1e9;
    std::uint64_t tour_ = 0;
    double lastPress_ = -1e9;
    std::uint64_t numbers_ = 0;
    bool filtering_ = false;
};

}  // namespace orvane
