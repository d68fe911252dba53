#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/geometry.h"

namespace orvane {

// The state of one One Euro filter.
struct OneEuro {
    double value = 0;
    // Filtered rate of change, units per second.
    double speed = 0;
    // Time of the last sample, seconds.
    double time = 0;
    bool operator==(const OneEuro&) const = default;

    // Filters one sample; the derivative cutoff is fixed at 1 Hz.
    void filter(double sample, double t, double minimumCutoff, double beta);
};

// Takes the jitter out of face and body-part boxes: per kind of box, short-lived tracks,
// each with One Euro filters on centre x, centre y, width and height.
class BoxSmoother {
public:
    struct Settings {
        // Minimum cutoff frequency (Hz) of the centre filters.
        double positionCutoff = 0.5;
        // Minimum cutoff frequency (Hz) of the width and height filters.
        double sizeCutoff = 0.6;
        double positionBeta = 10;
        double sizeBeta = 8;
        // A box continues a track within match × the larger of its width and height.
        double match = 1.0;
        // Seconds a track is remembered after it was last seen.
        double memory = 0.5;
        bool operator==(const Settings&) const = default;
    };

    // Settings() cannot be a default argument here: the nested type is incomplete for GCC.
    BoxSmoother() = default;
    explicit BoxSmoother(Settings settings) : settings(settings) {}

    // Returns as many rectangles as given, in the same order, each smoothed or passed through.
    std::vector<Rect> smooth(std::span<const Rect> boxes, std::string_view kind, double time);

    // Forgets every track of every kind.
    void reset() { tracks_.clear(); }

    Settings settings;

private:
    struct Track {
        OneEuro x, y, w, h;
        double seen = 0;
    };

    std::map<std::string, std::vector<Track>, std::less<>> tracks_;
};

}  // namespace orvane
