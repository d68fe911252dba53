/*
 * Keeps queues of due times per window, filled by show(), leave() and ask() and acted on only when
 * play() or flush() runs. Each play() first shows the windows that are due, then settles opacity,
 * then closes, so a window due for both in one call is shown before it goes. The request lists and
 * last-change times are keyed by raw window pointer, while the due lists hold window references.
 * flush() carries out what is queued without waiting.
 */
#include "app/stage/layer_lag.h"

#include <algorithm>

#include "app/stage/layer_timing.h"
#include "platform/clock/clock.h"

namespace orvane {

LayerLag::Delays LayerLag::delays(double scale, int windows) {
    // With scale 1 and 100 windows, k is 100: show 0.02 s, leave 0.032 s, opacity 0.031 s, spacing
    // 0.013 s. The leave delay reaches its cap first, at k = 500.
    const double k = scale * windows;
    // Capped from above only: a negative scale makes every request due at once.
    return {std::min(k * 0.0002, 0.16), std::min(k * 0.00032, 0.16), std::min(k * 0.00031, 0.25),
            std::min(k * 0.00013, 0.08)};
}

LayerLag::LayerLag() : LayerLag(systemClock(), layerLagScale()) {}

LayerLag::LayerLag(const Clock& clock, double scale) : clock_(clock), scale_(scale) {}

const LayerLag::Due* LayerLag::showDueOf(const StageWindow* window) const {
    for (const Due& d : showDue_)
        if (d.window.get() == window) return &d;
    return nullptr;
}

bool LayerLag::showPending(const StageWindow* window) const { return showDueOf(window) != nullptr; }

// The count includes a request that has already been applied, because applyOpacity() keeps it at
// the front of the list; right after show() it is 1.
std::size_t LayerLag::askedCount(const StageWindow* window) const {
    auto it = asked_.find(window);
    return it == asked_.end() ? 0 : it->second.size();
}

void LayerLag::show(const StageWindowRef& window, int windows) {
    if (!window) return;
    const double now = clock_.mediaTime();
    const Delays d = delays(scale_, windows);
    // Replaces any older requests with a single one for full opacity, so an ask() for 1.0 straight
    // afterwards is dropped as a repeat.
    asked_[window.get()] = {{now, 1.0}};
    shownAt_[window.get()] = now;
    // A second show() restarts the wait and moves the window to the end of the queue, which keeps
    // one entry per window.
    std::erase_if(showDue_, [&](const Due& e) { return e.window == window; });
    showDue_.push_back({window, now + d.show});
}

void LayerLag::leave(const StageWindowRef& window, int windows) {
    if (!window) return;
    const double now = clock_.mediaTime();
    const Delays d = delays(scale_, windows);
    const Due* due = showDueOf(window.get());
    // A window never closes before its own show.
    const double earliest = due ? due->at : now;
    leaving_.push_back({window, std::max(earliest, now + d.leave)});
}

void LayerLag::ask(const StageWindowRef& window, double alpha) {
    if (!window) return;
    const double now = clock_.mediaTime();
    auto& list = asked_[window.get()];
    // Only the newest request is compared, so going 1, 0.5, 1 keeps all three.
    if (!list.empty() && list.back().alpha == alpha) return;
    list.push_back({now, alpha});
}

void LayerLag::applyOpacity(StageWindow& window, double now, double delay, double spacing) {
    if (showPending(&window)) return;
    auto it = asked_.find(&window);
    if (it == asked_.end() || it->second.empty()) return;
    auto& list = it->second;
    std::size_t due = list.size();
    // Searches from the newest request back for the latest one old enough. With requests at 0,
    // 0.01 and 0.02 s, a delay of 0.015 and now at 0.03, the middle one wins and the first is
    // dropped unseen.
    for (std::size_t i = list.size(); i-- > 0;) {
        if (list[i].time <= now - delay) {
            due = i;
            break;
        }
    }
    if (due == list.size()) return;
    list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(due));
    const double alpha = list.front().alpha;
    if (window.opacity() == alpha) return;
    auto shown = shownAt_.find(&window);
    // Too soon after the last change: the request stays at the front, so a later play() tries
    // again or moves on to a newer one.
    if (shown != shownAt_.end() && now - shown->second < spacing) return;
    window.setOpacity(alpha);
    shownAt_[&window] = now;
}

void LayerLag::forget(const StageWindow* window) {
    asked_.erase(window);
    shownAt_.erase(window);
    std::erase_if(showDue_, [&](const Due& e) { return e.window.get() == window; });
}

void LayerLag::play(const std::vector<StageWindowRef>& shown, int windows, const Close& close) {
    const double now = clock_.mediaTime();
    const Delays d = delays(scale_, windows);
    std::vector<StageWindowRef> ready;
    std::erase_if(showDue_, [&](const Due& e) {
        if (now < e.at) return false;
        ready.push_back(e.window);
        return true;
    });
    for (const StageWindowRef& w : ready) w->showOnTop();
    for (const StageWindowRef& w : shown)
        if (w) applyOpacity(*w, now, d.opacity, d.spacing);
    std::vector<Due> waiting;
    std::vector<Due> leaving;
    // Looping over a local list lets the close action call leave(), which appends to leaving_,
    // without upsetting this loop.
    leaving.swap(leaving_);
    for (Due& e : leaving) {
        applyOpacity(*e.window, now, d.opacity, d.spacing);
        if (now >= e.at) {
            // Dropped before the close action runs, so that a later window at the same address
            // does not inherit these entries.
            forget(e.window.get());
            if (close) close(e.window);
        } else {
            waiting.push_back(std::move(e));
        }
    }
    // A close action may have queued new leaves meanwhile; they keep their place after.
    for (Due& e : leaving_) waiting.push_back(std::move(e));
    leaving_.swap(waiting);
}

void LayerLag::flush(const std::vector<StageWindowRef>& shown, const Close& close) {
    std::vector<Due> shows;
    shows.swap(showDue_);
    for (const Due& e : shows) e.window->showOnTop();
    for (const StageWindowRef& w : shown) {
        if (!w) continue;
        auto it = asked_.find(w.get());
        // Jumps straight to the last opacity asked for, ignoring both delay and spacing.
        if (it != asked_.end() && !it->second.empty()) w->setOpacity(it->second.back().alpha);
    }
    std::vector<Due> leaving;
    leaving.swap(leaving_);
    for (const Due& e : leaving)
        if (close) close(e.window);
    leaving_.clear();
    asked_.clear();
    shownAt_.clear();
}

}  // namespace orvane
