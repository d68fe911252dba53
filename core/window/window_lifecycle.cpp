/*
 * Decides which detections become short-lived windows and how those windows age. spawn() refills a
 * token budget, takes detections from largest to smallest and skips those a young window of the
 * same kind covers; each birth then costs a token, makes room, looks for a parent and may freeze
 * older windows. advance() refills the same budget, removes expired windows and sets the alpha of
 * the rest. Live windows stay in birth order in store_ from head_ on, and compact() reclaims the
 * space before head_.
 */
#include "core/window/window_lifecycle.h"

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

// Indexed by the role's enum value in title(), so the order must follow InstrumentRole.
constexpr std::array<std::string_view, 5> kRoleWords = {"kick", "bass", "voice", "hat", "pad"};

// A rectangle's standardised edges and area, for the many overlap tests of a frame. A null
// rectangle has no area and intersects nothing, like `Rect::intersection`.
struct Bounds {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0, area = 0;
    bool null = true;

    explicit Bounds(const Rect& r) {
        if (r.isNull()) return;
        null = false;
        // Sizes may be negative: an origin of 10 with width -4 covers 6 to 10.
        x0 = std::min(r.origin.x, r.origin.x + r.size.width);
        x1 = std::max(r.origin.x, r.origin.x + r.size.width);
        y0 = std::min(r.origin.y, r.origin.y + r.size.height);
        y1 = std::max(r.origin.y, r.origin.y + r.size.height);
        area = (x1 - x0) * (y1 - y0);
    }

    // The area the two share; an empty or edge-only intersection shares none.
    double shared(const Bounds& o) const {
        if (null || o.null) return 0;
        const double w = std::min(x1, o.x1) - std::max(x0, o.x0);
        const double h = std::min(y1, o.y1) - std::max(y0, o.y0);
        return w > 0 && h > 0 ? w * h : 0;
    }
};

// Intersection over union; 0 when they share no area or the union is not positive.
double overlap(const Bounds& a, const Bounds& b) {
    // Two 10 by 10 squares shifted sideways by 5 share 50 of a union of 150, which gives a third.
    const double i = a.shared(b);
    if (i == 0) return 0;
    const double u = a.area + b.area - i;
    return u > 0 ? i / u : 0;
}

// The larger of the intersection's shares of either rectangle.
double containment(const Bounds& a, const Bounds& b) {
    // The same two squares give 50 / 100 = 0.5 here, and a small box inside a large one gives 1 in
    // either argument order.
    const double i = a.shared(b);
    if (i == 0) return 0;
    const double sa = a.area > 0 ? i / a.area : 0;
    const double sb = b.area > 0 ? i / b.area : 0;
    return std::max(sa, sb);
}

// A negative limit lies outside the model's range and counts as none.
std::int64_t windowLimit(int maxWindows) { return std::max(maxWindows, 0); }

}  // namespace

std::string WindowLifecycle::Window::title(TitleStyle style) const {
    std::string_view word;
    if (style == TitleStyle::brand) {
        // Returns before the role is looked at, so serials 12, 24 and so on show the address even
        // for windows with a role.
        if (serial % brandPeriod == 0) return std::string(brandAddress);
        word = "orvane";
    } else {
        word = toString(kind);
    }
    if (role) word = kRoleWords[static_cast<size_t>(*role)];
    std::string out(word);
    out += '#';
    out += std::to_string(serial);
    return out;
}

WindowLifecycle::WindowLifecycle() : WindowLifecycle(Settings{}) {}

// Starts with a tenth of a second's worth of births, 15 at the default rate of 150.
WindowLifecycle::WindowLifecycle(Settings s) : settings(s), spawnTokens_(s.maxSpawnsPerSecond * 0.1) {
    // The negated test also catches NaN.
    if (!(spawnTokens_ >= 0)) spawnTokens_ = 0;
}

std::int64_t WindowLifecycle::hardMargin(int maxWindows) {
    const std::int64_t limit = windowLimit(maxWindows);
    // Limits of 39 and 40 both give 4, so the margin does not jump where the rule changes; a limit
    // of 100 gives 10.
    return limit < 40 ? 4 : limit / 10;
}

void WindowLifecycle::accrue(double now) {
    // The first call and a clock that runs backwards add no tokens, but `now` still becomes the
    // new reference time.
    double elapsed = lastUpdate_ ? now - *lastUpdate_ : 0;
    if (!(elapsed > 0)) elapsed = 0;
    // A rate that is negative or no number accrues nothing.
    const double rate = settings.maxSpawnsPerSecond > 0 ? settings.maxSpawnsPerSecond : 0;
    // Without the lower bound of 1, a rate below 10 could never save up the whole token a birth
    // costs.
    const double cap = std::max(rate * 0.1, 1.0);
    // Skipping the product at zero elapsed time keeps an infinite rate from making NaN.
    if (elapsed > 0) spawnTokens_ += elapsed * rate;
    spawnTokens_ = std::min(spawnTokens_, cap);
    lastUpdate_ = now;
}

