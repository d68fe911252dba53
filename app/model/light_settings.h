#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/choice.h"
#include "core/base/geometry.h"
#include "core/base/json_fwd.h"
#include "platform/defaults/user_defaults.h"

namespace orvane {

// The screen light: white of a colour temperature or a colour look, how bright, ring or full
// fill, which screens, and the user's own colours; with the colour arithmetic every light
// view shares. Stored whole under "screenLight". No field is clamped when stored or read;
// the controls keep the ranges.
struct LightSettings {
    // sRGB, nominally 0 to 1 per channel.
    struct RGB {
        double red = 0;
        double green = 0;
        double blue = 0;
        bool operator==(const RGB&) const = default;
    };

    enum class Shape { ring, fill };

    // One colour of the own look.
    struct Stop {
        double hue = 0;       // degrees, any value
        double softness = 0;  // 0 most saturated … 1 palest
        bool operator==(const Stop&) const = default;
    };

    // A named colour look (not stored; `look` keeps its id).
    struct Look {
        std::string id;
        std::string title;
        std::vector<RGB> colours;  // one or two, never empty
        double angle = 0;          // gradient direction, degrees
        std::string hint;

        bool operator==(const Look&) const = default;

        // The title, then " · " and the hint when there is one.
        std::string caption() const;
        // The look's colours as own stops, one per colour.
        std::vector<Stop> stops() const;

        // The fixed looks, in the order the card shows them.
        static const std::vector<Look>& all();
        // The own look built from stops; no stops give one colour of hue 330.
        static Look own(const std::vector<Stop>& stops);
    };

    bool on = false;
    double kelvin = 3800;
    double whiteLevel = 0.7;
    double colourLevel = 1.0;
    Shape shape = Shape::ring;
    bool allScreens = false;
    bool colour = false;
    // An id of `Look::all()`, or "own" for `stops`.
    std::string look = "sunset";
    std::vector<Stop> stops = {{280, 0}, {330, 0}};
    // Own colour lists, newest first.
    std::vector<std::vector<Stop>> recents;
    // The user's gradient direction; absent means the look's own.
    std::optional<double> angle;

    bool operator==(const LightSettings&) const = default;

    // The brightness of the current mode.
    double level() const { return colour ? colourLevel : whiteLevel; }
    void setLevel(double v) { (colour ? colourLevel : whiteLevel) = v; }

    // The colour shown: the brightest colour of the look, or the white of `kelvin`.
    RGB rgb() const;
    // Six upper-case hex digits of `level` × `rgb()`, each channel limited to 00…FF.
    std::string hex() const;
    // "own" gives the own look; an unknown id gives the first look.
    Look currentLook() const;
    // The name of the nearest named warmth; the earlier one on a tie.
    std::string warmthTitle() const;

    // Puts an own colour list first in `recents`, without repeats, keeping six.
    void remember(const std::vector<Stop>& list);

    // The named colour temperatures: kelvin and title.
    static const std::vector<std::pair<double, std::string>>& warmths();

    // The white of a colour temperature, its brightest channel 1.
    static RGB rgb(double kelvin);
    // A hue mixed towards white by 1 − saturation, lifted to a luminance of at least 0.25.
    static RGB rgb(double hue, double saturation);
    // Degrees, 0 to below 360; 0 for greys.
    static double hue(const RGB& colour);
    // 0.2126 R + 0.7152 G + 0.0722 B.
    static double luminance(const RGB& colour);

    // The ends of the gradient axis through the centre of a `size` at `angle` degrees, in
    // unit coordinates (x right, y down); the farthest corners lie on the ends.
    static std::pair<Point, Point> points(double angle, Size size);

    struct Gradient {
        Point start;
        Point end;
        std::vector<std::pair<double, RGB>> stops;  // location on the axis, colour
        bool operator==(const Gradient&) const = default;
    };
    // Two colours at 0.3 and 0.7 of the axis (more are not used); one colour fills flat.
    static Gradient paint(const std::vector<RGB>& colours, double angle, Size size);

    // The command line's light switch turns this off; then `save` writes nothing.
    static inline bool persists = true;

    // Each key falls back on its own; only data that is no JSON object gives no value.
    static std::optional<LightSettings> decode(const Json& j);
    // `whiteLevel` is written as "level"; "angle" is left out when absent.
    Json encode() const;

    static LightSettings load(const UserDefaults& defaults);
    static LightSettings load();
    void save(UserDefaults& defaults) const;
    void save() const;
};

template <>
struct Choice<LightSettings::Shape> {
    static constexpr std::array<ChoiceCase<LightSettings::Shape>, 2> cases{
        {{LightSettings::Shape::ring, "ring"}, {LightSettings::Shape::fill, "fill"}}};
    static constexpr LightSettings::Shape fallback = LightSettings::Shape::ring;
};

}  // namespace orvane
