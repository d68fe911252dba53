/*
 * Groups the settings of the dither and receipt effects, each a plain struct whose `fields` passes
 * a name and a reference per member to a visitor. The enum members are stored as words: the
 * `Choice` tables pair each enumerator with its word and name the value to use for an unknown one.
 * Both structs have `exposure`, `dotSize` and `contrast`, but only `exposure` starts at the same
 * value in each.
 */
#pragma once

#include <string>

#include "core/base/choice.h"
#include "core/base/json_fwd.h"
#include "core/base/result.h"

namespace orvane {

// The 1-bit dither effect's settings.
struct DitherSettings {
    enum class Pattern { grid, halftone, noise };
    enum class Palette { bw, amber, green };

    Pattern pattern = Pattern::grid;
    double exposure = 1.0;
    double dotSize = 3.0;
    Palette palette = Palette::bw;
    double contrast = 1.2;

    bool operator==(const DitherSettings&) const = default;

    Json encode() const;
    static Result<DitherSettings, JsonError> decode(const Json& j, std::string path = "$");

    template <class Self, class F>
    static void fields(Self& s, F&& f) {
        f("pattern", s.pattern);
        f("exposure", s.exposure);
        f("dotSize", s.dotSize);
        f("palette", s.palette);
        f("contrast", s.contrast);
    }
};

// The specialisation has to be seen before anything asks for this enum's words. `fields` above is
// a template, so it can mention the enum earlier without needing them yet.
template <>
struct Choice<DitherSettings::Pattern> {
    using E = DitherSettings::Pattern;
    static constexpr std::array<ChoiceCase<E>, 3> cases = {
        {{E::grid, "grid"}, {E::halftone, "halftone"}, {E::noise, "noise"}}};
    // Equal to the initial `pattern`, so an unknown word gives the same result as an untouched
    // struct; change both together.
    static constexpr E fallback = E::grid;
};

template <>
struct Choice<DitherSettings::Palette> {
    using E = DitherSettings::Palette;
    static constexpr std::array<ChoiceCase<E>, 3> cases = {
        {{E::bw, "bw"}, {E::amber, "amber"}, {E::green, "green"}}};
    static constexpr E fallback = E::bw;
};

// The receipt-paper effect's settings.
struct ReceiptSettings {
    enum class Layout { receipt, full };

    Layout layout = Layout::receipt;
    double exposure = 1.0;
    double dotSize = 1.5;
    double contrast = 1.6;
    double fade = 0.3;
    double crumple = 0.5;
    double warmth = 0.4;
    bool text = true;
    bool qr = true;

    bool operator==(const ReceiptSettings&) const = default;

    Json encode() const;
    static Result<ReceiptSettings, JsonError> decode(const Json& j, std::string path = "$");

    template <class Self, class F>
    static void fields(Self& s, F&& f) {
        f("layout", s.layout);
        f("exposure", s.exposure);
        f("dotSize", s.dotSize);
        f("contrast", s.contrast);
        f("fade", s.fade);
        f("crumple", s.crumple);
        f("warmth", s.warmth);
        f("text", s.text);
        f("qr", s.qr);
    }
};

template <>
struct Choice<ReceiptSettings::Layout> {
    using E = ReceiptSettings::Layout;
    static constexpr std::array<ChoiceCase<E>, 2> cases = {{{E::receipt, "receipt"}, {E::full, "full"}}};
    // Renaming a word in the table turns settings saved under the old word into this value.
    static constexpr E fallback = E::receipt;
};

}  // namespace orvane