WindowLifecycle::Changes WindowLifecycle::spawn(Kind kind, std::span<const Rect> rects, double now,
                                                std::optional<Policy> policy) {
    std::vector<Detection> detections;
    detections.reserve(rects.size());
    for (const Rect& r : rects) detections.emplace_back(r);
    return spawn(kind, detections, now, policy);
}

WindowLifecycle::Changes WindowLifecycle::spawn(Kind kind, std::span<const Detection> detections, double now,
                                                std::optional<Policy> policy) {
    accrue(now);
    const double lifetime = policy ? policy->lifetime : settings.lifetime;
    const double refreshAge = policy ? policy->refreshAge : settings.refreshAge;

    Changes changes;
    if (detections.empty()) return changes;

    struct Order {
        size_t index;
        Bounds bounds;
    };
    std::vector<Order> order;
    order.reserve(detections.size());
    for (size_t i = 0; i < detections.size(); ++i) order.push_back({i, Bounds(detections[i].rect)});
    // Large detections get the tokens first. They also join the list of candidates first, so they
    // can cover smaller ones of the same batch.
    std::stable_sort(order.begin(), order.end(),
                     [](const Order& a, const Order& b) { return a.bounds.area > b.bounds.area; });

    // The windows of this kind with their edges, worked out once per call. Entries refer to
    // store_ by index: nothing is compacted before the call ends, and an index below head_ is a
    // window the hard limit has removed meanwhile.
    struct Candidate {
        size_t index;
        double born;
        Bounds bounds;
    };
    std::vector<Candidate> same;
    same.reserve(store_.size() - head_ + order.size());
    for (size_t i = head_; i < store_.size(); ++i)
        if (store_[i].kind == kind) same.push_back({i, store_[i].born, Bounds(store_[i].rect)});

    for (const Order& o : order) {
        const Detection& d = detections[o.index];

        bool covered = false;
        for (const Candidate& c : same) {
            // Only windows younger than refreshAge suppress a detection. With a refreshAge of 0
            // none does, not even one born in this call.
            if (c.index < head_ || !(now - c.born < refreshAge)) continue;
            if (overlap(c.bounds, o.bounds) >= settings.coverOverlap) {
                covered = true;
                break;
            }
        }
        if (covered) continue;

        // Checked after the cover test, so a covered detection costs nothing. Running out ends the
        // batch, since no later detection could pay either.
        if (!(spawnTokens_ >= 1)) break;
        spawnTokens_ -= 1;

        // Has to run before the parent search, as it may move head_ past windows that must no
        // longer become parents.
        makeRoom(now, changes.removed);
        const std::int64_t serial = ++lastSerial_;

        std::optional<std::int64_t> parent;
        std::optional<InstrumentRole> parentRole;
        // Goes from newest to oldest. Indices ascend in the list, so the first one below head_
        // ends the search. A freezeOverlap of 0 or less makes the newest live window of the kind
        // the parent without any overlap.
        for (auto it = same.rbegin(); it != same.rend() && it->index >= head_; ++it) {
            if (settings.freezeOverlap <= 0 || containment(it->bounds, o.bounds) >= settings.freezeOverlap) {
                parent = store_[it->index].id;
                parentRole = store_[it->index].role;
                break;
            }
        }

        Window w;
        w.id = nextID_++;
        w.kind = kind;
        w.serial = serial;
        w.rect = d.rect;
        w.focus = d.focus;
        w.born = now;
        w.lifetime = lifetime;
        w.parent = parent;
        // A detection's own role wins; otherwise the parent's is passed on, from one generation to
        // the next.
        w.role = d.role ? d.role : parentRole;

        // The new window is not in the list yet, so it never freezes itself.
        if (settings.freezeCovered) {
            for (const Candidate& c : same) {
                Window& older = store_[c.index];
                if (c.index < head_ || older.frozen) continue;
                // Measured against the older window alone. A 20 by 20 box inside a 100 by 100
                // window covers 0.04 of it and does not freeze it at 0.3, though containment()
                // gives 1 and can make that window its parent.
                const double share = c.bounds.area > 0 ? c.bounds.shared(o.bounds) / c.bounds.area : 0;
                if (share >= settings.freezeOverlap) {
                    older.frozen = true;
                    changes.frozen.push_back(older.id);
                }
            }
        }

        store_.push_back(w);
        // Lets later detections of this batch be covered by the new window, descend from it or
        // freeze it.
        same.push_back({store_.size() - 1, now, o.bounds});
        changes.spawned.push_back(std::move(w));
    }
    // Only now may entries move, because the candidate list holds indices into store_.
    compact();
    return changes;
}

