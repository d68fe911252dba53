/*
 * Turns light settings into colours and gradients and converts them to and from JSON. The shown
 * colour starts at rgb(), which takes either the white of kelvin or the brightest colour of
 * currentLook(); hex() then scales it by the level. Own looks are built from hue and softness
 * stops, and Look::stops goes the other way. Loading passes through decode and saving through
 * encode, so the two must agree on key names. Apart from the persists switch and the constant
 * tables, the functions share no state beyond the settings object itself.
 */
#include "app/model/light_settings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "app/model/stored_data.h"
#include "core/base/json.h"
#include "core/base/numeric.h"

namespace orvane {

namespace {

constexpr std::string_view kScreenLightKey = "screenLight";
constexpr std::size_t kMaxRecents = 6;

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// A stop's softness as a saturation: 0 gives 0.85, 1 gives 0.15.
double saturationOf(double softness) { return 0.85 - 0.7 * clamp01(softness); }

// Both numbers are required; an object with only one of them gives no stop rather than a
// half-filled one.
std::optional<LightSettings::Stop> decodeStop(const Json& j) {
    if (!j.is_object()) return std::nullopt;
    auto hue = j.find("hue");
    auto softness = j.find("softness");
    if (hue == j.end() || softness == j.end()) return std::nullopt;
    auto h = jsonDouble(*hue);
    auto s = jsonDouble(*softness);
    if (!h || !s) return std::nullopt;
    return LightSettings::Stop{*h, *s};
}

Json encodeStops(const std::vector<LightSettings::Stop>& stops) {
    Json list = Json::array();
    for (const auto& s : stops) list.push_back(Json{{"hue", s.hue}, {"softness", s.softness}});
    return list;
}

// Also serves as the element decoder for recents, which is a list of such lists.
std::optional<std::vector<LightSettings::Stop>> decodeStops(const Json& j) {
    return jsonArrayOf(j, decodeStop);
}

}  // namespace

std::string LightSettings::Look::caption() const { return hint.empty() ? title : title + " · " + hint; }

// Undoes saturationOf and keeps only hue and softness, so a colour's brightness is lost. The first
// sunset colour, 1.0, 0.5, 0.6, has saturation 0.5 and becomes hue 348, softness 0.5. Saturations
// outside 0.15 to 0.85 are pinned to softness 1 or 0, and near black counts as saturation 0 to
// avoid dividing by almost nothing.
std::vector<LightSettings::Stop> LightSettings::Look::stops() const {
    std::vector<Stop> out;
    for (const RGB& c : colours) {
        const double hi = std::max({c.red, c.green, c.blue});
        const double lo = std::min({c.red, c.green, c.blue});
        const double s = hi > 0.001 ? (hi - lo) / hi : 0;
        out.push_back({LightSettings::hue(c), clamp01((0.85 - s) / 0.7)});
    }
    return out;
}

// The first entry doubles as the fallback for an unknown id, and the ids are what settings store,
// so changing the order or an id changes how saved settings read.
const std::vector<LightSettings::Look>& LightSettings::Look::all() {
    static const std::vector<Look> looks = {
        {"sunset", "Закат", {{1.0, 0.5, 0.6}, {1.0, 0.72, 0.4}}, 90, "розовый и золотой"},
        {"dusk", "Неон", {{0.3, 0.35, 1.0}, {1.0, 0.2, 0.75}}, 0, "синий и пурпурный"},
        {"teal", "Бирюза", {{0.0, 0.7, 0.75}, {1.0, 0.55, 0.2}}, 0, "бирюзовый и янтарный"},
        {"blush", "Румянец", {{1.0, 0.75, 0.82}}, 0, ""},
        {"violet", "Фиалка", {{0.6, 0.35, 1.0}}, 0, ""},
        {"ice", "Лёд", {{0.7, 0.85, 1.0}}, 0, ""},
        {"red", "Красный", {{1.0, 0.28, 0.32}}, 0, "для тёмной комнаты"},
    };
    return looks;
}

LightSettings::Look LightSettings::Look::own(const std::vector<Stop>& stops) {
    Look look{"own", "Свой", {}, 0, ""};
    for (const Stop& s : stops) look.colours.push_back(LightSettings::rgb(s.hue, saturationOf(s.softness)));
    if (look.colours.empty()) look.colours.push_back(LightSettings::rgb(330.0, 0.85));
    return look;
}

const std::vector<std::pair<double, std::string>>& LightSettings::warmths() {
    static const std::vector<std::pair<double, std::string>> list = {
        {2700, "Свеча"}, {3800, "Тёплый"}, {5600, "Дневной"}, {6500, "Холодный"}};
    return list;
}

double LightSettings::luminance(const RGB& c) { return 0.2126 * c.red + 0.7152 * c.green + 0.0722 * c.blue; }

LightSettings::RGB LightSettings::rgb() const {
    if (!colour) return rgb(kelvin);
    const Look l = currentLook();
    RGB best = l.colours.empty() ? RGB{} : l.colours.front();
    // Only a strictly brighter colour replaces the current best, so the earlier one wins a tie. In
    // sunset the second colour, with luminance about 0.76, beats the first with about 0.61.
    for (const RGB& c : l.colours)
        if (luminance(c) > luminance(best)) best = c;
    return best;
}

std::string LightSettings::hex() const {
    const RGB c = rgb();
    const double lv = level();
    // Stored levels outside 0…1 would give more than two digits a channel.
    auto channel = [&](double v) { return std::clamp(saturatingRound<int>(lv * v * 255), 0, 255); };
    // Six digits and the terminating zero fit because channel never exceeds FF. At level 0.2 a
    // full channel is 51, printed as 33.
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X%02X", channel(c.red), channel(c.green), channel(c.blue));
    return text;
}

LightSettings::Look LightSettings::currentLook() const {
    if (look == "own") return Look::own(stops);
    for (const Look& l : Look::all())
        if (l.id == look) return l;
    return Look::all().front();
}

std::string LightSettings::warmthTitle() const {
    const auto& list = warmths();
    // The strict comparison below keeps the earlier entry on a tie: 3250 is 550 away from both
    // 2700 and 3800 and is named after 2700.
    std::size_t best = 0;
    for (std::size_t i = 1; i < list.size(); ++i)
        if (std::abs(list[i].first - kelvin) < std::abs(list[best].first - kelvin)) best = i;
    return list[best].second;
}

void LightSettings::remember(const std::vector<Stop>& list) {
    if (list.empty()) return;
    // Erasing the equal list first moves a reused one to the front instead of listing it twice.
    // Equality is exact and includes the order of the stops.
    std::erase(recents, list);
    recents.insert(recents.begin(), list);
    if (recents.size() > kMaxRecents) recents.resize(kMaxRecents);
}

// Fitted curves over hundreds of kelvin, with separate branches around 66. The lower limit of 1000
// keeps the logarithm's argument positive. At 2700, t is 27: red is 255, green about 167 and blue
// about 87, giving roughly 1, 0.65, 0.34.
LightSettings::RGB LightSettings::rgb(double kelvin) {
    double k = kelvin;
    if (k <= 1000) k = 1000;
    if (k > 40000) k = 40000;
    const double t = k / 100;
    const double red = t <= 66 ? 255 : 329.698727446 * std::pow(t - 60, -0.1332047592);
    const double green = t <= 66 ? 99.4708025861 * std::log(t) - 161.1195681661
                                 : 288.1221695283 * std::pow(t - 60, -0.0755148492);
    double blue = 0;
    if (t >= 66)
        blue = 255;
    else if (t <= 19)
        blue = 0;
    else
        blue = 138.5177312231 * std::log(t - 10) - 305.0447927307;
    // The curves overshoot near their joins, so they are limited before scaling: just above 6600 K
    // the red formula gives about 260.
    RGB c{std::clamp(red, 0.0, 255.0) / 255, std::clamp(green, 0.0, 255.0) / 255,
          std::clamp(blue, 0.0, 255.0) / 255};
    const double top = std::max({c.red, c.green, c.blue, 0.001});
    return {c.red / top, c.green / top, c.blue / top};
}

LightSettings::RGB LightSettings::rgb(double hue, double saturation) {
    // fmod keeps the sign of its input, so a full turn is added and reduced again: -30 becomes
    // 330, and 390 becomes 30.
    const double h = std::fmod(std::fmod(hue, 360.0) + 360.0, 360.0);
    const double x = h / 60;
    const double c = 1 - std::abs(std::fmod(x, 2.0) - 1);
    RGB pure;
    // Each 60-degree sector has one channel full, one empty and one at c. Hue 330 gives x 5.5 and
    // c 0.5, so the default branch yields 1, 0, 0.5.
    switch (std::clamp(saturatingCast<int>(x), 0, 5)) {
        case 0:
            pure = {1, c, 0};
            break;
        case 1:
            pure = {c, 1, 0};
            break;
        case 2:
            pure = {0, 1, c};
            break;
        case 3:
            pure = {0, c, 1};
            break;
        case 4:
            pure = {c, 0, 1};
            break;
        default:
            pure = {1, 0, c};
            break;
    }
    const double s = saturation;
    RGB out{(1 - s) + s * pure.red, (1 - s) + s * pure.green, (1 - s) + s * pure.blue};
    // Dark hues (deep blue) would barely light a face; lift them to a quarter luminance.
    if (const double l = luminance(out); l < 0.25) {
        // Mixing towards white by f raises luminance to exactly 0.25, because the luminance
        // weights add up to 1. Hue 240 at saturation 0.85 starts as 0.15, 0.15, 1 with luminance
        // about 0.21; f is about 0.05, which lifts red and green to about 0.19.
        const double f = (0.25 - l) / (1 - l);
        out = {out.red + (1 - out.red) * f, out.green + (1 - out.green) * f, out.blue + (1 - out.blue) * f};
    }
    return out;
}

double LightSettings::hue(const RGB& c) {
    const double hi = std::max({c.red, c.green, c.blue});
    const double lo = std::min({c.red, c.green, c.blue});
    const double d = hi - lo;
    if (!(d > 0.001)) return 0;
    double h = 0;
    if (hi == c.red)
        h = std::fmod((c.green - c.blue) / d, 6.0);
    else if (hi == c.green)
        h = (c.blue - c.red) / d + 2;
    else
        h = (c.red - c.green) / d + 4;
    // The red branch can be negative, hence the added turn: 1, 0, 0.5 gives h of -0.5, then -30
    // degrees, then 330.
    return std::fmod(h * 60 + 360, 360.0);
}

// e is half the length of the box's projection on the axis, in the units of size; dividing by
// width and height makes it unit coordinates. For 200 by 100 at angle 0, e is 100 and the axis
// runs from 0, 0.5 to 1, 0.5. Sides are raised to at least 1 so that an empty size does not divide
// by zero.
std::pair<Point, Point> LightSettings::points(double angle, Size size) {
    const double w = std::max(size.width, 1.0);
    const double h = std::max(size.height, 1.0);
    const double a = angle * std::numbers::pi / 180;
    const double e = (w * std::abs(std::cos(a)) + h * std::abs(std::sin(a))) / 2;
    const double dx = std::cos(a) * e / w;
    const double dy = std::sin(a) * e / h;
    return {Point{0.5 - dx, 0.5 - dy}, Point{0.5 + dx, 0.5 + dy}};
}

LightSettings::Gradient LightSettings::paint(const std::vector<RGB>& colours, double angle, Size size) {
    const auto [start, end] = points(angle, size);
    // No colours give an axis without stops.
    Gradient g{start, end, {}};
    if (colours.size() >= 2)
        g.stops = {{0.3, colours[0]}, {0.7, colours[1]}};
    else if (colours.size() == 1)
        g.stops = {{0.0, colours[0]}, {1.0, colours[0]}};
    return g;
}

std::optional<LightSettings> LightSettings::decode(const Json& j) {
    if (!j.is_object()) return std::nullopt;
    // Returns a pointer into j, so the result must not outlive it; null means the key is absent.
    auto field = [&](const char* key) -> const Json* {
        auto it = j.find(key);
        return it == j.end() ? nullptr : &*it;
    };
    auto number = [&](const char* key) -> std::optional<double> {
        const Json* v = field(key);
        return v ? jsonDouble(*v) : std::nullopt;
    };
    auto boolean = [&](const char* key) -> std::optional<bool> {
        const Json* v = field(key);
        return v ? jsonBool(*v) : std::nullopt;
    };

    LightSettings out;
    out.on = boolean("on").value_or(false);
    out.allScreens = boolean("allScreens").value_or(false);
    out.colour = boolean("colour").value_or(false);
    out.kelvin = number("kelvin").value_or(3800);
    // 3200 was an older build's default; it stands for the current one.
    if (out.kelvin == 3200) out.kelvin = 3800;
    out.whiteLevel = number("level").value_or(0.7);
    out.colourLevel = number("colourLevel").value_or(1.0);
    if (const Json* v = field("shape"); v && v->is_string())
        out.shape = choiceOrFallback<Shape>(v->get_ref<const std::string&>());
    if (const Json* v = field("look")) out.look = jsonString(*v).value_or(out.look);

    std::optional<std::vector<Stop>> stops;
    if (const Json* v = field("stops")) stops = decodeStops(*v);
    // A usable list is cut to two, as many as paint draws. An absent or empty one falls through to
    // the older key, and if that fails too the default stops remain.
    if (stops && !stops->empty()) {
        if (stops->size() > 2) stops->resize(2);
        out.stops = std::move(*stops);
    } else if (const Json* v = field("hues")) {
        // Older builds kept two hues only.
        auto hues = jsonArrayOf(*v, jsonDouble);
        if (hues && hues->size() == 2) {
            const double h1 = (*hues)[0], h2 = (*hues)[1];
            // Hues less than a degree apart become a single flat colour: 280 and 280.5 give one
            // stop at 280.
            if (std::abs(h1 - h2) < 1)
                out.stops = {{h1, 0}};
            else
                out.stops = {{h1, 0}, {h2, 0}};
        }
    }

    if (const Json* v = field("recents")) {
        if (auto lists = jsonArrayOf(*v, decodeStops)) {
            // Empty lists are dropped, as remember refuses them too. The count is not limited
            // here; the next remember cuts it to six.
            for (auto& list : *lists)
                if (!list.empty()) out.recents.push_back(std::move(list));
        }
    }
    out.angle = number("angle");
    return out;
}

// Both levels are written whatever the mode, so switching between white and colour after a reload
// finds each brightness again. The older hues key is never written.
Json LightSettings::encode() const {
    Json j = Json::object();
    j["on"] = on;
    j["kelvin"] = kelvin;
    j["level"] = whiteLevel;
    j["colourLevel"] = colourLevel;
    j["shape"] = toString(shape);
    j["allScreens"] = allScreens;
    j["colour"] = colour;
    j["look"] = look;
    j["stops"] = encodeStops(stops);
    Json lists = Json::array();
    for (const auto& list : recents) lists.push_back(encodeStops(list));
    j["recents"] = std::move(lists);
    if (angle) j["angle"] = *angle;
    return j;
}

LightSettings LightSettings::load(const UserDefaults& defaults) {
    auto j = loadJsonData(defaults, kScreenLightKey);
    // Defaults apply both when nothing could be loaded and when the loaded value is not an object.
    if (!j) return {};
    return decode(*j).value_or(LightSettings());
}

LightSettings LightSettings::load() { return load(*UserDefaults::standard()); }

void LightSettings::save(UserDefaults& defaults) const {
    // The other save overload ends up here, so this one check covers both.
    if (!persists) return;
    saveJsonData(defaults, kScreenLightKey, encode());
}

void LightSettings::save() const { save(*UserDefaults::standard()); }

}  // namespace orvane
