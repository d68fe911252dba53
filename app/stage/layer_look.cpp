/*
 * Supplies the built-in window shapes and turns looks into JSON and back, and finds stored looks
 * on disk. A stored look is a folder holding look.json and shadow.png, named after the system, the
 * glass and light variant and the scale. load() picks the folder from a Sources value, read()
 * takes both files from it, and the decoders check the JSON. Failures along the load path come
 * back as an empty optional, with no reason given.
 */
#include "app/stage/layer_look.h"

#include <QImageReader>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>

#include "app/model/window_theme.h"
#include "app/stage/stage_config.h"
#include "core/base/format.h"
#include "core/base/json.h"
#include "core/base/numeric.h"
#include "platform/paths/paths.h"

namespace orvane {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------
// Built-in shapes

LayerShape LayerShape::macOS26Glass() {
    LayerShape s;
    s.cornerRadius = 16;
    s.lights = {{16, 16}, {39, 16}, {62, 16}};
    s.lightDiameter = 14.5;
    s.lightsWidth = 78;
    s.titleMinX = 84;
    s.titleFontSize = 13;
    s.titleFontWeight = "bold";
    s.titleShift = 0;
    s.titleLift = 0;
    s.topRimAlpha = 0.08;
    s.titleLeading = true;
    s.titleRightInset = 12;
    return s;
}

LayerShape LayerShape::macOS26GlassLight() {
    // Starts from the dark glass shape, so a change to its metrics carries over here; only the
    // separator differs.
    LayerShape s = macOS26Glass();
    s.separator1x = {0.11};
    s.separator2x = {0.11, 0.11};
    s.separatorInside = true;
    return s;
}

LayerShape LayerShape::macOS26() {
    LayerShape s;
    s.cornerRadius = 12;
    s.lights = {{14, 14}, {34, 14}, {54, 14}};
    s.lightDiameter = 12;
    s.lightsWidth = 76;
    s.titleMinX = 69;
    s.titleFontSize = 13;
    s.titleFontWeight = "bold";
    s.titleShift = -1;
    s.titleLift = 1;
    s.topRimAlpha = 0.08;
    s.separator1x = {0.62};
    s.separator2x = {1.0, 0.25};
    return s;
}

LayerShape LayerShape::builtIn(bool glass, bool dark) {
    // Without glass there is one shape, and `dark` makes no difference.
    if (!glass) return macOS26();
    return dark ? macOS26Glass() : macOS26GlassLight();
}

// ---------------------------------------------------------------------------------------
// JSON

namespace {

std::optional<std::vector<double>> doubles(const Json& v) { return jsonArrayOf(v, jsonDouble); }

std::optional<Point> lightEntry(const Json& v) {
    auto d = doubles(v);
    // Numbers after the second are ignored, so [16, 16, 5] reads as the point 16, 16, while a
    // single number is refused.
    if (!d || d->size() < 2) return std::nullopt;
    return Point{(*d)[0], (*d)[1]};
}

// Reads the first N numbers of an array and ignores the rest; a shorter array gives nothing. With
// N = 3, four numbers yield the first three and two numbers fail.
template <std::size_t N>
std::optional<std::array<double, N>> atLeast(const Json& v) {
    auto d = doubles(v);
    if (!d || d->size() < N) return std::nullopt;
    std::array<double, N> out{};
    std::copy_n(d->begin(), N, out.begin());
    return out;
}

// A missing key leaves `out` as it was. A value of the wrong type is recorded on the reader, so
// the caller's later ok() check turns it into an error.
void getOptionalBool(JsonReader& r, std::string_view key, std::optional<bool>& out) {
    if (const Json* v = r.find(key)) {
        if (auto b = jsonBool(*v))
            out = *b;
        else
            r.fail(key, "expected a boolean");
    }
}

}  // namespace

Json LayerShape::encode() const {
    Json j = Json::object();
    j["cornerRadius"] = cornerRadius;
    Json l = Json::array();
    // Each light is written as an [x, y] pair, the form lightEntry() reads back.
    for (const Point& p : lights) l.push_back(Json::array({p.x, p.y}));
    j["lights"] = l;
    j["lightDiameter"] = lightDiameter;
    j["lightsWidth"] = lightsWidth;
    j["titleMinX"] = titleMinX;
    j["titleFontSize"] = titleFontSize;
    j["titleFontWeight"] = titleFontWeight;
    j["titleShift"] = titleShift;
    j["titleLift"] = titleLift;
    j["topRimAlpha"] = topRimAlpha;
    j["separator1x"] = separator1x;
    j["separator2x"] = separator2x;
    if (titleLeading) j["titleLeading"] = *titleLeading;
    if (titleRightInset) j["titleRightInset"] = *titleRightInset;
    if (separatorInside) j["separatorInside"] = *separatorInside;
    return j;
}

Result<LayerShape, JsonError> LayerShape::decode(const Json& json, std::string path) {
    LayerShape s;
    JsonReader r(json, std::move(path));
    r.get("cornerRadius", s.cornerRadius)
        .get("lights", s.lights, [](const Json& v) { return jsonArrayOf(v, lightEntry); })
        .get("lightDiameter", s.lightDiameter)
        .get("lightsWidth", s.lightsWidth)
        .get("titleMinX", s.titleMinX)
        .get("titleFontSize", s.titleFontSize)
        .get("titleFontWeight", s.titleFontWeight)
        .get("titleShift", s.titleShift)
        .get("titleLift", s.titleLift)
        .get("topRimAlpha", s.topRimAlpha)
        .get("separator1x", s.separator1x, doubles)
        .get("separator2x", s.separator2x, doubles);
    getOptionalBool(r, "titleLeading", s.titleLeading);
    r.getOptional("titleRightInset", s.titleRightInset);
    getOptionalBool(r, "separatorInside", s.separatorInside);
    // Errors gather in the reader and are checked once here, so a partly filled shape is never
    // returned.
    if (!r.ok()) return fail(*r.error());
    return s;
}

Json LayerLook::encode() const {
    Json j = Json::object();
    j["gray"] = gray;
    j["tint"] = tint;
    j["lightsAlpha"] = lightsAlpha;
    j["titleAlpha"] = titleAlpha;
    j["rimAlpha"] = rimAlpha;
    j["shadowInsets"] = shadowInsets;
    j["shadowCenter"] = shadowCenter;
    if (shape) j["shape"] = shape->encode();
    if (ink) j["ink"] = *ink;
    return j;
}

Result<LayerLook, JsonError> LayerLook::decode(const Json& json) {
    LayerLook l;
    JsonReader r(json);
    r.get("gray", l.gray, atLeast<3>)
        .get("tint", l.tint)
        .get("lightsAlpha", l.lightsAlpha)
        .get("titleAlpha", l.titleAlpha)
        .get("rimAlpha", l.rimAlpha)
        .get("shadowInsets", l.shadowInsets, atLeast<4>)
        .get("shadowCenter", l.shadowCenter, atLeast<4>);
    // The shape is optional: without the key l.shape is not touched, which differs from a shape
    // made of default values.
    if (r.has("shape")) {
        LayerShape shape;
        r.getNested("shape", shape,
                    [](const Json& v, std::string p) { return LayerShape::decode(v, std::move(p)); });
        // Stored only if nothing has failed so far; otherwise the check at the end returns the
        // error.
        if (r.ok()) l.shape = std::move(shape);
    }
    r.getOptional("ink", l.ink);
    if (!r.ok()) return fail(*r.error());
    return l;
}

// ---------------------------------------------------------------------------------------
// Where looks live

namespace {

fs::path executableFolder() {
    std::error_code ec;
    // Linux keeps a link to the running program here, so the result does not depend on the working
    // directory. If the link can't be read the path is empty, and bundledLooksFolder() then gives
    // an empty path too.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe.parent_path();
}

fs::path bundledLooksFolder() {
    const fs::path dir = executableFolder();
    if (dir.empty()) return {};
    // The first existing folder wins. For a program in /opt/app/bin these are
    // /opt/app/bin/resources/LayerLooks, then /opt/app/share/orvane/LayerLooks.
    for (const fs::path& candidate :
         {dir / "resources" / "LayerLooks", dir / ".." / "share" / "orvane" / "LayerLooks"}) {
        std::error_code ec;
        if (fs::is_directory(candidate, ec)) return candidate;
    }
    return {};
}

// Converted to an integer first because std::to_string on a double would write 2.000000; a scale
// of 2.0 gives "2".
std::string wholeScale(double scale) { return std::to_string(saturatingCast<long long>(scale)); }

std::optional<std::string> readSmallFile(const fs::path& file) {
    // This is 4194304 bytes; a file of exactly that size is still read. The size is checked before
    // opening, so a huge file is never pulled into memory.
    constexpr std::uintmax_t limit = 4 << 20;  // a look file is a few hundred bytes
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec || size > limit) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    // Only a read error counts as failure. An empty file comes back as an empty string, which is
    // left to the JSON parser to judge.
    if (in.bad()) return std::nullopt;
    return s.str();
}

}  // namespace

