#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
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

// How the next take is made: what the file shows behind the stage windows, which sound goes
// in, which part of the screen is recorded, how large and smooth the file is, the backdrop,
// the countdown and the folder. Stored whole under "recordSettings". Numbers are never
// clamped here; the controls keep them in range and stored values are taken as they are.
struct RecordSettings {
    enum class Stage { desktop, tidy, backdrop, alpha };
    enum class Sound { none, system, microphone, both };
    enum class Frame { full, vertical, square, portrait, wide, free };
    enum class Quality { social, uhd, native };
    enum class Background { wallpaper, color, image };

    Stage stage = Stage::desktop;
    Sound sound = Sound::system;
    // Absent: the system's default input.
    std::optional<std::string> microphoneID;
    std::optional<std::string> microphoneName;
    // Set through `setFrame`, which keeps `areaFrame` in step.
    Frame frame = Frame::full;
    // The last preset other than `full`; never holds `full`.
    Frame areaFrame = Frame::vertical;
    // The free area remembered per screen id, in unit coordinates of that screen.
    std::map<std::string, Rect> screenAreas;
    // The current free area in unit coordinates of the screen, origin top-left, y down.
    std::optional<Rect> area;
    std::int64_t fps = 30;
    Quality quality = Quality::social;
    Background background = Background::color;
    // RRGGBB, no leading sign.
    std::string backdrop = "F2E8D8";
    std::optional<std::string> imagePath;
    bool showsDock = true;
    bool asksScreen = true;
    // Seconds; 0 or less starts at once.
    std::int64_t countdown = 3;
    std::optional<std::string> folderPath;

    bool operator==(const RecordSettings&) const = default;

    // Sets the frame; a preset other than `full` is also remembered in `areaFrame`.
    void setFrame(Frame f);

    // Runs that start a timed take or open the setup at launch turn this off; then `save`
    // writes nothing.
    static inline bool persists = true;

    // Every field falls back on its own: a missing or ill-typed key takes its default, older
    // stage names are mapped, and only a top level that is not an object gives no value.
    static std::optional<RecordSettings> decode(const Json& j);
    // Optional fields are left out when absent; rectangles are [[x, y], [width, height]].
    Json encode() const;

    // The defaults when nothing is stored or the data is no JSON object.
    static RecordSettings load(const UserDefaults& defaults);
    static RecordSettings load();
    // An encoding failure writes nothing.
    void save(UserDefaults& defaults) const;
    void save() const;

    // The backdrop colour presets: hex and title.
    static const std::vector<std::pair<std::string, std::string>>& colors();

    // The default recordings folder: the videos folder plus "Orvane".
    static std::filesystem::path folder();
    // `folderPath` when it is an existing, writable directory; otherwise `folder()`.
    std::filesystem::path folderURL() const;
    // The last two components of `folderURL()` joined with " › ".
    std::string folderTitle() const;
    // "Orvane 2024-05-01 at 14.03.07.mov", in the local time zone.
    static std::string fileName(std::chrono::system_clock::time_point at);

    // The recorded rectangle of a frame preset or free area inside a screen of `screen`
    // points (origin top-left, y down), in whole points and inside the screen.
    static Rect areaRect(Frame frame, const std::optional<Rect>& area, Size screen);

    struct Region {
        Rect rect;    // points of the screen
        Size pixels;  // the file's size, both sides even
        bool operator==(const Region&) const = default;
    };
    // A preset placed with the default centring, and the file's pixel size at `scale`.
    static Region region(Frame frame, Size screen, double scale, Quality quality);
    // The same for this value's `frame` and `area`; no quality means the value's own.
    Region region(Size screen, double scale, std::optional<Quality> quality = std::nullopt) const;

    // The fixed-ratio preset matching an aspect ratio while a free area is dragged; `current`
    // holds within a wider band so the match does not flicker.
    static std::optional<Frame> preset(double aspect, Frame current);

    // Estimated file growth per minute, in megabytes.
    static std::int64_t megabytesPerMinute(Size pixels, std::int64_t fps, bool alpha);

    // "1,78 : 1" or "1 : 1,78": the larger side over the smaller, 0 to 2 fraction digits,
    // with the caller's decimal separator (the user's locale).
    static std::string ratioText(Size size, std::string_view decimalSeparator = ".");
};

// The average video bit rate of a take that is not transparent, bits per second: the
// recorder encodes with it and the size estimate uses it.
std::int64_t videoBitrate(std::int64_t pixels, std::int64_t fps, bool hevc);

template <>
struct Choice<RecordSettings::Stage> {
    using S = RecordSettings::Stage;
    static constexpr std::array<ChoiceCase<S>, 4> cases{
        {{S::desktop, "desktop"}, {S::tidy, "tidy"}, {S::backdrop, "backdrop"}, {S::alpha, "alpha"}}};
};
template <>
struct Choice<RecordSettings::Sound> {
    using S = RecordSettings::Sound;
    static constexpr std::array<ChoiceCase<S>, 4> cases{
        {{S::none, "none"}, {S::system, "system"}, {S::microphone, "microphone"}, {S::both, "both"}}};
};
template <>
struct Choice<RecordSettings::Frame> {
    using F = RecordSettings::Frame;
    static constexpr std::array<ChoiceCase<F>, 6> cases{{{F::full, "full"},
                                                        {F::vertical, "vertical"},
                                                        {F::square, "square"},
                                                        {F::portrait, "portrait"},
                                                        {F::wide, "wide"},
                                                        {F::free, "free"}}};
};
template <>
struct Choice<RecordSettings::Quality> {
    using Q = RecordSettings::Quality;
    static constexpr std::array<ChoiceCase<Q>, 3> cases{{{Q::social, "social"}, {Q::uhd, "uhd"}, {Q::native, "native"}}};
};
template <>
struct Choice<RecordSettings::Background> {
    using B = RecordSettings::Background;
    static constexpr std::array<ChoiceCase<B>, 3> cases{
        {{B::wallpaper, "wallpaper"}, {B::color, "color"}, {B::image, "image"}}};
};

// The presets offered for an area.
inline constexpr std::array<RecordSettings::Frame, 5> kRecordAreaFrames = {
    RecordSettings::Frame::vertical, RecordSettings::Frame::square, RecordSettings::Frame::portrait,
    RecordSettings::Frame::wide, RecordSettings::Frame::free};
// The file shows only the application's windows (on a backdrop or on transparency).
bool windowsOnly(RecordSettings::Stage s);
// The stages that offer the taskbar option.
bool dockChoice(RecordSettings::Stage s);
// `era`: a desktop style with an era skin is active.
std::string title(RecordSettings::Stage s, bool era);
std::string hint(RecordSettings::Stage s);

// The `system` and `microphone` flags of a sound choice.
bool includesSystem(RecordSettings::Sound s);
bool includesMicrophone(RecordSettings::Sound s);
std::string title(RecordSettings::Sound s);

// Width over height of a fixed-ratio preset; none for `full` and `free`.
std::optional<double> ratio(RecordSettings::Frame f);
std::string help(RecordSettings::Frame f);

std::string title(RecordSettings::Quality q);
std::string hint(RecordSettings::Quality q);

}  // namespace orvane
