#pragma once

#include <QColor>
#include <QPointF>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "app/model/app_mode.h"
#include "app/model/light_settings.h"
#include "app/model/record_settings.h"
#include "app/ui/kit/binding.h"

namespace orvane {

class AppModel;

// The light card and its colour editor hold no settings: every edit is one assignment of the
// whole value through this binding (in the bar, to `AppModel::light`).
using LightBinding = Binding<LightSettings>;

// One change of the whole value, written through the binding.
template <class F>
void writeLight(const LightBinding& light, F&& change) {
    LightSettings value = light();
    change(value);
    light(value);
}

// The colour of an own stop: its hue at saturation 0.85 − 0.7 × softness (softness in 0…1).
LightSettings::RGB stopColour(const LightSettings::Stop& stop);
QColor srgbColour(const LightSettings::RGB& rgb, double opacity = 1);

// What the light card shows and writes, without a display.
struct LightCardRules {
    // Colour mode with the own look.
    static bool ownShowing(const LightSettings& light);
    // The switch row's second line: the look or warmth, then the shape.
    static QString summary(const LightSettings& light);
    // The line under the swatches.
    static QString caption(const LightSettings& light);
    static QString kelvinText(double kelvin);

    // The brightness slider runs 0…1 over the levels 0.2…1.0.
    static double brightnessValue(const LightSettings& light);
    // The level a slider value gives, in hundredths.
    static double brightnessLevel(double value);
    // The whole percentage, a narrow no-break space and "%".
    static QString percent(double level);
    // Writes the level of the current mode, then switches the light on; an alignment tick when
    // the level arrives at an end.
    static void setBrightness(const LightBinding& light, double value);

    // The warmth track runs 0…1 over 2700…6500 K.
    static double warmthValue(const LightSettings& light);
    static double warmthKelvin(double value);
    static void setWarmth(const LightBinding& light, double value);
    static std::vector<QColor> warmthColours();
    static std::vector<double> warmthSnaps();
    static constexpr double warmthSnapRange = 80.0 / 3800.0;
    static constexpr double warmthStep = 1.0 / 38.0;

    // One cell of the palette row.
    struct Swatch {
        enum class Kind { look, own, warmth, empty };
        Kind kind = Kind::empty;
        LightSettings::Gradient paint;
        bool on = false;
        bool badge = false;
        QString help;
        std::string look;   // the look's id
        double kelvin = 0;  // the warmth's kelvin
        bool operator==(const Swatch&) const = default;
    };
    // Colour mode: every look then the own colour; white mode: the warmths, then empty cells up
    // to the colour row's count.
    static std::vector<Swatch> swatches(const LightSettings& light);
    // A swatch's choice, then the light on.
    static void choose(const LightBinding& light, const Binding<int>& editing, const Swatch& swatch);
    // Leaving a fixed look for the own colour starts it as a copy of that look, direction too.
    static void chooseOwn(const LightBinding& light, const Binding<int>& editing);
    // The white-or-colour and shape segments: the field, then the light on.
    static void setColour(const LightBinding& light, bool colour);
    static void setShape(const LightBinding& light, LightSettings::Shape shape);
    // Closing the card keeps the own colour it leaves with among the recents.
    static void leave(const LightBinding& light);

    // The warning line's three tests.
    static bool greenOnSkin(const LightSettings& light);
    static bool brightBelow(const LightSettings& light);
    static std::optional<QString> dim(const LightSettings& light);
    struct Warning {
        enum class Kind { none, caution, dim };
        Kind kind = Kind::none;
        QString text;
        bool operator==(const Warning&) const = default;
    };
    // The first test that holds; none gives a single space so the line keeps its height.
    static Warning warning(const LightSettings& light);

    // How the light behaves in a take; always a text.
    static QString note(const LightSettings& light, const RecordSettings& take, AppMode mode);
    static QString note(const AppModel& model);

    // The gallery's five cards.
    struct Sample {
        LightSettings light;
        std::optional<QString> note;
    };
    static std::vector<Sample> samples();
};

// The colour field: hue along, softness up, the greens at half width.
struct LightFieldRules {
    static constexpr double width = 292;
    static constexpr double height = 112;
    static constexpr double margin = 9;

    // Hue in degrees to the axis value 0…320, and back.
    static double axis(double hue);
    static double hueAt(double axis);
    // Where a stop sits in the field.
    static QPointF point(const LightSettings::Stop& stop);
    // The hue and softness under the pointer; the softness is not limited here.
    static double dragHue(double x);
    static double dragSoftness(double y);

    static bool editable(const LightSettings& light, int editing);
    // Rounds and limits, then writes the stop under edit, the own look and the light on.
    static void set(const LightBinding& light, int editing, double hue, double softness);
    static void drag(const LightBinding& light, int editing, QPointF pointer);
    enum class Key { left, right, up, down };
    // False when no stop is under edit: the key passes on.
    static bool key(const LightBinding& light, int editing, Key key, bool shift);
    static void adjust(const LightBinding& light, int editing, bool up);
    // The colour word of the stop under edit; empty without one.
    static QString spoken(const LightSettings& light, int editing);
};

// The two stop chips: a stop to edit, or the button that adds the second colour.
struct StopChipRules {
    static bool isStop(const LightSettings& light, int index);
    static void add(const LightBinding& light, const Binding<int>& editing);
    static void remove(const LightBinding& light, const Binding<int>& editing);
};

// The light direction preview, 72 × 46.
struct GradientPreviewRules {
    static double effectiveAngle(const LightSettings& light);
    static std::vector<LightSettings::RGB> colours(const LightSettings& light);
    // The centre of handle 0 or 1 on the 29 × 16 ellipse.
    static QPointF position(double angle, int handle);
    struct Dragged {
        double angle = 0;
        std::optional<int> snap;  // the 45° step reached, when snapping
        bool tick = false;        // the step differs from the last one
    };
    // The angle a handle drag gives; `free` (Alt held) skips the 45° steps.
    static Dragged dragAngle(QPointF pointer, int handle, bool free, std::optional<int> lastSnap);
    // Writes the angle and the light on, selects the handle's stop and ticks on a new step.
    static void drag(const LightBinding& light, const Binding<int>& editing, QPointF pointer, int handle,
                     bool free, std::optional<int>& lastSnap);
    // The spoken adjustment: 45° on, the angle only.
    static void adjust(const LightBinding& light, bool up);
    // Back to the look's own direction.
    static void reset(const LightBinding& light);
};

// The row of remembered own colours.
struct RecentLooksRules {
    static constexpr std::size_t shownAtMost = 6;
    static std::vector<std::vector<LightSettings::Stop>> shown(const LightSettings& light);
    static bool current(const LightSettings& light, const std::vector<LightSettings::Stop>& list);
    static void choose(const LightBinding& light, const Binding<int>& editing,
                       const std::vector<LightSettings::Stop>& list);
    static void remember(const LightBinding& light);
};

}  // namespace orvane
