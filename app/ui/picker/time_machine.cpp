/*
 * Steps the stage through the desktop eras by keeping two things apart: the model's browsed era,
 * which moves at once, and shown_, the era the stage has, which catches up in a switch cycle.
 * browse sets the first and schedules switchScreen; that fades a black panel in, underBlack calls
 * apply, and revealed starts another cycle if the browsed era has moved on meanwhile. dipping_
 * keeps cycles from overlapping. choose and cancel store their ending in afterSwitch_, which runs
 * once both eras agree. Settle and tour callbacks carry a number compared when they run, so close
 * cancels them by zeroing settle_ and tour_.
 */
#include "app/ui/picker/time_machine.h"

#include <QCoreApplication>
#include <QEasingCurve>
#include <QKeyEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>

#include "app/model/app_model.h"
#include "app/ui/kit/motion.h"
#include "app/ui/picker/key_panel.h"
#include "platform/dispatch/main_queue.h"
#include "platform/log/log.h"

namespace orvane {

namespace {

QEasingCurve bezier(double x1, double y1, double x2, double y2) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}

std::string seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

std::string name(DeskStyle::ID id) { return std::string(toString(id)); }

// Gives -1 when the style is not in the line; callers clamp or replace it before using it as an
// index.
int positionIn(const std::vector<DeskStyle::ID>& line, DeskStyle::ID id) {
    const auto it = std::find(line.begin(), line.end(), id);
    return it == line.end() ? -1 : static_cast<int>(it - line.begin());
}

// The middle of the style's span, so 1995 to 1998 gives 1996.5. A style without years gets
// infinity and so lies later than any dated one.
double middleYear(const DeskStyle& style) {
    if (!style.years) return std::numeric_limits<double>::infinity();
    return (style.years->lower + style.years->upper) / 2.0;
}

}  // namespace

// The clock is held by reference and must outlive the browser.
TimeMachine::TimeMachine(const Clock& clock) : clock_(clock) {}

TimeMachine::~TimeMachine() { close(); }

bool TimeMachine::isOpen() const { return dip_ != nullptr; }

KeyPanel* TimeMachine::panel() const { return dip_.get(); }

// Reads the branch from the model on each call, so after setEraBranch the next call already gives
// the new branch's eras. Without a model it falls back to the taskbar branch.
std::vector<DeskStyle::ID> TimeMachine::line() const {
    std::vector<ID> out;
    for (const DeskStyle& s : DeskStyle::line(model_ ? model_->eraBranch() : DeskStyle::Branch::taskbar))
        out.push_back(s.id);
    return out;
}

// A browsed era outside the current line counts as standing at its last place, which happens when
// the branch has just changed under it. An empty line gives -1.
int TimeMachine::index() const {
    const std::vector<ID> ids = line();
    const int at = model_ ? positionIn(ids, model_->eraBrowsed()) : -1;
    return at >= 0 ? at : static_cast<int>(ids.size()) - 1;
}

// The weak pointer is checked when the delay ends, so work queued before the browser was destroyed
// does nothing. Closing alone does not stop it: work that must not outlive an opening has to check
// that itself.
void TimeMachine::later(double seconds, std::function<void(TimeMachine&)> work) {
    MainQueue::postAfter(seconds, [self = QPointer<TimeMachine>(this), work = std::move(work)] {
        if (self) work(*self);
    });
}