void WindowLifecycle::compact() {
    // Once the dropped part outweighs the live part, so the store stays bounded.
    if (head_ >= 32 && head_ * 2 >= store_.size()) {
        // The live part moved here is never longer than the dropped part, so the cost spreads over
        // the drops.
        store_.erase(store_.begin(), store_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }
}

// Works in two stages: at maxWindows the oldest window not yet evicted starts to fade, and at the
// hard limit the front is dropped at once. With 100 windows allowed the hard limit is 110, so a
// birth at 110 first cuts the list to 109.
void WindowLifecycle::makeRoom(double now, std::vector<std::int64_t>& removed) {
    const std::int64_t limit = windowLimit(settings.maxWindows);
    const auto begin = store_.begin() + static_cast<std::ptrdiff_t>(head_);

    const auto live = std::count_if(begin, store_.end(), [](const Window& w) { return !w.evicted; });
    if (live >= limit) {
        auto oldest = std::find_if(begin, store_.end(), [](const Window& w) { return !w.evicted; });
        if (oldest != store_.end()) {
            oldest->evicted = true;
            // Ends the life evictionFade from now, but never later than planned: at age 0.3 with a
            // fade of 0.12, a lifetime of 0.6 becomes 0.42.
            oldest->lifetime = std::min(oldest->lifetime, now - oldest->born + settings.evictionFade);
        }
    }

    // Leaves room for exactly one birth under limit + margin.
    const std::int64_t hard = limit + hardMargin(settings.maxWindows);
    const auto size = static_cast<std::int64_t>(store_.size() - head_);
    if (size >= hard) {
        const auto excess = static_cast<size_t>(size - hard + 1);
        for (size_t i = 0; i < excess; ++i) removed.push_back(store_[head_ + i].id);
        head_ += excess;
    }
}

std::vector<std::int64_t> WindowLifecycle::advance(double now) {
    accrue(now);

    std::vector<std::int64_t> removed;
    // Lifetimes differ, so expired windows can sit anywhere in the list. The survivors keep their
    // birth order, which makeRoom() needs to find the oldest.
    const auto end = std::remove_if(store_.begin() + static_cast<std::ptrdiff_t>(head_), store_.end(),
                                    [&](const Window& w) {
                                        if (now - w.born >= w.lifetime) {
                                            removed.push_back(w.id);
                                            return true;
                                        }
                                        return false;
                                    });
    store_.erase(end, store_.end());
    compact();

    for (Window& w : std::span<Window>(store_).subspan(head_)) {
        const double remaining = w.lifetime - (now - w.born);
        if (w.evicted) {
            double q = remaining / settings.evictionFade;
            if (!(q >= 0)) q = 0;
            // Taking the minimum keeps a window that was already fading from brightening when it
            // is evicted.
            w.alpha = std::min(w.alpha, q);
        } else {
            // A life shorter than the fade fades over its whole length, still starting at 1. With
            // the defaults, age 0.55 leaves 0.05 of 0.1 and an alpha of 0.5.
            const double fadeLength = std::min(w.lifetime, settings.fade);
            if (remaining >= fadeLength || fadeLength <= 0) {
                w.alpha = 1;
            } else {
                const double q = remaining / fadeLength;
                w.alpha = q > 0 ? q : 0;
            }
        }
    }
    return removed;
}

void WindowLifecycle::extend(const std::set<Kind>& kinds, double factor, double now) {
    for (Window& w : std::span<Window>(store_).subspan(head_)) {
        // Evicted windows keep their shortened life, so their places still become free.
        if (w.evicted || !kinds.contains(w.kind)) continue;
        const double age = now - w.born;
        const double remaining = w.lifetime - age;
        // Scales only what is left: at age 0.2 of 0.6, a factor of 2 gives 0.2 + 2 * 0.4 = 1.0. A
        // window already past its end is left for advance() to remove.
        if (remaining > 0) w.lifetime = age + factor * remaining;
    }
}

void WindowLifecycle::relocate(const std::function<Rect(const Rect&)>& map) {
    for (Window& w : std::span<Window>(store_).subspan(head_)) {
        // spawn() works out its bounds anew from these rectangles at each call, so overlap tests
        // use the moved positions from then on.
        w.rect = map(w.rect);
        w.focus = map(w.focus);
    }
}

std::vector<std::int64_t> WindowLifecycle::removeAll() {
    std::vector<std::int64_t> ids;
    ids.reserve(store_.size() - head_);
    // windows() is a view into store_, so the ids are collected before the list is cleared.
    for (const Window& w : windows()) ids.push_back(w.id);
    store_.clear();
    head_ = 0;
    return ids;
}

}  // namespace orvane
