#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "core/base/geometry.h"
#include "core/window/cctv_tracker.h"
#include "core/base/split_mix64.h"

namespace orvane::CCTV {

// Stored as its integer.
enum class Silhouette : int { none = 0, dark = 1, light = 2 };

struct Patch {
    // The key of the track the patch sits on.
    std::string anchor;
    // The place within the anchor's rectangle, in units of that rectangle.
    Rect relative;
    // The place in normalised picture coordinates.
    Rect rect;
    std::uint32_t seed = 0;
    double density = 0;
    Silhouette silhouette = Silhouette::none;
    // Filled in the effect's second colour.
    bool secondary = false;
    std::vector<std::string> lines;
    // Where the text starts, as a share of the patch's width and height.
    Point textAt;
    // Lies over the effect's frames and labels.
    bool covers = false;
    bool operator==(const Patch&) const = default;
};

// Plans corrupted patches on the tracks at random intervals and makes them follow their
// tracks in between. Every random choice comes from its own generator in a fixed order, so
// one seed always plans the same patches for the same tracks and times.
class Planner {
public:
    struct Settings {
        // How many patches a plan makes (0 to 1) and how dense they are.
        double amount = 0.5;
        // Mean seconds between plans.
        double hold = 0.45;
        // Chance that a plan has no patches at all.
        double empty = 0.15;
        // Chance that a patch uses the second colour.
        double secondary = 0.0;
        // Chance that a patch carries a silhouette.
        double silhouettes = 0.6;
        bool follow = true;
        bool text = true;
        // Chance that a patch without a silhouette covers.
        double covering = 0.7;
        bool operator==(const Settings&) const = default;
    };

    explicit Planner(std::uint64_t seed) : random_(seed) {}

    // True when a new plan was made this call.
    bool update(double time, std::span<const Track> tracks, const Settings& settings);

    const std::vector<Patch>& patches() const { return patches_; }

    // Two to five lines of fake error text, all the same when the display is "stuck".
    static std::vector<std::string> errorLines(SplitMix64& random);

private:
    std::vector<Patch> plan(std::span<const Track> tracks, const Settings& settings);

    std::vector<Patch> patches_;
    double nextChange_ = -std::numeric_limits<double>::infinity();
    SplitMix64 random_;
};

}  // namespace orvane::CCTV