void TimeMachine::open(AppModel& model, const ScreenInfo& on, ID current, bool first,
                       const std::function<void()>& enter, Leave leave, Apply apply, Done done) {
    close();
    model_ = &model;
    apply_ = std::move(apply);
    leave_ = std::move(leave);
    done_ = std::move(done);
    // The stage still has this style, even where the browsed era below starts elsewhere; that
    // difference is what later triggers the first switch.
    shown_ = current;
    closing_ = false;

    model.setEraCommitted(current);
    const DeskStyle& style = DeskStyle::named(current);
    const bool era = style.group == DeskStyle::Group::eras;
    // A style outside the eras has no place in the line, so browsing starts at today and the
    // model's branch stays as it was.
    model.setEraBrowsed(era ? current : ID::today);
    if (era && style.branch) model.setEraBranch(*style.branch);
    model.setEraFirst(first);
    model.setEraGoingBack(false);

    // The connections are kept so that close can drop them; otherwise a second opening on the same
    // model would run each handler twice.
    monitors_.push_back(connect(&model, &AppModel::onEraBrowse, this, [this](ID id) { browse(id); }));
    monitors_.push_back(connect(&model, &AppModel::onEraChoose, this, [this] { choose(); }));
    monitors_.push_back(connect(&model, &AppModel::onEraCancel, this, [this] { cancel(); }));

    dip_ = std::make_unique<KeyPanel>(on.frame, clock_);
    dip_->present();

    if (enter) enter();

    // The keys and wheel events of every window of the program, as the grab sends them here.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->installEventFilter(this);
        filtering_ = true;
    }

    // With a style outside the eras on the stage, browsing began at today, so the stage is brought
    // there after 0.3 seconds. An era already on the stage needs no switch.
    if (model.eraBrowsed() != shown_) later(kOpenSwitch, [](TimeMachine& t) { t.switchScreen(); });

    if (Log::enabled())
        Log::print("timemachine: open at " + name(current) + (first ? " (first launch)" : ""));
}

// Has to come after open, whose call to close ends any running tour. A second call takes a new
// number, and the earlier chain of ticks stops at its next check.
void TimeMachine::startTour(double seconds) {
    tour_ = ++numbers_;
    later(seconds, [seconds, tour = tour_](TimeMachine& t) { t.tourTick(seconds, tour, true); });
}

void TimeMachine::tourTick(double seconds, std::uint64_t tour, bool forward) {
    if (tour != tour_) return;
    // A tour shows every era: while the stage has not yet taken the last step (a slow machine),
    // the next waits rather than folding into it.
    const bool behind = model_ && model_->eraBrowsed() != shown_;
    if (dip_ && !behind) {
        // The direction turns at the ends: three eras started at the first go 0, 1, 2, 1, 0. In a
        // line of one era the step falls outside and is dropped.
        const int last = static_cast<int>(line().size()) - 1;
        const int at = index();
        if (at == last)
            forward = false;
        else if (at == 0)
            forward = true;
        step(forward ? +1 : -1);
    }
    // Queues the next tick even when this one did not step, so a slow switch only delays the tour.
    later(seconds, [seconds, tour, forward](TimeMachine& t) { t.tourTick(seconds, tour, forward); });
}

bool TimeMachine::eventFilter(QObject* watched, QEvent* event) {
    // Qt hands an event to the window first and then on to its widgets: the window's turn is
    // the one look at each event.
    if (!dip_ || !watched->isWindowType()) return false;
    if (event->type() == QEvent::KeyPress) {
        const auto& press = static_cast<const QKeyEvent&>(*event);
        // Answering true swallows the key. otherKey is asked only for keys the browser did not
        // use.
        return key(press) || (otherKey && otherKey(press));
    }
    if (event->type() == QEvent::Wheel) scroll(static_cast<const QWheelEvent&>(*event));
    return false;
}

// Keys of the browser count as used even when nothing moves, such as Left at the first era, so
// they are not passed on to otherKey or a widget.
bool TimeMachine::key(const QKeyEvent& event) {
    switch (event.key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            choose();
            return true;
        case Qt::Key_Escape:
            cancel();
            return true;
        case Qt::Key_Left:
            step(-1);
            return true;
        case Qt::Key_Right:
            step(+1);
            return true;
        case Qt::Key_Home:
            browse(line().front());
            return true;
        case Qt::Key_End:
            browse(line().back());
            return true;
        case Qt::Key_Up:
            cross(-1);
            return true;
        case Qt::Key_Down:
            cross(+1);
            return true;
        default:
            return false;
    }
}

