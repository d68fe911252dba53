#pragma once

#include <QColor>
#include <optional>
#include <string_view>

#include "app/ui/kit/motion.h"

class QWidget;

namespace orvane {

// A grey of the given whiteness and opacity, both 0…1.
inline QColor grey(double white, double opacity = 1) {
    return QColor::fromRgbF(white, white, white, opacity);
}

// Light or dark: which column of the colour tokens a surface is drawn in.
enum class Scheme { light, dark };

// The platform's own glass. Linux has none: the plate look is used everywhere.
struct SystemGlass {
    static bool isOn() { return false; }
};

// The glass look of the process, fixed at first use.
enum class GlassLook { plate, dark, system };

std::string_view toString(GlassLook look);
std::optional<GlassLook> parseGlassLook(std::string_view text);

// The rule: the plate look unless the platform glass is on; then the look the variable names
// exactly, else the system look.
GlassLook resolveGlassLook(bool systemGlassOn, std::optional<std::string_view> variable);
// The look in force, decided at first use from `SystemGlass::isOn()` and the environment's
// word (`ModelConfig::glassLook`).
GlassLook currentGlassLook();

// The scheme of a card shown from the bar, given whether the bar's glass renders dark: light
// only under the system look over light glass.
Scheme cardScheme(bool glassDark, GlassLook look = currentGlassLook());

// One colour token: its value in a light and in a dark scheme.
struct ChromeToken {
    QColor light;
    QColor dark;
    QColor operator()(Scheme s) const { return s == Scheme::dark ? dark : light; }
    bool operator==(const ChromeToken&) const = default;
};

// The colours, text styles and springs of the bar and of every card.
struct Chrome {
    // Text, icons, outlines and tints on glass.
    static const ChromeToken ink;
    // Text, icons and knobs on an ink-filled shape.
    static const ChromeToken inkInverse;
    // The fill behind a selected segment, button or era stop.
    static const ChromeToken selected;
    // The shadow under a selected fill and under an off switch's knob.
    static const ChromeToken selectedShadow;
    static const ChromeToken knobOff;
    // The cap behind a key name.
    static const ChromeToken keyCap;
    static const ChromeToken warningOnGlass;
    // The system accent on the dark cards: selections, progress, what is on.
    static inline const QColor accent{10, 132, 255};

    // Ink at `opacity` (0...1) in `scheme`.
    static QColor inkAt(Scheme scheme, double opacity);
    // Second lines and figures.
    static QColor sub(Scheme scheme, GlassLook look = currentGlassLook());
    // Dimmed text; under the system look one secondary style whatever `opacity` says.
    static QColor dim(Scheme scheme, double opacity, GlassLook look = currentGlassLook());

    // Small state changes: presses, selections, switches.
    static constexpr Spring spring{0.28, 0.86};
    // Changes of shape and layout.
    static constexpr Spring morph{0.42, 0.86};
};

// Forces the dark scheme on `widget` and everything in it, unless the look is the system one.
void chromeScheme(QWidget& widget, GlassLook look = currentGlassLook());
// Forces one scheme on `widget` and everything in it.
void forceScheme(QWidget& widget, Scheme scheme);
// Whether a scheme was forced on `widget` itself.
bool hasForcedScheme(const QWidget& widget);
// The scheme `widget` is drawn in: the nearest forced one, else the look's default (dark for
// the plate and dark looks, the palette's for the system look).
Scheme schemeOf(const QWidget* widget);

}  // namespace orvane
