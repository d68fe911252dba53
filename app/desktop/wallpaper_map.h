#pragma once

#include <QColor>
#include <QImage>
#include <array>
#include <optional>
#include <vector>

#include "app/desktop/wallpaper.h"
#include "core/base/geometry.h"

namespace orvane {

// The mean colour of a screen's wallpaper under any rectangle, for tinting title bars: the
// wallpaper as laid out on the screen, rendered at one eighth of the screen's points, kept as
// a summed-area table so that a mean costs four reads per channel. Immutable; any thread.
struct WallpaperMap {
    int width = 1;   // columns, at least 1
    int height = 1;  // rows, at least 1; row 0 is the screen's top edge
    Rect screen;     // model points
    // (width + 1) × (height + 1) entries of red, green, blue; entry (r, c) sums the pixels of
    // rows below r and columns below c. Row 0 and column 0 are zero.
    std::vector<double> sums;

    // The map of the screen's desktop picture as it is laid out there; none without one.
    static std::optional<WallpaperMap> of(const ScreenInfo& screen,
                                          const Wallpaper::Sources& sources = Wallpaper::Sources::system());

    // The map of a picture laid out on a screen frame with a gravity over a fill colour.
    static std::optional<WallpaperMap> fromPicture(const QImage& picture, const Rect& screen,
                                                   Wallpaper::Gravity gravity, const QColor& fill);

    // The mean red, green and blue (0 to 255) under a rectangle in model points; black for a
    // rectangle that covers no whole cell of the map after rounding.
    std::array<double, 3> average(const Rect& rect) const;

    double sum(int row, int column, int channel) const {
        return sums[(static_cast<std::size_t>(row) * (width + 1) + column) * 3 + channel];
    }
};

}  // namespace orvane