void TimeMachine::scroll(const QWheelEvent& event) {
    // Only trackpads give precise deltas (and phases, whose first and last events carry no
    // delta); a mouse wheel's notches browse nothing.
    if (event.phase() == Qt::NoScrollPhase && event.pixelDelta().isNull()) return;
    const double now = clock_.mediaTime();
    const double pause = now - lastWheel_;
    // Updated by events that do not step too, so the pause is measured from the last movement, not
    // from the step.
    lastWheel_ = now;
    switch (event.phase()) {
        case Qt::ScrollBegin:
            swipe_ = 0;
            swipeLatched_ = false;
            return;
        case Qt::ScrollEnd:
            swipe_ = 0;
            swipeLatched_ = false;
            return;
        // Movement that glides on after the fingers lift must not add to the next gesture.
        case Qt::ScrollMomentum:
            return;
        case Qt::NoScrollPhase:
            // Without phases a pause marks where one gesture ends and the next begins.
            if (pause >= kGesturePause) {
                swipe_ = 0;
                swipeLatched_ = false;
            }
            break;
        case Qt::ScrollUpdate:
            break;
    }
    // One gesture makes one step however far it goes. Deltas of 15, 15 and 15 add up to 45, past
    // the 40 points, and step once to the earlier era; the rest is ignored until the latch clears.
    if (swipeLatched_) return;
    swipe_ += event.pixelDelta().x();
    if (std::abs(swipe_) >= kSwipe) {
        step(swipe_ > 0 ? -1 : +1);
        swipeLatched_ = true;
    }
}

// The ends do not wrap: a step past the first or last era is dropped.
void TimeMachine::step(int by) {
    const std::vector<ID> ids = line();
    const int to = index() + by;
    if (to < 0 || to >= static_cast<int>(ids.size())) return;
    browse(ids[static_cast<std::size_t>(to)]);
}

void TimeMachine::cross(int by) {
    const std::vector<DeskStyle::Branch> branches = DeskStyle::branches();
    if (closing_ || !model_ || branches.size() < 2) return;
    const auto at = std::find(branches.begin(), branches.end(), model_->eraBranch());
    if (at == branches.end()) return;
    const int count = static_cast<int>(branches.size());
    // Branches do wrap. The remainder of a negative number is negative in C++, hence the added
    // count: from position 0 of 2 by -1, -1 becomes 1.
    const int position = static_cast<int>(at - branches.begin());
    const DeskStyle::Branch branch =
        branches[static_cast<std::size_t>(((position + by) % count + count) % count)];
    const double middle = middleYear(DeskStyle::named(model_->eraBrowsed()));
    model_->setEraBranch(branch);
    // Must follow setEraBranch, since the line is built from the model's branch.
    const std::vector<ID> ids = line();
    if (ids.empty()) return;
    // The nearest era in time; the earlier one on a tie.
    std::size_t best = 0;
    double distance = std::abs(middleYear(DeskStyle::named(ids[0])) - middle);
    for (std::size_t i = 1; i < ids.size(); ++i) {
        const double d = std::abs(middleYear(DeskStyle::named(ids[i])) - middle);
        if (d < distance) {
            best = i;
            distance = d;
        }
    }
    browse(ids[best]);
}

// Moves only the model's browsed era and leaves the stage to the scheduled switch. Once choose or
// cancel has been asked for, further browsing is ignored so the target stays fixed.
void TimeMachine::browse(ID to) {
    if (!model_ || to == model_->eraBrowsed() || closing_) return;
    // The direction first: the caption reads it when the browsed era changes.
    model_->setEraGoingBack(std::max(0, positionIn(line(), to)) < index());
    model_->setEraBrowsed(to);
    const double now = clock_.mediaTime();
    // With presses 0.05 seconds apart, the first is due at 0.08, but the second replaces it and is
    // due 0.18 after itself, at 0.23.
    const double gap = now - lastPress_;
    lastPress_ = now;
    // Keys held down or pressed quickly wait a little longer, so the stage switches once.
    schedule(gap < kSettleQuick ? kSettleQuick : kSettle);
}

// The newest number wins, so each call restarts the wait. numbers_ is not reset on close, so a
// callback from an earlier opening cannot match a later one.
void TimeMachine::schedule(double seconds) {
    settle_ = ++numbers_;
    later(seconds, [settle = settle_](TimeMachine& t) {
        if (t.settle_ != settle) return;
        t.switchScreen();
    });
}

void TimeMachine::switchScreen() {
    settle_ = 0;
    // A switch asked for during a cycle is not lost: revealed compares the eras again at the end.
    if (dipping_ || !model_) return;
    if (model_->eraBrowsed() == shown_) {
        finishNext();
        return;
    }
    // Leaves at least 0.35 seconds between the end of one reveal and the next dip. If 0.1 has
    // passed, the switch is tried again after 0.25.
    const double since = clock_.mediaTime() - lastSwitch_;
    if (since < kPacing) {
        schedule(kPacing - since);
        return;
    }
    if (!dip_) return;
    dipping_ = true;
    const ID from = shown_;
    const double started = clock_.mediaTime();
    const bool reduce = ReducedMotion::isOn();
    dip_->fade(1, reduce ? kDipReduced : kDip, bezier(0.42, 0, 1, 1),
               [self = QPointer<TimeMachine>(this), from, started, reduce] {
                   if (self) self->underBlack(from, started, reduce);
               });
}

