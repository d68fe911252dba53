#pragma once

#include <QImage>
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/geometry.h"
#include "core/base/json_fwd.h"
#include "core/base/result.h"

namespace orvane {

// The geometry and type of a system window look (`EmulatedDesk::Shape`). Points; alphas
// 0 to 1.
struct LayerShape {
    double cornerRadius = 0;
    // Traffic-light centres: x from the window's left edge, y down from its top edge.
    std::vector<Point> lights;
    double lightDiameter = 0;
    double lightsWidth = 0;
    double titleMinX = 0;
    double titleFontSize = 13;
    // "regular", "medium", "semibold"; anything else is bold.
    std::string titleFontWeight = "bold";
    double titleShift = 0;
    double titleLift = 0;
    double topRimAlpha = 0;
    // Alphas of the separator rows, top first, at scale 1 and at scale 2 and more.
    std::vector<double> separator1x;
    std::vector<double> separator2x;
    std::optional<bool> titleLeading;
    std::optional<double> titleRightInset;
    std::optional<bool> separatorInside;

    bool operator==(const LayerShape&) const = default;

    static LayerShape macOS26Glass();
    static LayerShape macOS26GlassLight();
    static LayerShape macOS26();
    // The built-in shape for a glass state and a theme darkness.
    static LayerShape builtIn(bool glass, bool dark);

    Json encode() const;
    // Lights need two numbers each; a shorter entry makes the shape unusable.
    static Result<LayerShape, JsonError> decode(const Json& json, std::string path = "$");
};

struct LoadedLook;

// The window system layer windows are drawn on. Its windows are what a look is measured
// from, so looks are keyed by it and the backing scale.
inline constexpr std::string_view kLookSystem = "x11";
// How log lines name it.
inline constexpr std::string_view kLookSystemName = "X11";

// One measured window look, the content of "look.json" (`EmulatedDesk::LayerLook`).
struct LayerLook {
    std::array<double, 3> gray{35.2, 35.0, 35.6};
    double tint = 0.095;
    double lightsAlpha = 0.153;
    double titleAlpha = 0.26;
    double rimAlpha = 0.18;
    // top, left, bottom, right in points.
    std::array<double, 4> shadowInsets{};
    // x, y, width, height, unit rectangle of "shadow.png" with the origin at its bottom-left.
    std::array<double, 4> shadowCenter{};
    std::optional<LayerShape> shape;
    std::optional<double> ink;

    bool operator==(const LayerLook&) const = default;

    Json encode() const;
    // Strict by type; arrays shorter than the drawing needs (three in `gray`, four in
    // `shadowInsets` and `shadowCenter`, two in every light) fail, so a bad file counts as no
    // look instead of being read past its end.
    static Result<LayerLook, JsonError> decode(const Json& json);

    // What a look is chosen by: the folders, the window system and the variant.
    struct Sources {
        std::filesystem::path bundled;  // the shipped "LayerLooks" folder; empty when none
        std::filesystem::path caches;   // the user's cache folder
        std::string system{kLookSystem};
        bool glass = false;
        bool dark = true;
        bool cacheOnly = false;  // ORVANE_LAYERS_LOOK is exactly "cache"

        // This process: the application's resources, `Paths`, the system version, the theme.
        static Sources current();
    };

    using Loaded = struct LoadedLook;

    // "-glass" when glass, then "-light" when not dark.
    static std::string variantSuffix(bool glass, bool dark);
    // The folder name of a look: the window system, the variant, "@", the whole scale and "x",
    // as "x11-light@2x". Shipped looks are folders of that name in the "LayerLooks" folder.
    static std::string folderName(double scale, const Sources& sources);
    // The look derived on this machine: the folder name under orvane/layers-look of the caches.
    static std::filesystem::path cacheFolder(double scale, const Sources& sources);
    static std::filesystem::path cacheFolder(double scale);
    // The look for a backing scale, or none; every failure is silent. Only the derived look
    // when `cacheOnly`; else the shipped one for the scale, then for the other scale (1 for 2
    // and more, else 2).
    static std::optional<Loaded> load(double scale, const Sources& sources);
    static std::optional<Loaded> load(double scale);
    // A folder's "look.json" and the first picture of its "shadow.png"; none unless both read.
    static std::optional<Loaded> read(const std::filesystem::path& folder, double scale);
};

// A look read from its folder with its shadow picture.
struct LoadedLook {
    LayerLook look;
    QImage shadow;
    double scale = 1;  // the scale the look was made for
};

// The process-wide switches and developer overrides of the layer look
// (`EmulatedDesk::Look`).
struct LookSwitches {
    // Top rim and separator lines: off only when ORVANE_LAYERS_LINES is exactly "0".
    static bool lines();
    // Wallpaper tint of title bars: off only when ORVANE_LAYERS_TINT is exactly "0".
    static bool tinted();
    // A variable's value (null when absent) as a finite number; anything else gives none.
    static std::optional<double> number(const char* value);
    // The rule of `lines` and `tinted` for a variable's value (null when absent).
    static bool switchOn(const char* value);
};

// Whether the platform's system-glass window look is on. There is none here.
bool systemGlassIsOn();

}  // namespace orvane
