/*
 * Holds the numbers behind the two datamosh effects as plain structs that can be compared and
 * converted to JSON. Each struct names its members a second time in `fields`, which hands a
 * visitor a name and a reference for each one. The structs share some names but not all the
 * defaults: `keyframe` starts at 6 in one and 0 in the other, `blockSize` at 32 and 16.
 */
#pragma once

#include <string>

#include "core/base/json_fwd.h"
#include "core/base/result.h"

namespace orvane {

// The datamosh effect's settings: the old picture smeared along with movement in blocks.
struct DatamoshSettings {
    double strength = 1.0;
    double refresh = 0.08;
    double keyframe = 6.0;
    double glitch = 0.3;
    double bleed = 0.02;
    double blockSize = 32.0;

    // Compares exactly, with no tolerance, so a NaN in a field makes a value unequal even to its
    // own copy.
    bool operator==(const DatamoshSettings&) const = default;

    Json encode() const;
    static Result<DatamoshSettings, JsonError> decode(const Json& j, std::string path = "$");

    // `Self` is deduced, so one list serves a const object being read and a mutable one being
    // filled.
    template <class Self, class F>
    static void fields(Self& s, F&& f) {
        f("strength", s.strength);
        f("refresh", s.refresh);
        f("keyframe", s.keyframe);
        f("glitch", s.glitch);
        f("bleed", s.bleed);
        f("blockSize", s.blockSize);
    }
};

// The codec datamosh effect's settings: compressed video broken without key frames.
struct Datamosh2Settings {
    double strength = 1.0;
    double bloom = 0.5;
    double detail = 1.0;
    double colour = 0.3;
    double quantize = 0.5;
    double intra = 0.25;
    double keyframe = 0.0;
    double blockSize = 16.0;
    double saturation = 1.5;
    double anchor = 0.03;

    bool operator==(const Datamosh2Settings&) const = default;

    Json encode() const;
    static Result<Datamosh2Settings, JsonError> decode(const Json& j, std::string path = "$");

    template <class Self, class F>
    static void fields(Self& s, F&& f) {
        f("strength", s.strength);
        f("bloom", s.bloom);
        f("detail", s.detail);
        f("colour", s.colour);
        f("quantize", s.quantize);
        f("intra", s.intra);
        f("keyframe", s.keyframe);
        f("blockSize", s.blockSize);
        f("saturation", s.saturation);
        f("anchor", s.anchor);
    }
};

}  // namespace orvane