// A constant answer, so Sources::current() never leads to a "-glass" folder; a caller wanting one
// sets Sources::glass itself.
bool systemGlassIsOn() { return false; }

// Gathered afresh at each call, including the search for the bundled folder on disk. Code that
// needs several paths to agree should take one Sources value and pass it on.
LayerLook::Sources LayerLook::Sources::current() {
    Sources s;
    s.bundled = bundledLooksFolder();
    s.caches = Paths::shared().caches;
    s.glass = systemGlassIsOn();
    s.dark = windowThemeIsDark();
    s.cacheOnly = StageConfig::current().lookFromCacheOnly;
    return s;
}

// Glass comes before light, and dark without glass adds nothing: the four results are "",
// "-light", "-glass" and "-glass-light". Folders on disk must use the same order.
std::string LayerLook::variantSuffix(bool glass, bool dark) {
    std::string s;
    if (glass) s += "-glass";
    if (!dark) s += "-light";
    return s;
}

std::string LayerLook::folderName(double scale, const Sources& sources) {
    // The bundled and cache folders share this naming. With glass on, dark off and scale 2, the
    // system name is followed by "-glass-light@2x".
    return sources.system + variantSuffix(sources.glass, sources.dark) + "@" + wholeScale(scale) + "x";
}

fs::path LayerLook::cacheFolder(double scale, const Sources& sources) {
    return sources.caches / "orvane" / "layers-look" / folderName(scale, sources);
}

