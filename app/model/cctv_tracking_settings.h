/*
 * Holds the effect's stored values, the looks that overwrite some of them, and the string tables
 * that tie each enum case to its stored name. `fields` is the single list of keys and members for
 * the field helpers behind `encode` and `decode`. A look is not remembered: `apply` writes its
 * values into ordinary members, which can then be changed one by one. The Choice specialisations
 * at the end cover the four stored enums, while the one for Style serves the panel.
 */
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/choice.h"
#include "core/base/json_fwd.h"
#include "core/base/result.h"

namespace orvane {

// The CCTV tracking effect's settings: labelled frames over the person and objects, with
// flickering blocks of broken memory and fake error codes.
struct CCTVTrackingSettings {
    // The order is part of the contract: `apply` turns a Style into a Palette by number, so a new
    // colour needs the same place in both enums and a row in the style table.
    enum class Palette { lilac, yellow, salmon, pink, mint, cyan, blue, white };
    enum class Second { blue, white, black };
    enum class Labels { snake, caps };
    enum class Font { mono, grotesk };
    // Ready-made looks for the panel, one per palette; not stored.
    enum class Style { lilac, yellow, salmon, pink, mint, cyan, blue, white };

    Palette palette = Palette::lilac;
    Second second = Second::blue;
    // The looks set this to 0, 0.2 or 0.45; 0.45 comes with salmon.
    double secondShare = 0.0;
    bool objects = true;
    bool face = true;
    bool body = true;
    bool hands = true;
    double amount = 0.5;
    double blockSize = 22.0;
    double silhouettes = 0.6;
    double displaced = 0.04;
    double hold = 0.45;
    double empty = 0.15;
    bool follow = true;
    bool jumpGlitch = true;
    bool obscure = true;
    bool errorText = true;
    Labels labels = Labels::snake;
    Font font = Font::mono;
    // The starting value matches no look, since each sets 0 or 1. A new object therefore differs
    // from one after apply(Style::lilac), which raises this from 0.5 to 1.
    double tags = 0.5;
    bool crosses = true;
    bool header = true;
    double lineWidth = 1.5;
    double textSize = 1.0;

    // Compares every member, doubles exactly, so even a tiny change to one number makes two
    // settings unequal.
    bool operator==(const CCTVTrackingSettings&) const = default;

    // Sets the palette of the same name and the style's block, label and font choices.
    void apply(Style style);

    Json encode() const;
    // `path` is handed on to the field helper with the JSON. It starts at "$", the usual name for
    // a JSON root; a caller decoding a nested object can give its own.
    static Result<CCTVTrackingSettings, JsonError> decode(const Json& j, std::string path = "$");

    // Calls `f` once per stored member with its key. Self is deduced, so a const object yields
    // const references for reading and a mutable one yields references that can be assigned. A new
    // member must be added here too: otherwise it would count in `==` but never reach `f`.
    template <class Self, class F>
    static void fields(Self& s, F&& f) {
        // The keys are the stored names. Renaming one cuts the link to values already saved under
        // the old key, while renaming only the member is harmless.
        f("palette", s.palette);
        f("second", s.second);
        f("secondShare", s.secondShare);
        f("objects", s.objects);
        f("face", s.face);
        f("body", s.body);
        f("hands", s.hands);
        f("amount", s.amount);
        f("blockSize", s.blockSize);
        f("silhouettes", s.silhouettes);
        f("displaced", s.displaced);
        f("hold", s.hold);
        f("empty", s.empty);
        f("follow", s.follow);
        f("jumpGlitch", s.jumpGlitch);
        f("obscure", s.obscure);
        f("errorText", s.errorText);
        f("labels", s.labels);
        f("font", s.font);
        f("tags", s.tags);
        f("crosses", s.crosses);
        f("header", s.header);
        f("lineWidth", s.lineWidth);
        f("textSize", s.textSize);
    }
};

// A style's identity is its string, the name of its palette.
template <>
struct Choice<CCTVTrackingSettings::Style> {
    using S = CCTVTrackingSettings::Style;
    // No fallback is declared here, unlike for the stored enums below, because a style is never a
    // member of the settings.
    static constexpr std::array<ChoiceCase<S>, 8> cases = {{{S::lilac, "lilac"},
                                                            {S::yellow, "yellow"},
                                                            {S::salmon, "salmon"},
                                                            {S::pink, "pink"},
                                                            {S::mint, "mint"},
                                                            {S::cyan, "cyan"},
                                                            {S::blue, "blue"},
                                                            {S::white, "white"}}};
};

// For display only; the strings in the Choice table are what identifies a style.
std::string_view title(CCTVTrackingSettings::Style s);

// The colours the effect draws, as red, green, blue in 0 to 1.
std::array<float, 3> rgb(CCTVTrackingSettings::Palette p);
std::array<float, 3> rgb(CCTVTrackingSettings::Second s);

// These strings are the stored form of the palette, so a case may be renamed in code as long as
// its string stays.
template <>
struct Choice<CCTVTrackingSettings::Palette> {
    using E = CCTVTrackingSettings::Palette;
    static constexpr std::array<ChoiceCase<E>, 8> cases = {{{E::lilac, "lilac"},
                                                            {E::yellow, "yellow"},
                                                            {E::salmon, "salmon"},
                                                            {E::pink, "pink"},
                                                            {E::mint, "mint"},
                                                            {E::cyan, "cyan"},
                                                            {E::blue, "blue"},
                                                            {E::white, "white"}}};
    // The same case a new object starts with; change both together.
    static constexpr E fallback = E::lilac;
};

template <>
struct Choice<CCTVTrackingSettings::Second> {
    using E = CCTVTrackingSettings::Second;
    static constexpr std::array<ChoiceCase<E>, 3> cases = {
        {{E::blue, "blue"}, {E::white, "white"}, {E::black, "black"}}};
    // Matches the initial value of `second`, and also the colour that the salmon and pink looks
    // choose.
    static constexpr E fallback = E::blue;
};

template <>
struct Choice<CCTVTrackingSettings::Labels> {
    using E = CCTVTrackingSettings::Labels;
    static constexpr std::array<ChoiceCase<E>, 2> cases = {{{E::snake, "snake"}, {E::caps, "caps"}}};
    // Matches the initial value of `labels`.
    static constexpr E fallback = E::snake;
};

template <>
struct Choice<CCTVTrackingSettings::Font> {
    using E = CCTVTrackingSettings::Font;
    static constexpr std::array<ChoiceCase<E>, 2> cases = {{{E::mono, "mono"}, {E::grotesk, "grotesk"}}};
    // Matches the initial value of `font`.
    static constexpr E fallback = E::mono;
};

}  // namespace orvane
