#pragma once

#include <QImage>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/geometry.h"
#include "core/base/numeric.h"

namespace orvane {

// The chrome of a desktop era that layer windows can wear, as far as they use it. The
// desktop styles own the full skin and its rasteriser; the stage only reads these fields.
struct WindowSkin {
    enum class Style { classic, luna, glass };

    std::string name;
    Style style = Style::classic;
    double border = 4;
    double titleBarHeight = 18;
    double barGap = 0;
    double cornerRadius = 0;
    bool pixelated = false;
    // The caption buttons' distance from the top-right corner inside the border.
    Point buttonInset;
    // Where the title text starts, from the window's left edge.
    double titleX = 6;
    bool shadow = true;

    bool operator==(const WindowSkin&) const = default;
};

// An era skin rasterised for one backing scale: the pictures a layer window shows in place
// of the system chrome. Pictures are premultiplied ARGB; unit rectangles have their origin
// at the picture's bottom-left.
struct SkinArt {
    struct Shadow {
        QImage image;
        double top = 0, left = 0, bottom = 0, right = 0;  // insets in points
        Rect center{0, 0, 1, 1};
        double scale = 1;
    };

    WindowSkin skin;
    double scale = 1;
    QImage frame;  // nine-slice window frame
    Rect frameCenter{0, 0, 1, 1};
    std::optional<QImage> bar;
    QImage buttons;
    Size buttonsSize;
    QImage titles;  // title atlas
    Size titleCell;
    std::vector<double> titleWidths;  // per cell, points
    int columns = 1;
    int rows = 1;
    std::optional<Shadow> shadow;

    // The unit rectangle of title number n, w points wide, in the titles picture.
    Rect titleRect(long long n, double width) const {
        const long long cols = std::max(1, columns), rws = std::max(1, rows);
        const long long k = floorMod<long long>(n - 1, cols * rws);
        const double cw = titleCell.width > 0 ? titleCell.width : 1;
        return Rect(double(k % cols) / double(cols), 1 - double(k / cols + 1) / double(rws),
                    std::min(width / cw, 1.0) / double(cols), 1.0 / double(rws));
    }

    // Rasterises a skin for a backing scale; installed by the desktop styles. Without one,
    // skins have no art and layer windows keep the system look.
    using Maker = std::function<std::shared_ptr<const SkinArt>(const WindowSkin& skin, double screenScale)>;
    static Maker& maker() {
        static Maker m;
        return m;
    }
    [[nodiscard]] static std::shared_ptr<const SkinArt> make(const WindowSkin& skin, double screenScale) {
        return maker() ? maker()(skin, screenScale) : nullptr;
    }
};

}  // namespace orvane