fs::path LayerLook::cacheFolder(double scale) { return cacheFolder(scale, Sources::current()); }

// All or nothing: a missing or oversized look.json, bad JSON or an unreadable shadow.png each
// yield no look. The scale is stored as passed in and not checked against the picture, so the
// caller must pass the one that belongs to the folder.
std::optional<LayerLook::Loaded> LayerLook::read(const fs::path& folder, double scale) {
    auto text = readSmallFile(folder / "look.json");
    if (!text) return std::nullopt;
    auto json = parseJson(*text);
    if (!json.ok()) return std::nullopt;
    auto look = decode(json.value());
    if (!look.ok()) return std::nullopt;
    QImageReader reader(QString::fromStdString((folder / "shadow.png").string()));
    QImage shadow = reader.read();  // the first picture only
    if (shadow.isNull()) return std::nullopt;
    // LayerShadow expects premultiplied ARGB, whatever pixel format the PNG decoded to.
    return Loaded{std::move(look).value(), shadow.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                  scale};
}

std::optional<LayerLook::Loaded> LayerLook::load(double scale, const Sources& sources) {
    // Cache-only mode tries just the exact scale, with no fallback to the other scale or to the
    // bundled looks.
    if (sources.cacheOnly) return read(cacheFolder(scale, sources), scale);
    // Joining a folder name to an empty path would give a relative one, looked up in the working
    // directory.
    if (sources.bundled.empty()) return std::nullopt;
    if (auto l = read(sources.bundled / folderName(scale, sources), scale)) return l;
    // Scales of 2 and up fall back to the 1x look, smaller ones to 2x. The result carries the
    // scale of the folder actually read: asking for 1 may return a look marked 2, so use Loaded's
    // scale and not the requested one.
    const double other = scale >= 2 ? 1 : 2;
    return read(sources.bundled / folderName(other, sources), other);
}

std::optional<LayerLook::Loaded> LayerLook::load(double scale) { return load(scale, Sources::current()); }

// ---------------------------------------------------------------------------------------
// Switches

bool LookSwitches::switchOn(const char* value) { return !(value && std::strcmp(value, "0") == 0); }

bool LookSwitches::lines() { return StageConfig::current().titleLines; }

bool LookSwitches::tinted() { return StageConfig::current().titleTint; }

std::optional<double> LookSwitches::number(const char* v) {
    if (!v) return std::nullopt;
    auto d = parseDecimal(v);
    // Infinities and NaN count as no number, so callers get either a finite value or nothing.
    if (!d || !std::isfinite(*d)) return std::nullopt;
    return d;
}

}  // namespace orvane
