/*
 * Converts the recording setup to JSON and back, supplies its interface texts, and works out which
 * part of the screen is recorded and at what pixel size. `load` and `save` share one defaults key
 * and go through `decode` and `encode`, so both sides must agree on key names and shapes. Geometry
 * runs in two steps: `areaRect` places a frame in screen points, then `regionOf` scales that
 * rectangle to the file's even pixel size for both `region` overloads. `ratio` feeds the placement
 * as well as the matching in `preset`. The size estimate takes its bit rate from `videoBitrate`
 * unless the take is transparent.
 */
#include "app/model/record_settings.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <limits>
#include <system_error>

#include "app/model/stored_data.h"
#include "core/base/format.h"
#include "core/base/json.h"
#include "core/base/numeric.h"
#include "platform/paths/paths.h"

namespace orvane {

namespace {

// Shared by `load` and `save`; with a different key, settings already stored would no longer be
// found and the defaults would load.
constexpr std::string_view kRecordSettingsKey = "recordSettings";

Json encodeRect(const Rect& r) {
    return Json::array({Json::array({r.origin.x, r.origin.y}), Json::array({r.size.width, r.size.height})});
}

// Reads what `encodeRect` writes. The outer array and both inner lists need exactly two entries,
// otherwise there is no rectangle. Values are not range-checked here; `areaRect` brings the result
// inside the screen.
std::optional<Rect> decodeRect(const Json& j) {
    auto pair = [](const Json& v) -> std::optional<std::pair<double, double>> {
        auto list = jsonArrayOf(v, jsonDouble);
        if (!list || list->size() != 2) return std::nullopt;
        return std::pair((*list)[0], (*list)[1]);
    };
    if (!j.is_array() || j.size() != 2) return std::nullopt;
    auto origin = pair(j[0]);
    auto size = pair(j[1]);
    if (!origin || !size) return std::nullopt;
    return Rect(origin->first, origin->second, size->first, size->second);
}

// All or nothing: one malformed rectangle rejects the whole map, and `decode` then keeps its empty
// default.
std::optional<std::map<std::string, Rect>> decodeScreenAreas(const Json& j) {
    if (!j.is_object()) return std::nullopt;
    std::map<std::string, Rect> out;
    for (const auto& [id, value] : j.items()) {
        auto r = decodeRect(value);
        if (!r) return std::nullopt;
        out.emplace(id, *r);
    }
    return out;
}

// Twice the whole part of half: the even number at or below `v`.
double evenFloor(double v) { return 2 * std::floor(v / 2); }

}  // namespace

bool windowsOnly(RecordSettings::Stage s) {
    return s == RecordSettings::Stage::backdrop || s == RecordSettings::Stage::alpha;
}

bool dockChoice(RecordSettings::Stage s) {
    return s == RecordSettings::Stage::desktop || s == RecordSettings::Stage::tidy;
}

// `era` changes only the `tidy` text. With no default label, a compiler can warn when a new stage
// lacks a case; the empty string at the end is reached only by a value outside the enum. The other
// text functions follow the same pattern.
std::string title(RecordSettings::Stage s, bool era) {
    switch (s) {
        case RecordSettings::Stage::desktop:
            return "Как на экране";
        case RecordSettings::Stage::tidy:
            return era ? "Без значков" : "Без файлов";
        case RecordSettings::Stage::backdrop:
            return "Свой фон";
        case RecordSettings::Stage::alpha:
            return "Прозрачно";
    }
    return {};
}

std::string hint(RecordSettings::Stage s) {
    switch (s) {
        case RecordSettings::Stage::desktop:
            return "Всё как есть: обои, файлы на столе, панель задач, другие окна";
        case RecordSettings::Stage::tidy:
            return "Окна, панель задач и меню на месте, но без файлов и папок на столе";
        case RecordSettings::Stage::backdrop:
            return "Обои, цвет или картинка поверх всего остального — без чужих окон";
        case RecordSettings::Stage::alpha:
            return "Только окна, фон прозрачный (ProRes 4444) — слой для DaVinci Resolve, Kdenlive, Blender. "
                   "Видеоплееры показывают его чёрным; для монтажа на телефоне — «Свой фон» хромакеем";
    }
    return {};
}

bool includesSystem(RecordSettings::Sound s) {
    return s == RecordSettings::Sound::system || s == RecordSettings::Sound::both;
}

bool includesMicrophone(RecordSettings::Sound s) {
    return s == RecordSettings::Sound::microphone || s == RecordSettings::Sound::both;
}

std::string title(RecordSettings::Sound s) {
    switch (s) {
        case RecordSettings::Sound::none:
            return "Без звука";
        case RecordSettings::Sound::system:
            return "Звук компьютера";
        case RecordSettings::Sound::microphone:
            return "Микрофон";
        case RecordSettings::Sound::both:
            return "Звук компьютера и микрофон";
    }
    return {};
}

// `full` and `free` leave the switch and give no value, which `preset` relies on to skip them.
std::optional<double> ratio(RecordSettings::Frame f) {
    switch (f) {
        case RecordSettings::Frame::vertical:
            return 9.0 / 16.0;
        case RecordSettings::Frame::square:
            return 1.0;
        case RecordSettings::Frame::portrait:
            return 4.0 / 5.0;
        case RecordSettings::Frame::wide:
            return 16.0 / 9.0;
        case RecordSettings::Frame::full:
        case RecordSettings::Frame::free:
            break;
    }
    return std::nullopt;
}

// The digits 1 to 5 in these texts match the places in `kRecordAreaFrames`, so the two orders
// belong together.
std::string help(RecordSettings::Frame f) {
    switch (f) {
        case RecordSettings::Frame::full:
            return "Весь экран (F)";
        case RecordSettings::Frame::vertical:
            return "Вертикально — Reels, TikTok, Shorts (1)";
        case RecordSettings::Frame::square:
            return "Квадрат — пост в ленту (2)";
        case RecordSettings::Frame::portrait:
            return "Чуть выше квадрата — лента Instagram (3)";
        case RecordSettings::Frame::wide:
            return "Горизонтально — YouTube, презентация (4)";
        case RecordSettings::Frame::free:
            return "Любая форма: тяни стороны и углы (5)";
    }
    return {};
}

std::string title(RecordSettings::Quality q) {
    switch (q) {
        case RecordSettings::Quality::social:
            return "Соцсети";
        case RecordSettings::Quality::uhd:
            return "4K";
        case RecordSettings::Quality::native:
            return "Как на экране";
    }
    return {};
}

std::string hint(RecordSettings::Quality q) {
    switch (q) {
        case RecordSettings::Quality::social:
            return "Лёгкий H.264 для Reels, TikTok, Shorts";
        case RecordSettings::Quality::uhd:
            return "Для YouTube и монтажа, HEVC";
        case RecordSettings::Quality::native:
            return "Пиксель в пиксель, HEVC";
    }
    return {};
}

void RecordSettings::setFrame(Frame f) {
    frame = f;
    if (f != Frame::full) areaFrame = f;
}

std::optional<RecordSettings> RecordSettings::decode(const Json& j) {
    if (!j.is_object()) return std::nullopt;
    auto field = [&](const char* key) -> const Json* {
        auto it = j.find(key);
        return it == j.end() ? nullptr : &*it;
    };
    auto string = [&](const char* key) -> std::optional<std::string> {
        const Json* v = field(key);
        return v ? jsonString(*v) : std::nullopt;
    };
    // The fallback covers both a missing key and a value of the wrong type; `integer` below works
    // the same way.
    auto boolean = [&](const char* key, bool fallback) {
        const Json* v = field(key);
        return v ? jsonBool(*v).value_or(fallback) : fallback;
    };
    auto integer = [&](const char* key, std::int64_t fallback) {
        const Json* v = field(key);
        return v ? jsonInt64(*v).value_or(fallback) : fallback;
    };
    // An unknown name counts as absent, so the caller's own fallback applies.
    auto frameAt = [&](const char* key) -> std::optional<Frame> {
        auto s = string(key);
        return s ? parseChoice<RecordSettings::Frame>(*s) : std::nullopt;
    };

    // Starts from the member initialisers; `sound` and `quality` are assigned only when a known
    // name is stored. The fallbacks written out below repeat the struct's defaults, so a changed
    // default must be changed in both places.
    RecordSettings out;
    // The raw name is kept because it also steers `background` and `backdrop` further down. A
    // stored "wallpaper" gives stage `backdrop` and, unless a valid background is stored, the
    // wallpaper background; "green" gives stage `backdrop` with its own colour.
    const std::string stageName = string("stage").value_or("desktop");
    if (auto s = parseChoice<RecordSettings::Stage>(stageName)) {
        out.stage = *s;
    } else {
        // Names of older builds.
        const bool backdrop = stageName == "clean" || stageName == "green" || stageName == "wallpaper";
        out.stage = backdrop ? Stage::backdrop : Stage::desktop;
    }

    if (auto s = string("background"); s && parseChoice<RecordSettings::Background>(*s))
        out.background = *parseChoice<RecordSettings::Background>(*s);
    else
        out.background = stageName == "wallpaper" ? Background::wallpaper : Background::color;

    out.imagePath = string("imagePath");
    out.showsDock = boolean("showsDock", true);
    out.asksScreen = boolean("asksScreen", true);
    if (auto s = string("sound"); s && parseChoice<RecordSettings::Sound>(*s))
        out.sound = *parseChoice<RecordSettings::Sound>(*s);
    out.microphoneID = string("microphoneID");
    out.microphoneName = string("microphoneName");
    out.frame = frameAt("frame").value_or(Frame::full);

    // Data without a usable "areaFrame" derives it from the frame: `square` gives `square`, while
    // `full` gives `vertical`, because `areaFrame` must not hold `full`.
    out.areaFrame = (out.frame == Frame::full || out.frame == Frame::vertical) ? Frame::vertical : out.frame;
    // A stored `full` is ignored for the same reason, leaving the derived value in place.
    if (auto f = frameAt("areaFrame"); f && *f != Frame::full) out.areaFrame = *f;

    // A malformed rectangle leaves `area` empty, and frames are then placed by the default
    // centring.
    if (const Json* v = field("area")) out.area = decodeRect(*v);
    if (const Json* v = field("screenAreas"))
        out.screenAreas = decodeScreenAreas(*v).value_or(out.screenAreas);
    out.fps = integer("fps", 30);
    if (auto s = string("quality"); s && parseChoice<RecordSettings::Quality>(*s))
        out.quality = *parseChoice<RecordSettings::Quality>(*s);

    // The old green-screen stage meant this colour, whatever was stored beside it.
    out.backdrop = stageName == "green" ? std::string("00B140") : string("backdrop").value_or("F2E8D8");

    out.countdown = integer("countdown", 3);
    out.folderPath = string("folderPath");
    return out;
}

// Enum values are written as their `Choice` names, which `decode` parses back; renaming one makes
// stored data fall back to a default.
Json RecordSettings::encode() const {
    Json j = Json::object();
    j["stage"] = toString(stage);
    j["sound"] = toString(sound);
    if (microphoneID) j["microphoneID"] = *microphoneID;
    if (microphoneName) j["microphoneName"] = *microphoneName;
    j["frame"] = toString(frame);
    j["areaFrame"] = toString(areaFrame);
    // Written even when empty, unlike the optional fields.
    Json areas = Json::object();
    for (const auto& [id, r] : screenAreas) areas[id] = encodeRect(r);
    j["screenAreas"] = std::move(areas);
    if (area) j["area"] = encodeRect(*area);
    j["fps"] = fps;
    j["quality"] = toString(quality);
    j["background"] = toString(background);
    j["backdrop"] = backdrop;
    if (imagePath) j["imagePath"] = *imagePath;
    j["showsDock"] = showsDock;
    j["asksScreen"] = asksScreen;
    j["countdown"] = countdown;
    if (folderPath) j["folderPath"] = *folderPath;
    return j;
}

RecordSettings RecordSettings::load(const UserDefaults& defaults) {
    auto j = loadJsonData(defaults, kRecordSettingsKey);
    if (!j) return {};
    return decode(*j).value_or(RecordSettings());
}

RecordSettings RecordSettings::load() { return load(*UserDefaults::standard()); }

void RecordSettings::save(UserDefaults& defaults) const {
    // The flag is static, so turning it off silences `save` for every value in the process, while
    // `load` still reads.
    if (!persists) return;
    saveJsonData(defaults, kRecordSettingsKey, encode());
}

void RecordSettings::save() const { save(*UserDefaults::standard()); }

// Built on the first call and kept for the rest of the program, so the returned reference stays
// valid. The first entry equals the default `backdrop`, and 00B140 is the colour `decode` gives
// the old "green" stage.
const std::vector<std::pair<std::string, std::string>>& RecordSettings::colors() {
    static const std::vector<std::pair<std::string, std::string>> list = {
        {"F2E8D8", "Тёплый свет"},      {"F7F7F5", "Белый"},          {"0B0B0D", "Чёрный"},
        {"00B140", "Хромакей зелёный"}, {"0047BB", "Хромакей синий"},
    };
    return list;
}

// Only composes the path and creates nothing. Without a videos folder, "Orvane" goes directly
// under the home folder.
std::filesystem::path RecordSettings::folder() {
    const Paths& paths = Paths::shared();
    const std::filesystem::path movies = paths.movies.empty() ? paths.home : paths.movies;
    return movies / "Orvane";
}

// Checked afresh on each call, so a folder on a detached drive falls back to the default while
// `folderPath` keeps the choice for later. The default itself is returned unchecked.
std::filesystem::path RecordSettings::folderURL() const {
    if (folderPath && !folderPath->empty()) {
        // With an error code, a failing lookup yields false instead of throwing.
        std::error_code ec;
        const std::filesystem::path p(*folderPath);
        if (std::filesystem::is_directory(p, ec) && ::access(p.c_str(), W_OK) == 0) return p;
    }
    return folder();
}

// Iterating an absolute path yields the root "/" first, and a trailing slash yields an empty last
// part; both are skipped. "/data/Videos/Orvane/" gives "Videos › Orvane", "/data" gives "data",
// and the bare root gives "/".
std::string RecordSettings::folderTitle() const {
    std::vector<std::string> parts;
    for (const auto& part : folderURL().lexically_normal())
        if (!part.empty() && part != "/") parts.push_back(part.string());
    if (parts.empty()) return "/";
    if (parts.size() == 1) return parts.back();
    return parts[parts.size() - 2] + " › " + parts.back();
}

// Names resolve to one second of local time: two takes within the same second, or in the hour
// repeated when clocks go back, can get equal names.
std::string RecordSettings::fileName(std::chrono::system_clock::time_point at) {
    const std::time_t t = std::chrono::system_clock::to_time_t(at);
    std::tm local{};
    localtime_r(&t, &local);
    char text[64];
    std::snprintf(text, sizeof text, "Orvane %04d-%02d-%02d at %02d.%02d.%02d.mov", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

// For a fixed ratio only the height and centre of `area` matter: the width follows from the ratio.
// For example, `vertical` without an area on a 1920 by 1080 screen is 607.5 by 1080 at x 656.25,
// which rounds to x 656, width 608.
Rect RecordSettings::areaRect(Frame frame, const std::optional<Rect>& area, Size screen) {
    const double W = screen.width;
    const double H = screen.height;
    double x = 0, y = 0, width = 0, height = 0;
    // Returned before any rounding or minimum, and `area` is ignored.
    if (frame == Frame::full) return Rect(0, 0, W, H);
    if (frame == Frame::free) {
        if (area) {
            x = W * area->origin.x;
            y = H * area->origin.y;
            width = W * area->size.width;
            height = H * area->size.height;
        } else {
            x = 0.2 * W;
            y = 0.2 * H;
            width = 0.6 * W;
            height = 0.6 * H;
        }
        // The upper limit is applied last, so on a screen narrower than 120 points the screen wins
        // over the minimum.
        width = std::min(std::max(width, 120.0), W);
        height = std::min(std::max(height, 120.0), H);
    } else {
        const double r = ratio(frame).value_or(1.0);
        const double h0 = area ? H * area->size.height : H;
        // When the width for this height would exceed the screen, the height is derived from the
        // screen width instead. `wide` on a 1080 by 1920 screen would need 3413 points across, so
        // it becomes 1080 by 607.5.
        const double e = r * h0 > W ? W / r : h0;
        height = std::min(H, e);
        // The first case handles a height that was cut to the screen: the width has to follow the
        // cut height to keep the ratio.
        width = e > H ? H * r : (r * h0 > W ? W : r * h0);
        const double m = std::min(width, height);
        // Raises the short side to at least 120 points where possible, scaling both sides alike: a
        // 54-point square grows by 120 / 54 to 120. Sides of 1 or less are multiplied directly, so
        // a zero side is not used as a divisor.
        if (m <= 1) {
            width *= 120;
            height *= 120;
        } else if (const double k = 120 / m; k >= 1) {
            width *= k;
            height *= k;
        }
        // A side that reaches the screen edge breaks the ratio.
        width = std::min(width, W);
        height = std::min(height, H);
        // The centre is kept when the size changes, so enlarging to the minimum grows the frame
        // evenly on both sides.
        const double cx = area ? area->origin.x + area->size.width / 2 : 0.5;
        const double cy = area ? area->origin.y + area->size.height / 2 : 0.5;
        x = W * cx - width / 2;
        y = H * cy - height / 2;
    }
    // Position and size are rounded separately, which can push the far edge out by a point: x
    // 1312.5 and width 607.5 become 1313 and 608, ending at 1921 on a 1920 screen. The position is
    // therefore clamped after rounding, here back to 1312.
    x = std::round(x);
    y = std::round(y);
    width = std::round(width);
    height = std::round(height);
    x = std::min(std::max(x, 0.0), W - width);
    y = std::min(std::max(y, 0.0), H - height);
    return Rect(x, y, width, height);
}

namespace {

// `scale` turns points into screen pixels. The rectangle is returned unchanged; only the file size
// depends on `quality`.
RecordSettings::Region regionOf(RecordSettings::Frame frame, const std::optional<Rect>& area, Size screen,
                                double scale, RecordSettings::Quality quality) {
    using Frame = RecordSettings::Frame;
    const Rect rect = RecordSettings::areaRect(frame, area, screen);
    const double pw = rect.size.width * scale;
    const double ph = rect.size.height * scale;
    // The floor of 1 keeps the divisions below defined for an empty rectangle.
    const double p = std::max(std::min(pw, ph), 1.0);
    // Each side is multiplied before it is divided (side · target / short side): a factor
    // taken first loses the last pixel to rounding (1080 / p · p can fall below 1080).
    double width = pw;
    double height = ph;
    if (quality == RecordSettings::Quality::native) {
        // Native quality keeps the screen's pixels, but a fixed-ratio frame with a short side
        // under 1080 is enlarged. A 608 by 1080 frame at scale 1 becomes 1080 by 1918; at scale 2
        // it stays 1216 by 2160.
        const bool fixed = frame != Frame::full && frame != Frame::free;
        if (fixed && 1080 / p > 1) {
            width = pw * 1080 / p;
            height = ph * 1080 / p;
        }
    } else {
        const double target = quality == RecordSettings::Quality::uhd ? 2160 : 1080;
        if (frame == Frame::full) {
            // The whole screen aims at 1920 (or 3840) pixels across.
            const double across = target * 16 / 9;
            // Sizing by width keeps the screen's own shape: 2880 by 1800 pixels at target 1080
            // become 1920 by 1200.
            const double wide = std::max(pw, 1.0);
            width = pw * across / wide;
            height = ph * across / wide;
        } else {
            // Free areas come here too and are scaled up or down until the short side meets the
            // target: 1152 by 648 becomes 1920 by 1080, and 120 by 120 becomes 1080 by 1080.
            width = pw * target / p;
            height = ph * target / p;
        }
    }
    // Rounding to even comes last, on the final size, and goes down: 1918.4 becomes 1918.
    return {rect, Size{evenFloor(width), evenFloor(height)}};
}

}  // namespace

// With no area, fixed ratios are centred at the largest fitting size and `free` takes the middle
// 60 percent of each side.
RecordSettings::Region RecordSettings::region(Frame frame, Size screen, double scale, Quality quality) {
    return regionOf(frame, std::nullopt, screen, scale, quality);
}

RecordSettings::Region RecordSettings::region(Size screen, double scale, std::optional<Quality> q) const {
    return regionOf(frame, area, screen, scale, q.value_or(quality));
}

std::optional<RecordSettings::Frame> RecordSettings::preset(double aspect, Frame current) {
    // The logarithm makes the distance relative and symmetric: twice as wide is as far off as half
    // as wide.
    auto distance = [&](double r) { return std::abs(std::log(aspect / r)); };
    // Aspect 1.025 is about 0.025 from square, so it stays `square` if that is current, but is
    // outside the 0.02 needed to enter it.
    if (auto r = ratio(current); r && distance(*r) < 0.03) return current;
    std::optional<Frame> best;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (Frame f : kRecordAreaFrames) {
        auto r = ratio(f);
        if (!r) continue;
        // Strictly smaller: the earlier preset wins a tie, and NaN never wins.
        if (const double d = distance(*r); d < bestDistance) {
            best = f;
            bestDistance = d;
        }
    }
    if (best && bestDistance < 0.02) return best;
    return std::nullopt;
}

// The product is formed in floating point so large inputs cannot overflow, and the cast saturates
// before the clamp. For 1080 by 1920 at 30 fps without HEVC this gives 9,953,280 bits per second.
std::int64_t videoBitrate(std::int64_t pixels, std::int64_t fps, bool hevc) {
    const double p = static_cast<double>(pixels) * static_cast<double>(fps);
    if (hevc)
        return std::clamp<std::int64_t>(saturatingCast<std::int64_t>(p * 0.105), 8'000'000, 120'000'000);
    return std::clamp<std::int64_t>(saturatingCast<std::int64_t>(p * 0.16), 4'000'000, 40'000'000);
}

// A transparent take is estimated at 5 bits per pixel and frame; otherwise the HEVC rate is
// assumed once the short side exceeds 1080.
std::int64_t RecordSettings::megabytesPerMinute(Size pixels, std::int64_t fps, bool alpha) {
    const double w = std::trunc(pixels.width);
    const double h = std::trunc(pixels.height);
    const double count = w * h;
    double bitrate = 0;
    if (alpha)
        bitrate = count * static_cast<double>(fps) * 5;
    else
        bitrate = static_cast<double>(
            videoBitrate(saturatingCast<std::int64_t>(count), fps, std::min(w, h) > 1080));
    // Bits per second times 60 seconds, an eighth of a byte per bit, in decimal megabytes:
    // 9,953,280 comes to 74.6 and rounds to 75.
    return saturatingRound<std::int64_t>(bitrate * 60 * 0.125 / 1'000'000);
}

// 1920 by 1080 gives "1.78 : 1", and the swapped size "1 : 1.78". The floor of 1 on the smaller
// side prevents division by zero.
std::string RecordSettings::ratioText(Size size, std::string_view decimalSeparator) {
    const double larger = std::max(size.width, size.height);
    const double smaller = std::max(std::min(size.width, size.height), 1.0);
    std::string number = formatFixed(larger / smaller, 2);
    // Trailing zeros go only when there is a decimal point, and the loop stops at that point:
    // "10.00" shrinks to "10." and then to "10", not to "1".
    if (number.find('.') != std::string::npos) {
        while (!number.empty() && number.back() == '0') number.pop_back();
        if (!number.empty() && number.back() == '.') number.pop_back();
    }
    // The separator is replaced after trimming, because the trimming looks for a dot.
    if (auto dot = number.find('.'); dot != std::string::npos) number.replace(dot, 1, decimalSeparator);
    return size.width >= size.height ? number + " : 1" : "1 : " + number;
}

}  // namespace orvane
