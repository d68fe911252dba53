/*
 * Holds the slice-glitch values with their defaults, compares them member by member, and names the
 * JSON key of each one in a single list that both encoding and decoding walk.
 */
#pragma once

#include <string>

#include "core/base/json_fwd.h"
#include "core/base/result.h"

namespace orvane {

// The slice-glitch effect's settings: a directional smear with sharp shifted slices on top.
struct SliceGlitchSettings {
    bool mono = true;
    double blur = 0.5;
    double angle = 35.0;
    double density = 0.25;
    double sliceSize = 1.0;
    double shift = 0.35;
    double stretch = 0.25;
    double dark = 0.15;
    double rate = 12.0;
    double focus = 0.95;
    double sharpSubject = 0.6;
    double grain = 0.3;

    bool operator==(const SliceGlitchSettings&) const = default;

    Json encode() const;
    static Result<SliceGlitchSettings, JsonError> decode(const Json& j, std::string path = "$");

    // Self is const when encoding and mutable when decoding, so one list serves both. A member
    // left out here would still count in equality but would be neither stored nor read.
    template <class Self, class F>
    static void fields(Self& s, F&& f) {
        f("mono", s.mono);
        f("blur", s.blur);
        f("angle", s.angle);
        f("density", s.density);
        f("sliceSize", s.sliceSize);
        f("shift", s.shift);
        f("stretch", s.stretch);
        f("dark", s.dark);
        f("rate", s.rate);
        f("focus", s.focus);
        f("sharpSubject", s.sharpSubject);
        f("grain", s.grain);
    }
};

}  // namespace orvane