void TimeMachine::underBlack(ID from, double started, bool reduce) {
    if (!dip_ || !model_) {
        dipping_ = false;
        return;
    }
    // The user may have moved on during the dip.
    const ID target = model_->eraBrowsed();
    const double began = clock_.mediaTime();
    // When the user has come back to the era already on the stage, nothing is applied and the
    // panel just fades out again.
    if (target != shown_) {
        if (apply_) apply_(target);
        shown_ = target;
    }
    const double ended = clock_.mediaTime();
    const double swap = ended - began;
    // Black stays at least the hold from the start of the swap; a slow swap waits no longer.
    later(std::max(0.0, kHold - swap), [reduce](TimeMachine& t) {
        if (!t.dip_) return;
        t.dip_->fade(0, reduce ? kRevealReduced : kReveal, bezier(0.2, 0, 0, 1),
                     [self = QPointer<TimeMachine>(&t)] {
                         if (self) self->revealed();
                     });
    });
    if (Log::enabled())
        Log::print("timemachine: switch " + name(from) + "→" + name(target) + " dip " +
                   seconds(ended - started) + " swap " + seconds(swap));
}

void TimeMachine::revealed() {
    // Cleared before switchScreen, which would otherwise return at once. As lastSwitch_ is set
    // here too, a follow-up switch waits out the pacing first.
    dipping_ = false;
    lastSwitch_ = clock_.mediaTime();
    if (model_ && model_->eraBrowsed() != shown_) {
        switchScreen();
        return;
    }
    finishNext();
}

void TimeMachine::finishNext() {
    // Moved into a local first: the ending calls close, which clears afterSwitch_, and would
    // otherwise destroy the function while it runs.
    if (auto after = std::exchange(afterSwitch_, nullptr)) after();
}

void TimeMachine::choose() {
    if (closing_ || !model_) return;
    const ID target = model_->eraBrowsed();
    afterSwitch_ = [this, target] {
        if (Log::enabled()) Log::print("timemachine: choose " + name(target));
        // Taken out before close clears them, so both run with the browser already closed.
        Leave leave = std::move(leave_);
        Done done = std::move(done_);
        close();
        if (leave) leave();
        if (done) done(target);
    };
    closing_ = true;
    // If the stage already has the era this finishes at once; otherwise it runs the switch first.
    // During a cycle, revealed gets there by itself.
    if (!dipping_) switchScreen();
}

void TimeMachine::cancel() {
    if (closing_ || !model_) return;
    const ID committed = model_->eraCommitted();
    const bool first = model_->eraFirst();
    // Compared before the browsed era changes, because index reads it. A committed style outside
    // the eras has no place to compare, so the direction stays as it was.
    if (DeskStyle::named(committed).group == DeskStyle::Group::eras)
        model_->setEraGoingBack(std::max(0, positionIn(line(), committed)) < index());
    // Set directly rather than through browse, so the way back skips the settle delay.
    model_->setEraBrowsed(committed);
    afterSwitch_ = [this, committed, first] {
        if (Log::enabled())
            Log::print(std::string("timemachine: ") + (first ? "skip" : "cancel") + " → " + name(committed));
        Leave leave = std::move(leave_);
        Done done = std::move(done_);
        close();
        if (leave) leave();
        if (done) done(std::nullopt);
    };
    closing_ = true;
    if (!dipping_) switchScreen();
}

void TimeMachine::close() {
    settle_ = 0;
    tour_ = 0;
    if (filtering_) {
        // The application object may already be gone when the browser is destroyed late.
        if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
        filtering_ = false;
    }
    for (const QMetaObject::Connection& c : monitors_) disconnect(c);
    monitors_.clear();
    if (dip_) {
        dip_->dismiss();
        // The panel may be in the middle of handing over a key or ending a fade: it goes once
        // that is done.
        dip_.release()->deleteLater();
    }
    dipping_ = false;
    afterSwitch_ = nullptr;
    apply_ = nullptr;
    leave_ = nullptr;
    done_ = nullptr;
}

}  // namespace orvane
