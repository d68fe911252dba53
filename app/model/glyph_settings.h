/*
 * Defines the settings of the text-character effect, the words its options are stored under and
 * the lookups that turn an option into something to draw or show. `fields` is the one list of
 * names and members that a visitor walks. Options are enums in memory and words in storage; the
 * `Choice` tables at the end join the two and say which value an unknown word becomes. In all six
 * tables that value equals the member's initial one, so the two should be changed together.
 */
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "core/base/choice.h"
#include "core/base/json_fwd.h"
#include "core/base/result.h"

namespace orvane {

// The glyph effect's settings: the picture redrawn as a grid of text characters.
struct GlyphSettings {
    enum class Layout { windows, screen };
    enum class Show { everything, motion, people, depth };
    enum class Characters { classic, letters, symbols, fine, phrase };
    enum class Colour { camera, tint };
    enum class Tint { green, white, amber, cyan };
    // `auto` is a keyword here; the stored string stays "auto".
    enum class Ink { automatic, light, dark };

    // Its letters are outside ASCII, so in UTF-8 it has more bytes than characters; code that
    // steps through a phrase cannot go byte by byte as it can with the ramps.
    static constexpr std::string_view kDefaultPhrase = "такая хуйня собачка";

    Layout layout = Layout::windows;
    Show show = Show::people;
    Characters characters = Characters::letters;
    double cellSize = 16.0;
    double spacing = 0.62;
    double contrast = 1.3;
    double edges = 0.5;
    double shuffle = 0.6;
    double sensitivity = 1.0;
    double trail = 0.9;
    Colour colour = Colour::camera;
    Tint tint = Tint::green;
    Ink ink = Ink::automatic;
    double lift = 0.8;
    double saturation = 1.0;
    double depthFade = 0.0;
    double depthSize = 0.0;
    double shadow = 0.6;
    // The conversion is spelled out because `std::string` is not built implicitly from a view;
    // each struct owns its copy of the text.
    std::string phrase = std::string(kDefaultPhrase);
    double flow = 0.0;

    // Covers the phrase text as well; the numbers are compared exactly, with no tolerance.
    bool operator==(const GlyphSettings&) const = default;

    Json encode() const;
    static Result<GlyphSettings, JsonError> decode(const Json& j, std::string path = "$");

    // A new setting needs a line here as well as a member; without it, equality sees the setting
    // but the visitor does not.
    template <class Self, class F>
    static void fields(Self& s, F&& f) {
        f("layout", s.layout);
        f("show", s.show);
        f("characters", s.characters);
        f("cellSize", s.cellSize);
        f("spacing", s.spacing);
        f("contrast", s.contrast);
        f("edges", s.edges);
        f("shuffle", s.shuffle);
        f("sensitivity", s.sensitivity);
        f("trail", s.trail);
        f("colour", s.colour);
        f("tint", s.tint);
        f("ink", s.ink);
        f("lift", s.lift);
        f("saturation", s.saturation);
        f("depthFade", s.depthFade);
        f("depthSize", s.depthSize);
        f("shadow", s.shadow);
        f("phrase", s.phrase);
        f("flow", s.flow);
    }
};

// The character set from the sparsest (a blank) to the densest; `phrase` draws the user's
// phrase instead and falls back to the classic ramp.
std::string_view ramp(GlyphSettings::Characters c);

// The single tone as red, green, blue in 0 to 1.
std::array<float, 3> rgb(GlyphSettings::Tint t);

// For display only: `automatic` is shown as "Авто" but stored as "auto", the word in its `Choice`
// table.
std::string_view title(GlyphSettings::Ink ink);

template <>
struct Choice<GlyphSettings::Layout> {
    using E = GlyphSettings::Layout;
    static constexpr std::array<ChoiceCase<E>, 2> cases = {{{E::windows, "windows"}, {E::screen, "screen"}}};
    static constexpr E fallback = E::windows;
};

template <>
struct Choice<GlyphSettings::Show> {
    using E = GlyphSettings::Show;
    static constexpr std::array<ChoiceCase<E>, 4> cases = {
        {{E::everything, "everything"}, {E::motion, "motion"}, {E::people, "people"}, {E::depth, "depth"}}};
    static constexpr E fallback = E::people;
};

template <>
struct Choice<GlyphSettings::Characters> {
    using E = GlyphSettings::Characters;
    static constexpr std::array<ChoiceCase<E>, 5> cases = {{{E::classic, "classic"},
                                                            {E::letters, "letters"},
                                                            {E::symbols, "symbols"},
                                                            {E::fine, "fine"},
                                                            {E::phrase, "phrase"}}};
    // Differs from the default in `ramp`: an unknown stored word becomes `letters`, while `phrase`
    // gets the classic ramp.
    static constexpr E fallback = E::letters;
};

template <>
struct Choice<GlyphSettings::Colour> {
    using E = GlyphSettings::Colour;
    static constexpr std::array<ChoiceCase<E>, 2> cases = {{{E::camera, "camera"}, {E::tint, "tint"}}};
    static constexpr E fallback = E::camera;
};

template <>
struct Choice<GlyphSettings::Tint> {
    using E = GlyphSettings::Tint;
    static constexpr std::array<ChoiceCase<E>, 4> cases = {
        {{E::green, "green"}, {E::white, "white"}, {E::amber, "amber"}, {E::cyan, "cyan"}}};
    // `rgb` ends on the same tone for a value it does not list.
    static constexpr E fallback = E::green;
};

template <>
struct Choice<GlyphSettings::Ink> {
    using E = GlyphSettings::Ink;
    static constexpr std::array<ChoiceCase<E>, 3> cases = {
        {{E::automatic, "auto"}, {E::light, "light"}, {E::dark, "dark"}}};
    static constexpr E fallback = E::automatic;
};

}  // namespace orvane
