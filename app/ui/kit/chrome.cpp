/*
 * Settles the glass look of the process once and answers which scheme, light or dark, a widget is
 * painted in. Forced schemes sit in one table keyed by widget address. A lookup walks from the
 * widget up through its parents to the nearest entry, so forcing a scheme on a container reaches
 * whatever inside it has no nearer entry of its own. Without an entry the look decides, and colour
 * tokens are then read by the resulting scheme.
 */
#include "app/ui/kit/chrome.h"

#include <QHash>
#include <QWidget>

#include "app/model/model_config.h"

namespace orvane {

namespace {

// The forced schemes by widget: every paint asks up through its widget's ancestors, so a lookup
// here beats a property found by name among all of a widget's. Main thread only.
QHash<const QWidget*, Scheme>& forcedSchemes() {
    static QHash<const QWidget*, Scheme> forced;
    return forced;
}

}  // namespace

std::string_view toString(GlassLook look) {
    switch (look) {
        case GlassLook::plate:
            return "plate";
        case GlassLook::dark:
            return "dark";
        case GlassLook::system:
            return "system";
    }
    return "plate";
}

std::optional<GlassLook> parseGlassLook(std::string_view text) {
    // Compares against toString, so both directions share one spelling; a new look has to join
    // this list as well as the switch above.
    for (GlassLook look : {GlassLook::plate, GlassLook::dark, GlassLook::system}) {
        if (toString(look) == text) return look;
    }
    return std::nullopt;
}

GlassLook resolveGlassLook(bool systemGlassOn, std::optional<std::string_view> variable) {
    if (!systemGlassOn) return GlassLook::plate;
    if (variable) {
        // The match is exact: "Dark" names no look and falls through to the system look.
        if (auto look = parseGlassLook(*variable)) return *look;
    }
    return GlassLook::system;
}

GlassLook currentGlassLook() {
    static const GlassLook look = [] {
        const auto& variable = ModelConfig::current().glassLook;
        return resolveGlassLook(SystemGlass::isOn(),
                                variable ? std::optional<std::string_view>(*variable) : std::nullopt);
    }();
    return look;
}

Scheme cardScheme(bool glassDark, GlassLook look) {
    return look == GlassLook::system && !glassDark ? Scheme::light : Scheme::dark;
}

const ChromeToken Chrome::ink{grey(0, 1), grey(1, 1)};
const ChromeToken Chrome::inkInverse{grey(1, 1), grey(0, 1)};
const ChromeToken Chrome::selected{grey(1, 1), grey(1, 0.2)};
// The dark column has zero opacity, so this shadow shows in the light scheme only.
const ChromeToken Chrome::selectedShadow{grey(0, 0.12), grey(0, 0)};
const ChromeToken Chrome::knobOff{grey(1, 1), grey(1, 0.62)};
const ChromeToken Chrome::keyCap{grey(0, 0.22), grey(1, 0.14)};
// The dark column is the desktop's usual orange on dark surfaces.
const ChromeToken Chrome::warningOnGlass{QColor::fromRgbF(0.76, 0.35, 0, 1),
                                         QColor::fromRgbF(1, 0.624, 0.039, 1)};

QColor Chrome::inkAt(Scheme scheme, double opacity) {
    QColor c = ink(scheme);
    c.setAlphaF(static_cast<float>(std::clamp(opacity, 0.0, 1.0)));
    return c;
}

QColor Chrome::sub(Scheme scheme, GlassLook look) {
    return inkAt(scheme, look == GlassLook::system ? 0.68 : 0.5);
}

QColor Chrome::dim(Scheme scheme, double opacity, GlassLook look) {
    return look == GlassLook::system ? inkAt(scheme, 0.55) : inkAt(scheme, opacity);
}

void chromeScheme(QWidget& widget, GlassLook look) {
    if (look != GlassLook::system) forceScheme(widget, Scheme::dark);
}

void forceScheme(QWidget& widget, Scheme scheme) {
    // Connects once per widget, however often its scheme changes. The entry must go with the
    // widget, or a new widget at the same address would take over the old scheme.
    if (!forcedSchemes().contains(&widget))
        QObject::connect(&widget, &QObject::destroyed, [w = &widget] { forcedSchemes().remove(w); });
    forcedSchemes().insert(&widget, scheme);
    widget.update();
}

bool hasForcedScheme(const QWidget& widget) { return forcedSchemes().contains(&widget); }

Scheme schemeOf(const QWidget* widget) {
    const QHash<const QWidget*, Scheme>& forced = forcedSchemes();
    if (!forced.isEmpty()) {
        for (const QWidget* w = widget; w; w = w->parentWidget()) {
            if (const auto it = forced.constFind(w); it != forced.constEnd()) return *it;
        }
    }
    if (currentGlassLook() != GlassLook::system) return Scheme::dark;
    // Under the system look a null widget counts as light; otherwise a window colour with
    // lightness below 0.5 means dark.
    return widget && widget->palette().window().color().lightnessF() < 0.5 ? Scheme::dark : Scheme::light;
}

}  // namespace orvane
