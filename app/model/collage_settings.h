/*
 * Holds the values of the collage trail, with the panel's looks and quality levels as shortcuts
 * over them. `styled` returns a changed copy, while `setQuality` changes the object in place; both
 * end up in ordinary members, which are what gets stored. `fields` lists every member with its key
 * for the helpers behind `encode` and `decode`, and the Choice tables give the enums their
 * strings. A new object depends on the computer, because its mask is chosen at construction.
 */
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/choice.h"
#include "core/base/json_fwd.h"
#include "core/base/result.h"

namespace orvane {

// The collage trail's settings: the trail a person leaves filled with tiles of pictures
// and stickers from the picture library.
struct CollageSettings {
    // This `mask` is a view to show and has nothing to do with the Mask enum below, although both
    // use the word.
    enum class View { result, trail, squares, collage, mask };
    enum class Mask { frame, fast, background };
    enum class Order { largeOnTop, instances };
    enum class Pick { size, place };
    enum class Fit { keep, crop, squeeze };
    enum class Backdrop { camera, desktop };
    // Ready-made looks and the mask quality, for the panel; not stored.
    enum class Style { asInVideo, calm, dense, confetti };
    // The order is also that of the title table in the .cpp, which is indexed by the case's
    // number.
    enum class Quality { exact, fast, light };

    View view = View::result;
    // Both constructors overwrite this value: a weak machine gets background, others get frame.
    Mask mask = Mask::frame;
    bool maskSmoothing = false;
    // Together with a frame mask this means exact quality. With the fast or background mask,
    // `quality` does not look at it.
    bool depthTrim = true;
    double depthMargin = 0.15;
    std::string folder;
    // Names of hidden picture sets as CollageSources::source gives them, such as "." for loose
    // pictures or "telegram/cats" for one pack.
    std::vector<std::string> hidden;
    Order order = Order::largeOnTop;
    Pick pick = Pick::place;
    double pickRate = 4.0;
    double patch = 1.0;
    Fit fit = Fit::keep;
    // This and the next seven members, plus `size`, are what a look replaces. Their initial values
    // equal the asInVideo row, so applying that look to a new object changes nothing.
    double clearance = 0.3;
    double appear = 0.12;
    double disappear = 0.3;
    double hold = 0.35;
    double largest = 0.28;
    double scatter = 0.5;
    double dust = 0.04;
    double dustShare = 0.06;
    double opacity = 0.934;
    double drift = 0.005;
    double threshold = 0.5;
    double divisor = 8.0;
    double size = 0.09;
    double period = 0.3;
    double harmonics = 2.0;
    double spread = 2.0;
    double gain = 0.7;
    double flow = 0.0;
    bool personOnTop = true;
    Backdrop backdrop = Backdrop::camera;
    bool autoSize = false;
    double autoSizeStrength = 0.7;
    bool motionOnly = false;

    // The defaults of this computer: a weak machine starts with the cheapest mask.
    CollageSettings();
    // Takes the machine's strength as an argument, so the result does not depend on the computer
    // it runs on. Being explicit, it keeps a plain bool from turning into settings.
    explicit CollageSettings(bool weakMachine);

    // Covers the mask too, so default objects made for a weak and a strong machine are not equal.
    bool operator==(const CollageSettings&) const = default;

    // A copy with the style's nine tile fields set; everything else is kept.
    CollageSettings styled(Style style) const;

    // The mask quality is a view onto `mask` and `depthTrim`.
    Quality quality() const;
    // Overwrites `mask` and `depthTrim` together; a mask and trim picked by hand are lost.
    void setQuality(Quality q);

    Json encode() const;
    // Gives either the settings or an error, so the caller has to check before use.
    static Result<CollageSettings, JsonError> decode(const Json& j, std::string path = "$");

