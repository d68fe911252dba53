#pragma once

#include <QImage>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/stage/layer_look.h"
#include "app/model/window_skin.h"
#include "core/base/geometry.h"

namespace orvane {

// A nine-slice shadow picture (`EmulatedDesk::Shadow`).
struct LayerShadow {
    QImage image;  // premultiplied ARGB
    // How far the picture reaches beyond the window frame: top, left, bottom, right (points).
    std::array<double, 4> insets{};
    // Stretchable centre, unit rectangle with the origin at the picture's bottom-left.
    Rect center{0, 0, 1, 1};
    double scale = 1;  // pixels a point

    double top() const { return insets[0]; }
    double left() const { return insets[1]; }
    double bottom() const { return insets[2]; }
    double right() const { return insets[3]; }

    // A copy whose corner parts are only as large as a window of corner radius `radius`
    // needs (plus `extra` points); none when nothing would shrink.
    std::optional<LayerShadow> trimmed(double radius, double extra) const;
    // This shadow, then its trimmed copies for extras 24, 12, 4 and 0 (those that exist).
    std::vector<LayerShadow> cuts(double radius) const;
};

// The traffic lights and every window title, pre-rendered (`EmulatedDesk::Atlas`).
struct LayerAtlas {
    static constexpr double kCellWidth = 90;
    static constexpr double kCellHeight = 16;
    static constexpr int kTitles = 128;

    QImage lights;
    QImage titles;
    double titleBarHeight = 0;
    int columns = 8;
    int rows = 0;
    // Rounded-up widths of "motion#1" ... "motion#128" (entry i for number i + 1).
    std::vector<double> titleWidths;
    // Shortened title (a prefix and "…") → its cell and rounded-up width.
    std::map<std::string, std::pair<int, double>> cut;

    // The left `width` points of cell `c`, a unit rectangle with the origin at the bottom-left.
    Rect cell(int c, double width) const;
    // The cell and width of title number `n`, or of its longest shortened form that fits
    // `room` points; none when not even the shortest fits.
    std::optional<std::pair<int, double>> fitting(long long n, double room) const;
    // The 19 shortened titles in the order first met.
    static std::vector<std::string> shortenedTitles();
};

// Everything drawn for one backing scale (`EmulatedDesk::Assets`).
struct LayerAssets {
    double scale = 1;
    LayerShadow roundShadow;
    LayerShadow squareShadow;
    std::vector<LayerShadow> roundShadows;
    std::vector<LayerShadow> squareShadows;
    LayerAtlas atlas;
    QImage separator;
    std::array<double, 3> gray{35.2, 35.0, 35.6};
    double tint = 0.095;
    double rimAlpha = 0.18;
    LayerShape shape;
    std::shared_ptr<const SkinArt> art;
    bool calibrated = false;

    // The first shadow of the list whose fixed corner parts fit a window of `size`; the last
    // one when none fits.
    const LayerShadow& shadow(bool round, Size size) const;

    // What the assets are made from, besides the look.
    struct Inputs {
        double scale = 1;
        std::optional<LayerLook::Loaded> look;
        bool glass = false;
        bool dark = true;
        double titleBarHeight = 28;
        std::shared_ptr<const SkinArt> art;
    };
    // The look (or the built-in one) made into pictures, the environment overrides applied;
    // logs when the built-in look is used.
    static LayerAssets build(const Inputs& inputs);

    // The renderers.
    static LayerShadow makeShadow(double scale, double radius);
    static LayerAtlas makeAtlas(double scale, double lightsAlpha, double titleAlpha, const LayerShape& shape,
                                double ink, double titleBarHeight);
    static QImage makeSeparator(double scale, const LayerShape& shape);
};

// The soft mask piece of the picture sheet for a scale (alpha-only, 2b + 1 pixels square with
// b = 14 × scale rounded) and its one-pixel centre; cached for the process. None when the
// picture cannot be made.
struct SheetPiece {
    QImage image;
    Rect center;
};
std::optional<SheetPiece> sheetPiece(double scale);

}  // namespace orvane
