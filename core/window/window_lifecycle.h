#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/choice.h"
#include "core/base/geometry.h"
#include "core/sound/instrument.h"

namespace orvane {

// The live emulated windows and the rules of their birth, freezing, eviction, fading and
// titles. A plain value without clock: every time is the caller's `now` in seconds, and
// rectangles are only compared, never converted.
class WindowLifecycle {
public:
    enum class Kind { motion, face, eye, brow, mouth, nose, ear, hand, body, arm, leg, foot, torso };

    static constexpr std::array<Kind, 13> allKinds = {
        Kind::motion, Kind::face, Kind::eye, Kind::brow, Kind::mouth, Kind::nose,  Kind::ear,
        Kind::hand,   Kind::body, Kind::arm, Kind::leg,  Kind::foot,  Kind::torso,
    };
    // Face and body parts; `body` comes last on purpose.
    static constexpr std::array<Kind, 11> parts = {
        Kind::eye, Kind::brow, Kind::mouth, Kind::nose,  Kind::ear,  Kind::hand,
        Kind::arm, Kind::leg,  Kind::foot,  Kind::torso, Kind::body,
    };

    enum class TitleStyle { brand, kind };
    static constexpr std::array<TitleStyle, 2> allTitleStyles = {TitleStyle::brand, TitleStyle::kind};
    static constexpr std::int64_t brandPeriod = 12;
    // What every `brandPeriod`-th window shows in the brand style.
    static constexpr std::string_view brandAddress = "orvane.app";

    struct Detection {
        Rect rect;
        Rect focus;
        std::optional<InstrumentRole> role;

        Detection() = default;
        // An absent focus is the rectangle itself.
        Detection(Rect rect, std::optional<Rect> focus = std::nullopt,
                  std::optional<InstrumentRole> role = std::nullopt)
            : rect(rect), focus(focus.value_or(rect)), role(role) {}
        bool operator==(const Detection&) const = default;
    };

    struct Window {
        std::int64_t id = 0;
        Kind kind = Kind::motion;
        std::int64_t serial = 0;
        Rect rect;
        Rect focus;
        double born = 0;
        double lifetime = 0;
        std::optional<std::int64_t> parent;
        std::optional<InstrumentRole> role;
        double alpha = 1.0;
        bool frozen = false;
        bool evicted = false;

        // "face#7", "kick#13", "orvane#5" or the brand address alone.
        std::string title(TitleStyle style = TitleStyle::kind) const;
        bool operator==(const Window&) const = default;
    };

    // Overrides the lifetime and refresh age for one `spawn`.
    struct Policy {
        double lifetime = 0;
        double refreshAge = 0;
        bool operator==(const Policy&) const = default;
    };

    struct Settings {
        double lifetime = 0.6;
        double fade = 0.1;
        double refreshAge = 0.15;
        double coverOverlap = 0.5;
        int maxWindows = 100;
        double evictionFade = 0.12;
        double maxSpawnsPerSecond = 150.0;
        bool freezeCovered = true;
        double freezeOverlap = 0.3;
        bool operator==(const Settings&) const = default;
    };

    // Applied by the caller in this order: removed, frozen, then present the spawned windows.
    // Evictions are not listed: they show in `advance`'s alphas and removals.
    struct Changes {
        std::vector<Window> spawned;
        std::vector<std::int64_t> removed;
        std::vector<std::int64_t> frozen;
        bool operator==(const Changes&) const = default;
    };

    WindowLifecycle();
    explicit WindowLifecycle(Settings settings);

    // Takes effect at the next call.
    Settings settings;

    // Live windows in birth order, oldest first.
    std::span<const Window> windows() const { return std::span<const Window>(store_).subspan(head_); }

    Changes spawn(Kind kind, std::span<const Detection> detections, double now,
                  std::optional<Policy> policy = std::nullopt);
    Changes spawn(Kind kind, std::span<const Rect> rects, double now,
                  std::optional<Policy> policy = std::nullopt);

    // Refills tokens, removes windows whose life is over (ids in list order) and sets the
    // survivors' alpha.
    std::vector<std::int64_t> advance(double now);

    // Scales the remaining life of the non-evicted windows of these kinds.
    void extend(const std::set<Kind>& kinds, double factor, double now);

    // Moves every window's rect and focus through `map`.
    void relocate(const std::function<Rect(const Rect&)>& map);

    // Empties the list; counters, tokens and the last update time stay.
    std::vector<std::int64_t> removeAll();

    // The hard limit's margin over `maxWindows`.
    static std::int64_t hardMargin(int maxWindows);

private:
    void accrue(double now);
    void makeRoom(double now, std::vector<std::int64_t>& removed);
    void compact();

    // The live windows are store_[head_...]: the hard limit drops from the front at every birth
    // at the limit, which must not move the whole list each time.
    std::vector<Window> store_;
    std::size_t head_ = 0;
    std::int64_t nextID_ = 1;
    std::int64_t lastSerial_ = 0;
    double spawnTokens_ = 0;
    std::optional<double> lastUpdate_;
};

// The thirteen stored strings; anything else is no kind.
template <>
struct Choice<WindowLifecycle::Kind> {
    using K = WindowLifecycle::Kind;
    static constexpr std::array<ChoiceCase<K>, 13> cases{{{K::motion, "motion"},
                                                         {K::face, "face"},
                                                         {K::eye, "eye"},
                                                         {K::brow, "brow"},
                                                         {K::mouth, "mouth"},
                                                         {K::nose, "nose"},
                                                         {K::ear, "ear"},
                                                         {K::hand, "hand"},
                                                         {K::body, "body"},
                                                         {K::arm, "arm"},
                                                         {K::leg, "leg"},
                                                         {K::foot, "foot"},
                                                         {K::torso, "torso"}}};
};

// The look stores the title style as an option with the fallback `brand`.
template <>
struct Choice<WindowLifecycle::TitleStyle> {
    using E = WindowLifecycle::TitleStyle;
    static constexpr std::array<ChoiceCase<E>, 2> cases = {{{E::brand, "brand"}, {E::kind, "kind"}}};
    static constexpr E fallback = E::brand;
};

}  // namespace orvane
