/*
 * Holds the blob-tracking settings together with their stored form. The fields() list pairs each
 * member with its key, and the Choice specialisations give the text for each enumerator. Both sets
 * of strings are the saved format, so renaming one changes how existing data is read, while
 * renaming a member or enumerator does not.
 */
#pragma once

#include <string>

#include "core/base/choice.h"
#include "core/base/json_fwd.h"
#include "core/base/result.h"

namespace orvane {

// The blob-tracking effect's settings.
struct BlobSettings {
    enum class Color { white, red };
    enum class Lines { near, chain, off };
    enum class Labels { coords, ids, off };
    enum class Grade { natural, mono, warm };

    double points = 30.0;
    bool trackMotion = true;
    bool sound = true;
    Color color = Color::white;
    Lines lines = Lines::near;
    bool dashed = true;
    Labels labels = Labels::coords;
    double patches = 0.15;
    Grade grade = Grade::natural;
    double lineWidth = 1.0;

    bool operator==(const BlobSettings&) const = default;

    Json encode() const;
    static Result<BlobSettings, JsonError> decode(const Json& j, std::string path = "$");

    // Self is deduced, so one list serves a const object being encoded and a mutable one being
    // decoded. A new member must be added here as well, or it is left out of the stored form,
    // although operator== already compares it.
    template <class Self, class F>
    static void fields(Self& s, F&& f) {
        f("points", s.points);
        f("trackMotion", s.trackMotion);
        f("sound", s.sound);
        f("color", s.color);
        f("lines", s.lines);
        f("dashed", s.dashed);
        f("labels", s.labels);
        f("patches", s.patches);
        f("grade", s.grade);
        f("lineWidth", s.lineWidth);
    }
};

// In this and the Choice specialisations below, the fallback equals the member's default in
// BlobSettings; change the two together.
template <>
struct Choice<BlobSettings::Color> {
    using E = BlobSettings::Color;
    static constexpr std::array<ChoiceCase<E>, 2> cases = {{{E::white, "white"}, {E::red, "red"}}};
    static constexpr E fallback = E::white;
};

// `off` of the lines and labels and `natural` of the grade are all stored as "none".
template <>
struct Choice<BlobSettings::Lines> {
    using E = BlobSettings::Lines;
    static constexpr std::array<ChoiceCase<E>, 3> cases = {
        {{E::near, "near"}, {E::chain, "chain"}, {E::off, "none"}}};
    static constexpr E fallback = E::near;
};

template <>
struct Choice<BlobSettings::Labels> {
    using E = BlobSettings::Labels;
    static constexpr std::array<ChoiceCase<E>, 3> cases = {
        {{E::coords, "coords"}, {E::ids, "ids"}, {E::off, "none"}}};
    static constexpr E fallback = E::coords;
};

template <>
struct Choice<BlobSettings::Grade> {
    using E = BlobSettings::Grade;
    static constexpr std::array<ChoiceCase<E>, 3> cases = {
        {{E::natural, "none"}, {E::mono, "mono"}, {E::warm, "warm"}}};
    static constexpr E fallback = E::natural;
};

}  // namespace orvane