    // One list serves reading and writing, as Self may be const or not. Quality and Style are
    // absent because their effect is already in the members listed. A member missing here would
    // still count in `==`, yet would not be visited.
    template <class Self, class F>
    static void fields(Self& s, F&& f) {
        f("view", s.view);
        f("mask", s.mask);
        f("maskSmoothing", s.maskSmoothing);
        f("depthTrim", s.depthTrim);
        f("depthMargin", s.depthMargin);
        f("folder", s.folder);
        f("hidden", s.hidden);
        f("order", s.order);
        f("pick", s.pick);
        f("pickRate", s.pickRate);
        f("patch", s.patch);
        f("fit", s.fit);
        f("clearance", s.clearance);
        f("appear", s.appear);
        f("disappear", s.disappear);
        f("hold", s.hold);
        f("largest", s.largest);
        f("scatter", s.scatter);
        f("dust", s.dust);
        f("dustShare", s.dustShare);
        f("opacity", s.opacity);
        f("drift", s.drift);
        f("threshold", s.threshold);
        f("divisor", s.divisor);
        f("size", s.size);
        f("period", s.period);
        f("harmonics", s.harmonics);
        f("spread", s.spread);
        f("gain", s.gain);
        f("flow", s.flow);
        f("personOnTop", s.personOnTop);
        f("backdrop", s.backdrop);
        f("autoSize", s.autoSize);
        f("autoSizeStrength", s.autoSizeStrength);
        f("motionOnly", s.motionOnly);
    }
};

// Identities of the panel's enums are their case names.
template <>
struct Choice<CollageSettings::Style> {
    using S = CollageSettings::Style;
    // The double braces at the start are for std::array and the plain array inside it. The stated
    // size must grow with a new case, or the extra entry will not compile.
    static constexpr std::array<ChoiceCase<S>, 4> cases{
        {{S::asInVideo, "asInVideo"}, {S::calm, "calm"}, {S::dense, "dense"}, {S::confetti, "confetti"}}};
};
template <>
struct Choice<CollageSettings::Quality> {
    using Q = CollageSettings::Quality;
    // Identifies the quality in the panel only; storage keeps the mask and depth trim instead.
    static constexpr std::array<ChoiceCase<Q>, 3> cases{{{Q::exact, "exact"}, {Q::fast, "fast"}, {Q::light, "light"}}};
};

// Titles are display text; the identities above do not depend on them.
std::string_view title(CollageSettings::Style s);
std::string_view title(CollageSettings::Quality q);

template <>
struct Choice<CollageSettings::View> {
    using E = CollageSettings::View;
    static constexpr std::array<ChoiceCase<E>, 5> cases = {{{E::result, "result"},
                                                            {E::trail, "trail"},
                                                            {E::squares, "squares"},
                                                            {E::collage, "collage"},
                                                            {E::mask, "mask"}}};
    // Matches the initial value of `view`.
    static constexpr E fallback = E::result;
};

template <>
struct Choice<CollageSettings::Mask> {
    using E = CollageSettings::Mask;
    static constexpr std::array<ChoiceCase<E>, 3> cases = {
        {{E::frame, "frame"}, {E::fast, "fast"}, {E::background, "background"}}};
    // A constant, so it cannot follow the machine: it is frame even where a new object would start
    // with background.
    static constexpr E fallback = E::frame;
};

template <>
struct Choice<CollageSettings::Order> {
    using E = CollageSettings::Order;
    static constexpr std::array<ChoiceCase<E>, 2> cases = {
        {{E::largeOnTop, "largeOnTop"}, {E::instances, "instances"}}};
    // Matches the initial value of `order`.
    static constexpr E fallback = E::largeOnTop;
};

template <>
struct Choice<CollageSettings::Pick> {
    using E = CollageSettings::Pick;
    static constexpr std::array<ChoiceCase<E>, 2> cases = {{{E::size, "size"}, {E::place, "place"}}};
    // The second case of the list, not the first, because `pick` starts as place.
    static constexpr E fallback = E::place;
};

template <>
struct Choice<CollageSettings::Fit> {
    using E = CollageSettings::Fit;
    static constexpr std::array<ChoiceCase<E>, 3> cases = {
        {{E::keep, "keep"}, {E::crop, "crop"}, {E::squeeze, "squeeze"}}};
    // Matches the initial value of `fit`.
    static constexpr E fallback = E::keep;
};

template <>
struct Choice<CollageSettings::Backdrop> {
    using E = CollageSettings::Backdrop;
    static constexpr std::array<ChoiceCase<E>, 2> cases = {{{E::camera, "camera"}, {E::desktop, "desktop"}}};
    // Matches the initial value of `backdrop`.
    static constexpr E fallback = E::camera;
};

}  // namespace orvane
