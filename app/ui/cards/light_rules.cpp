/*
 * Turns a LightSettings value into the card's words, swatches, warnings and handle positions, and
 * turns slider, pointer and key input back into edits of it. Code that only reads takes the
 * settings themselves; code that edits takes a LightBinding, reads the current value by calling it
 * and changes one thing at a time through writeLight. A second binding, `editing`, holds the index
 * of the stop under edit, and the stops are written before it moves so that the index points at an
 * existing stop. Most edits also switch the light on, and edits to a stop set the look to "own".
 * Nothing is kept here between calls: even the last snap of a drag belongs to the caller.
 */
#include "app/ui/cards/light_rules.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/model/app_model.h"
#include "app/ui/cards/light_words.h"
#include "app/ui/kit/haptics.h"
#include "app/ui/kit/ui_text.h"

namespace orvane {

namespace {

using Stop = LightSettings::Stop;

// Titles and hints in the look and warmth tables are std::string, so they pass through uiText here
// just as the literals do elsewhere.
QString tableText(const std::string& russian) { return uiText(russian.c_str()); }

// Rounding to two decimals gives the same double as a literal such as 0.2, which lets
// setBrightness compare its ends with ==.
double hundredths(double v) { return std::round(v * 100) / 100; }

// Spread of the channels relative to the strongest one: {1, 0.5, 0.5} gives 0.5. A near-black
// colour returns 0 instead of dividing by almost nothing.
double saturationOf(const LightSettings::RGB& c) {
    const double mx = std::max({c.red, c.green, c.blue});
    const double mn = std::min({c.red, c.green, c.blue});
    return mx > 0.001 ? (mx - mn) / mx : 0;
}

}  // namespace

// Softness runs against saturation: 0 gives 0.85, 0.5 gives 0.5 and 1 gives 0.15. Values outside 0
// to 1 count as the nearest end. dim() inverts this same line, so the two must change together.
LightSettings::RGB stopColour(const Stop& stop) {
    const double s = stop.softness <= 0 ? 0.85 : 0.85 - 0.7 * std::min(stop.softness, 1.0);
    return LightSettings::rgb(stop.hue, s);
}

// The channels are clamped to 0 to 1 before they reach QColor; opacity is passed on as it comes.
QColor srgbColour(const LightSettings::RGB& c, double opacity) {
    return QColor::fromRgbF(static_cast<float>(std::clamp(c.red, 0.0, 1.0)),
                            static_cast<float>(std::clamp(c.green, 0.0, 1.0)),
                            static_cast<float>(std::clamp(c.blue, 0.0, 1.0)), static_cast<float>(opacity));
}

// --- The card ---

bool LightCardRules::ownShowing(const LightSettings& light) { return light.colour && light.look == "own"; }

// The first half names the look or the warmth, depending on the colour switch; the second names
// the shape.
QString LightCardRules::summary(const LightSettings& light) {
    const QString what = light.colour ? tableText(light.currentLook().title) : tableText(light.warmthTitle());
    const QString shape = light.shape == LightSettings::Shape::fill ? uiText("заливка") : uiText("кольцо");
    return uiText("%1 · %2", {what, shape});
}

QString LightCardRules::kelvinText(double kelvin) {
    return uiText("%1 K", {QString::number(static_cast<long long>(std::round(kelvin)))});
}

// White light shows its kelvin value, own colours are described from their stops, and a ready look
// shows its title, with the hint added only when it has one.
QString LightCardRules::caption(const LightSettings& light) {
    if (!light.colour) return kelvinText(light.kelvin);
    if (ownShowing(light)) return uiText("Свой — %1", {ColourWords::caption(light.stops)});
    const LightSettings::Look look = light.currentLook();
    return look.hint.empty() ? tableText(look.title)
                             : uiText("%1 · %2", {tableText(look.title), tableText(look.hint)});
}

// Slider position for a level between 0.2 and 1: level 0.6 sits at 0.5. The slider's zero is
// therefore still a fifth of full brightness.
double LightCardRules::brightnessValue(const LightSettings& light) { return (light.level() - 0.2) / 0.8; }

double LightCardRules::brightnessLevel(double value) { return hundredths(0.2 + 0.8 * value); }

// U+202F is a narrow no-break space, so the number and its sign stay on one line.
QString LightCardRules::percent(double level) {
    return QString::number(static_cast<long long>(std::round(level * 100))) + QChar(0x202F) +
           QLatin1Char('%');
}

// The haptic tick comes on arrival at either end, 0.2 or 1. Comparing with the old level keeps it
// from repeating while the slider is held there, so that level has to be read before the write.
void LightCardRules::setBrightness(const LightBinding& light, double value) {
    const double level = brightnessLevel(value);
    const double old = light().level();
    if ((level == 0.2 || level == 1.0) && level != old) Haptics::alignment();
    writeLight(light, [&](LightSettings& l) { l.setLevel(level); });
    writeLight(light, [](LightSettings& l) { l.on = true; });
}

// Linear over 2700 to 6500 K: 4600 K sits at 0.5. warmthKelvin is the inverse, rounded to whole
// kelvins, and warmthSnaps uses the same scale.
double LightCardRules::warmthValue(const LightSettings& light) {
    return (light.kelvin - 2700) / (6500 - 2700);
}

double LightCardRules::warmthKelvin(double value) { return std::round(2700 + 3800 * value); }

void LightCardRules::setWarmth(const LightBinding& light, double value) {
    const double kelvin = warmthKelvin(value);
    writeLight(light, [&](LightSettings& l) { l.kelvin = kelvin; });
    writeLight(light, [](LightSettings& l) { l.on = true; });
}

// Nine evenly spaced samples reach both ends of the slider: 2700 + 475 * 8 = 6500.
std::vector<QColor> LightCardRules::warmthColours() {
    std::vector<QColor> colours;
    for (int i = 0; i < 9; ++i) colours.push_back(srgbColour(LightSettings::rgb(2700.0 + 475.0 * i)));
    return colours;
}

std::vector<double> LightCardRules::warmthSnaps() {
    std::vector<double> snaps;
    for (const auto& [kelvin, title] : LightSettings::warmths()) snaps.push_back((kelvin - 2700) / 3800);
    return snaps;
}

// Both modes give the same number of cells as long as the warmths do not outnumber the looks plus
// one: colour mode has every look and the own swatch, and white mode is padded with empty cells to
// match.
std::vector<LightCardRules::Swatch> LightCardRules::swatches(const LightSettings& light) {
    std::vector<Swatch> cells;
    const auto& looks = LightSettings::Look::all();
    if (light.colour) {
        for (const auto& look : looks) {
            Swatch s;
            s.kind = Swatch::Kind::look;
            // An angle set by the user overrides the direction of every look; without one each
            // look is painted at its own angle.
            s.paint = LightSettings::paint(look.colours, light.angle.value_or(look.angle), {1, 1});
            s.on = light.look == look.id;
            s.help = look.hint.empty() ? tableText(look.title)
                                       : uiText("%1 · %2", {tableText(look.title), tableText(look.hint)});
            s.look = look.id;
            cells.push_back(s);
        }
        // The own swatch is painted from the stored stops even while another look is chosen.
        // Choosing it from there replaces those stops, as chooseOwn does.
        Swatch own;
        own.kind = Swatch::Kind::own;
        own.paint = LightSettings::paint(LightSettings::Look::own(light.stops).colours,
                                         light.angle.value_or(0), {1, 1});
        own.on = ownShowing(light);
        own.badge = true;
        own.help = uiText("Свой цвет");
        own.look = "own";
        cells.push_back(own);
        return cells;
    }
    const auto& warmths = LightSettings::warmths();
    for (const auto& [kelvin, title] : warmths) {
        Swatch s;
        s.kind = Swatch::Kind::warmth;
        s.paint = LightSettings::paint({LightSettings::rgb(kelvin)}, 0, {1, 1});
        // The slider can rest between the named warmths, and then no swatch is marked. The
        // tolerance of under one kelvin avoids an exact comparison of doubles.
        s.on = std::abs(light.kelvin - kelvin) < 1;
        s.help = uiText("%1 · %2 K",
                        {tableText(title), QString::number(static_cast<long long>(std::round(kelvin)))});
        s.kelvin = kelvin;
        cells.push_back(s);
    }
    // The sizes are made signed before subtracting, since an unsigned difference would wrap when
    // there are more warmths than looks. With 7 looks and 5 warmths this gives 3 empty cells.
    const long empty = std::max(0L, static_cast<long>(looks.size()) - static_cast<long>(warmths.size()) + 1);
    for (long i = 0; i < empty; ++i) cells.push_back(Swatch{});
    return cells;
}

// Coming from another look, its first two stops become the starting point, so editing begins from
// what was on screen; the stops held before are overwritten. When "own" is already chosen, stops,
// angle and `editing` stay as they are.
void LightCardRules::chooseOwn(const LightBinding& light, const Binding<int>& editing) {
    const LightSettings now = light();
    if (now.look != "own") {
        const LightSettings::Look look = now.currentLook();
        std::vector<Stop> stops = look.stops();
        if (stops.size() > 2) stops.resize(2);
        writeLight(light, [&](LightSettings& l) { l.stops = stops; });
        // The look's direction is copied only when the user has set none, so the gradient keeps
        // its direction once the look becomes "own".
        if (!now.angle) writeLight(light, [&](LightSettings& l) { l.angle = look.angle; });
        editing(0);
    }
    writeLight(light, [](LightSettings& l) { l.look = "own"; });
}

// An empty cell returns before the last write, so pressing padding does not switch the light on.
// The other kinds break out of the switch to reach it.
void LightCardRules::choose(const LightBinding& light, const Binding<int>& editing, const Swatch& swatch) {
    switch (swatch.kind) {
        case Swatch::Kind::empty:
            return;
        case Swatch::Kind::look:
            writeLight(light, [&](LightSettings& l) { l.look = swatch.look; });
            break;
        case Swatch::Kind::own:
            chooseOwn(light, editing);
            break;
        case Swatch::Kind::warmth:
            writeLight(light, [&](LightSettings& l) { l.kelvin = swatch.kelvin; });
            break;
    }
    writeLight(light, [](LightSettings& l) { l.on = true; });
}

void LightCardRules::setColour(const LightBinding& light, bool colour) {
    writeLight(light, [&](LightSettings& l) { l.colour = colour; });
    writeLight(light, [](LightSettings& l) { l.on = true; });
}

void LightCardRules::setShape(const LightBinding& light, LightSettings::Shape shape) {
    writeLight(light, [&](LightSettings& l) { l.shape = shape; });
    writeLight(light, [](LightSettings& l) { l.on = true; });
}

// Stores the own stops among the recents, but only if they are what the light shows; under white
// light or a ready look nothing is remembered.
void LightCardRules::leave(const LightBinding& light) {
    if (!ownShowing(light())) return;
    writeLight(light, [](LightSettings& l) { l.remember(l.stops); });
}

// --- Warnings and notes ---

bool LightCardRules::greenOnSkin(const LightSettings& light) {
    // Only own colours are checked, so a ready look with green in it gives no warning. One stop is
    // enough: {120, 0.2} warns, while {120, 0.6} is soft enough to pass.
    if (!ownShowing(light)) return false;
    return std::any_of(light.stops.begin(), light.stops.end(),
                       [](const Stop& s) { return s.hue >= 90 && s.hue <= 170 && s.softness < 0.6; });
}

// Finds whether the brighter of the first two colours lies at the bottom. Angles grow clockwise on
// screen, so 90 points down, and the gradient runs from the first colour to the second.
bool LightCardRules::brightBelow(const LightSettings& light) {
    if (!light.colour) return false;
    const LightSettings::Look look = light.currentLook();
    if (look.colours.size() < 2) return false;
    const double l0 = LightSettings::luminance(look.colours[0]);
    const double l1 = LightSettings::luminance(look.colours[1]);
    // Colours of nearly equal luminance have no bright side worth a warning.
    if (std::abs(l0 - l1) < 0.2) return false;
    const double a = light.angle.value_or(look.angle);
    // The remainder keeps the sign: a direction that stays negative never counts as below.
    const double h = std::fmod(l0 < l1 ? a : a + 180, 360.0);
    // Both bounds are strict, so the snapped diagonals 45 and 135 do not count as below. With a
    // brighter first colour and an angle of 270, h is 450 - 360 = 90, which does.
    return h > 45 && h < 135;
}

// Gives the name of the brightest colour if even that one has luminance under 0.35, otherwise
// nothing. White light and a look without colours also give nothing.
std::optional<QString> LightCardRules::dim(const LightSettings& light) {
    if (!light.colour) return std::nullopt;
    const LightSettings::Look look = light.currentLook();
    if (look.colours.empty()) return std::nullopt;
    // Points into the local `look`, which must outlive it. On a tie the earlier colour stays.
    const LightSettings::RGB* brightest = &look.colours[0];
    for (const auto& c : look.colours) {
        if (LightSettings::luminance(c) > LightSettings::luminance(*brightest)) brightest = &c;
    }
    if (LightSettings::luminance(*brightest) >= 0.35) return std::nullopt;
    // Undoes stopColour: saturation 0.5 gives softness 0.5. The clamp covers look colours more
    // vivid than 0.85 or paler than 0.15.
    const double softness = std::clamp((0.85 - saturationOf(*brightest)) / 0.7, 0.0, 1.0);
    QString name = ColourWords::name({LightSettings::hue(*brightest), softness});
    // The name opens the sentence built in warning(), hence the capital.
    if (!name.isEmpty()) name[0] = name[0].toUpper();
    return name;
}

// Only one warning is shown, so the order is the priority: green skin, then light from below, then
// a dim colour. With none of them the text is a single space, not an empty string.
LightCardRules::Warning LightCardRules::warning(const LightSettings& light) {
    if (greenOnSkin(light)) return {Warning::Kind::caution, uiText("Зелёный делает кожу серой")};
    if (brightBelow(light))
        return {Warning::Kind::caution, uiText("Яркий снизу — как фонарик под подбородком")};
    if (auto name = dim(light))
        return {Warning::Kind::dim,
                uiText("%1 светит слабее белого — сделай мягче или прибавь яркость", {*name})};
    return {Warning::Kind::none, QStringLiteral(" ")};
}

// The first condition that holds decides the sentence, so the order matters: a light that is off
// comes before any question of the frame, and a partial frame before the stage. Of the stages,
// only alpha goes on to the checks below the switch.
QString LightCardRules::note(const LightSettings& light, const RecordSettings& take, AppMode mode) {
    using Stage = RecordSettings::Stage;
    if (!light.on) return uiText("Экран светит на лицо; после дубля гаснет");
    if (take.frame != RecordSettings::Frame::full) return uiText("Свет вокруг кадра — в файл не попадает");
    switch (take.stage) {
        case Stage::desktop:
        case Stage::tidy:
            if (light.shape == LightSettings::Shape::fill)
                return uiText("На дубль заливка станет кольцом — оно будет в файле");
            return light.colour ? uiText("В файле будет цветная рамка по краю")
                                : uiText("В файле будет светлая рамка по краю");
        case Stage::backdrop:
            return uiText("«Свой фон» светит сам — на дубль свет выключится");
        case Stage::alpha:
            break;
    }
    if (mode == AppMode::glyphs || mode == AppMode::collage)
        return uiText("Здесь свет только вокруг кадра — выбери «Область»");
    if (light.colour && light.currentLook().colours.size() >= 2)
        return uiText("Прозрачный фон — один цвет: берём светлый край");
    return uiText("Свет — цвет фона, в файл не попадает");
}

QString LightCardRules::note(const AppModel& model) {
    return note(model.light(), model.recordSettings(), model.mode());
}

// Example settings with an optional sentence beside them; the two sentences given are ones that
// note() can return. Each sample is a copy, so `angled` inherits the colour and look of `neon`,
// while `own` starts again from the base.
std::vector<LightCardRules::Sample> LightCardRules::samples() {
    const LightSettings base;  // kelvin 3800, levels 0.7 and 1.0, ring, sunset, stops 280 and 330
    std::vector<Sample> out;
    LightSettings off = base;
    out.push_back({off, std::nullopt});
    LightSettings white = base;
    white.on = true;
    out.push_back({white, std::nullopt});
    LightSettings neon = base;
    neon.on = true;
    neon.colour = true;
    neon.look = "dusk";
    out.push_back({neon, uiText("В файле будет цветная рамка по краю")});
    LightSettings angled = neon;
    angled.angle = 45;
    out.push_back({angled, std::nullopt});
    LightSettings own = base;
    own.on = true;
    own.colour = true;
    own.look = "own";
    own.stops = {{340, 0.6}, {268, 0}};
    own.angle = 270;
    own.shape = LightSettings::Shape::fill;
    out.push_back({own, uiText("Свет вокруг кадра — в файл не попадает")});
    return out;
}

// --- The colour field ---

double LightFieldRules::axis(double hue) {
    // Squeezes the greens, hues 90 to 170, into half their width, which makes the whole axis 320
    // units long instead of 360. Hue 130 lands at 110; the pieces meet at 90 and at 170, which
    // lands at 130.
    if (hue < 90) return hue;
    if (hue <= 170) return 90 + (hue - 90) / 2;
    return hue - 40;
}

// Exact inverse of axis(): 110 goes back to 90 + 2 * 20 = 130. A change to one needs the same
// change in the other, or the handle would drift away from the pointer.
double LightFieldRules::hueAt(double u) {
    if (u < 90) return u;
    if (u <= 130) return 90 + 2 * (u - 90);
    return u + 40;
}

// Softness grows upwards while y grows downwards: softness 1 lies on the top margin and 0 on the
// bottom one.
QPointF LightFieldRules::point(const Stop& stop) {
    const double inner = width - 2 * margin;
    const double tall = height - 2 * margin;
    return {margin + inner * axis(stop.hue) / 320, margin + tall * (1 - stop.softness)};
}

// A pointer outside the field holds the nearest end, 0 or 360, so a drag past the edge does not
// jump to the other side.
double LightFieldRules::dragHue(double x) {
    const double f = (x - margin) / (width - 2 * margin);
    if (f <= 0) return 0;
    if (f > 1) return 360;
    return hueAt(320 * f);
}

// May fall outside 0 to 1 when the pointer leaves the field; set() does the clamping.
double LightFieldRules::dragSoftness(double y) { return 1 - (y - margin) / (height - 2 * margin); }

bool LightFieldRules::editable(const LightSettings& light, int editing) {
    return editing >= 0 && editing < static_cast<int>(light.stops.size());
}

// Drags, arrow keys and adjust() all end here, so they may pass values out of range. Hue becomes a
// whole number from 0 to 360 and softness a hundredth from 0 to 1; a value that is not finite
// becomes 0. An index without a stop changes nothing.
void LightFieldRules::set(const LightBinding& light, int editing, double hue, double softness) {
    if (!editable(light(), editing)) return;
    double h = std::isfinite(hue) ? std::round(hue) : 0;
    // Testing with <= also turns the negative zero left by rounding -0.3 into plain 0.
    if (h <= 0) h = 0;
    if (h > 360) h = 360;
    // The divisor just above 360 lets 360 itself through. A plain 360 would turn it into 0 and
    // throw the handle from the right edge to the left.
    h = std::fmod(h, 360.0001);
    double s = std::isfinite(softness) ? hundredths(softness) : 0;
    if (s <= 0) s = 0;
    if (s > 1) s = 1;
    writeLight(light, [&](LightSettings& l) { l.stops[static_cast<std::size_t>(editing)] = {h, s}; });
    writeLight(light, [](LightSettings& l) { l.look = "own"; });
    writeLight(light, [](LightSettings& l) { l.on = true; });
}

void LightFieldRules::drag(const LightBinding& light, int editing, QPointF pointer) {
    set(light, editing, dragHue(pointer.x()), dragSoftness(pointer.y()));
}

// Returns true once a stop exists to act on, even if it was already at the edge and did not move.
// Hue stops at the ends and does not wrap: 358 plus 5 becomes 360 in set().
bool LightFieldRules::key(const LightBinding& light, int editing, Key key, bool shift) {
    const LightSettings now = light();
    if (!editable(now, editing)) return false;
    Stop s = now.stops[static_cast<std::size_t>(editing)];
    // Shift enlarges only the hue step; softness moves by 0.05 either way.
    const double step = shift ? 20 : 5;
    switch (key) {
        case Key::left:
            s.hue -= step;
            break;
        case Key::right:
            s.hue += step;
            break;
        case Key::up:
            s.softness += 0.05;
            break;
        case Key::down:
            s.softness -= 0.05;
            break;
    }
    set(light, editing, s.hue, s.softness);
    return true;
}

void LightFieldRules::adjust(const LightBinding& light, int editing, bool up) {
    const LightSettings now = light();
    if (!editable(now, editing)) return;
    const Stop s = now.stops[static_cast<std::size_t>(editing)];
    set(light, editing, s.hue + (up ? 10 : -10), s.softness);
}

QString LightFieldRules::spoken(const LightSettings& light, int editing) {
    return editable(light, editing) ? ColourWords::name(light.stops[static_cast<std::size_t>(editing)])
                                    : QString();
}

// --- Stop chips ---

bool StopChipRules::isStop(const LightSettings& light, int index) {
    return index >= 0 && index < static_cast<int>(light.stops.size());
}

// Keeps the first stop and places the second 40 degrees further round the wheel with equal
// softness: hue 330 gives 10. With no stops at all, {330, 0} serves as the first. Other stops are
// replaced.
void StopChipRules::add(const LightBinding& light, const Binding<int>& editing) {
    const LightSettings now = light();
    const Stop first = now.stops.empty() ? Stop{330, 0} : now.stops.front();
    const Stop second{std::fmod(first.hue + 40, 360.0), first.softness};
    writeLight(light, [&](LightSettings& l) { l.stops = {first, second}; });
    writeLight(light, [](LightSettings& l) { l.look = "own"; });
    writeLight(light, [](LightSettings& l) { l.on = true; });
    // The new stop is selected at once; index 1 exists only after the write above.
    editing(1);
}

// Drops everything after the first stop. The empty check matters because resize(1) would otherwise
// create a default stop.
void StopChipRules::remove(const LightBinding& light, const Binding<int>& editing) {
    if (light().stops.empty()) return;
    writeLight(light, [](LightSettings& l) { l.stops.resize(1); });
    editing(0);
}

// --- Direction preview ---

double GradientPreviewRules::effectiveAngle(const LightSettings& light) {
    // White light has a single colour and so no direction. In colour, the user's angle wins over
    // the look's.
    if (!light.colour) return 0;
    return light.angle.value_or(light.currentLook().angle);
}

std::vector<LightSettings::RGB> GradientPreviewRules::colours(const LightSettings& light) {
    if (light.colour) return light.currentLook().colours;
    return {LightSettings::rgb(light.kelvin)};
}

// Handles sit opposite each other on an ellipse around (36, 23), handle 1 at the angle itself. At
// angle 0 they are at (65, 23) and (7, 23); at 90 handle 1 is at the bottom.
QPointF GradientPreviewRules::position(double angle, int handle) {
    const double t = (angle + (handle == 0 ? 180 : 0)) * std::numbers::pi / 180;
    return {36 + 29 * std::cos(t), 23 + 16 * std::sin(t)};
}

GradientPreviewRules::Dragged GradientPreviewRules::dragAngle(QPointF pointer, int handle, bool free,
                                                              std::optional<int> lastSnap) {
    // Dividing by the half sizes 36 and 23 measures the angle as if the preview were square, so a
    // pointer in the corner (72, 46) gives 45 degrees.
    const double theta =
        std::atan2((pointer.y() - 23) / 23, (pointer.x() - 36) / 36) * 180 / std::numbers::pi;
    // Handle 0 is turned by half a circle, so either handle yields the same gradient angle. Adding
    // 360 keeps the remainder from going negative: -90 becomes 270.
    double c = std::fmod(theta + (handle == 0 ? 180 : 0) + 360, 360.0);
    Dragged d;
    if (!free) {
        // The nearest of eight directions; the remainder folds the last half step back to 0, as
        // 350 / 45 rounds to 8.
        const int k = static_cast<int>(std::round(c / 45)) % 8;
        d.snap = k;
        // Ticks only on entering another direction. An empty lastSnap differs from any k, so the
        // first snapped move ticks as well.
        d.tick = lastSnap != k;
        c = 45.0 * k;
    } else {
        // A free drag carries the last snap along unchanged, so returning to that same direction
        // with snapping does not tick again.
        d.snap = lastSnap;
    }
    d.angle = std::round(c);
    return d;
}

// The caller keeps lastSnap from one move to the next; this updates it in place. The dragged
// handle also selects the stop with its index for editing.
void GradientPreviewRules::drag(const LightBinding& light, const Binding<int>& editing, QPointF pointer,
                                int handle, bool free, std::optional<int>& lastSnap) {
    const Dragged d = dragAngle(pointer, handle, free, lastSnap);
    if (d.tick) Haptics::alignment();
    lastSnap = d.snap;
    writeLight(light, [&](LightSettings& l) { l.angle = d.angle; });
    writeLight(light, [](LightSettings& l) { l.on = true; });
    editing(handle);
}

// Steps from the angle in effect, so the first step starts at the look's own direction and then
// becomes the user's angle. Going down from 0 gives 315.
void GradientPreviewRules::adjust(const LightBinding& light, bool up) {
    const double a = std::fmod(effectiveAngle(light()) + (up ? 45 : -45) + 360, 360.0);
    writeLight(light, [&](LightSettings& l) { l.angle = a; });
}

// Clearing the angle, not zeroing it, hands the direction back to the look, as effectiveAngle
// shows.
void GradientPreviewRules::reset(const LightBinding& light) {
    writeLight(light, [](LightSettings& l) { l.angle.reset(); });
}

// --- Recent looks ---

std::vector<std::vector<Stop>> RecentLooksRules::shown(const LightSettings& light) {
    // Works on a copy, so cutting the list for display leaves the stored recents whole.
    std::vector<std::vector<Stop>> lists = light.recents;
    if (lists.size() > shownAtMost) lists.resize(shownAtMost);
    return lists;
}

// Stops must match in value and order; the same two colours swapped are a different look.
bool RecentLooksRules::current(const LightSettings& light, const std::vector<Stop>& list) {
    return light.stops == list;
}

// Restores the stops only; the gradient's angle stays as it is. Editing returns to the first stop
// because the chosen list may have just one.
void RecentLooksRules::choose(const LightBinding& light, const Binding<int>& editing,
                              const std::vector<Stop>& list) {
    writeLight(light, [&](LightSettings& l) { l.stops = list; });
    writeLight(light, [](LightSettings& l) { l.look = "own"; });
    writeLight(light, [](LightSettings& l) { l.on = true; });
    editing(0);
}

// Unlike leave(), this stores the current stops whether or not the own look is showing.
void RecentLooksRules::remember(const LightBinding& light) {
    writeLight(light, [](LightSettings& l) { l.remember(l.stops); });
}

}  // namespace orvane
