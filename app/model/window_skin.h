#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/choice.h"
#include "core/base/geometry.h"
#include "core/base/numeric.h"

namespace orvane {

// The bitmap fonts of the pixel era; their glyph tables live with the desktop drawings.
enum class PixelFontName { classic, desktop };

// How the emulated windows of one desktop era look: frame, title bar, caption buttons, title
// font and shadow, in points and sRGB colours. Constant values; the desktop rasterises them
// into `SkinArt` and the stage lays that art out with these numbers.
struct WindowSkin {
    enum class Name { mac, ninetyEight, twoThousandOne, glass };
    enum class Style { classic, luna, glass };

    // One ring of edge lines: light on the top and left, dark on the bottom and right.
    struct Bevel {
        QColor light;
        QColor dark;
        bool operator==(const Bevel&) const = default;
    };

    // Minimise, maximise and close, left to right.
    struct Buttons {
        Size size;
        double gap = 0;
        // x: the strip's right edge left of the right border; y: its top below the top border.
        Point inset;
        std::vector<Bevel> bevels;
        std::vector<QColor> fill;
        std::vector<QColor> closeFill;
        std::optional<QColor> outline;
        double radius = 0;
        QColor glyph;
        std::optional<std::vector<double>> widths;
        bool joined = false;

        // Each button's width, left to right.
        std::vector<double> buttonWidths() const {
            return widths ? *widths : std::vector<double>(3, size.width);
        }
        bool operator==(const Buttons&) const = default;
    };

    struct Title {
        struct Pixel {
            PixelFontName font = PixelFontName::classic;
            bool bold = false;
            bool operator==(const Pixel&) const = default;
        };
        struct Selawik {
            double size = 12;
            QFont::Weight weight = QFont::Normal;
            bool operator==(const Selawik&) const = default;
        };
        struct Trebuchet {
            double size = 13;
            bool operator==(const Trebuchet&) const = default;
        };
        using Font = std::variant<Pixel, Selawik, Trebuchet>;

        Font font = Pixel{};
        QColor color;
        std::optional<QColor> shadow;
        // 0: a hard shadow one point right and one down.
        double shadowBlur = 0;
        // Left edge of the title from the window's left edge.
        double x = 6;
        bool operator==(const Title&) const = default;
    };

    Name name = Name::mac;
    Style style = Style::classic;
    // Drawn at scale 1 and magnified with nearest-neighbour filtering.
    bool pixelated = false;
    double border = 4;
    double titleBarHeight = 18;
    // Frame between the title bar and the picture.
    double barGap = 0;
    // Of the two upper corners; the lower ones are square.
    double cornerRadius = 0;
    std::vector<Bevel> bevels;  // outer ring first
    QColor face;
    std::vector<QColor> barColors;
    std::optional<std::vector<double>> barStops;
    std::optional<QColor> highlight;
    Buttons buttons;
    Title title;
    // The art brings its own drop shadow; without it the stage's standard one is used.
    bool shadow = true;
    std::optional<QColor> pictureLine;

    // The picture's insets: top, left, bottom, right.
    std::array<double, 4> pictureInsets() const {
        return {border + titleBarHeight + barGap, border, border, border};
    }

    bool operator==(const WindowSkin&) const = default;

    static const WindowSkin& ninetyEight();
    static const WindowSkin& twoThousandOne();
    static const WindowSkin& glass();
    // "98", "2001" and "glass2007" name a skin; "mac" (today's desk) and other words none.
    static std::optional<WindowSkin> named(std::string_view word);
};

template <>
struct Choice<WindowSkin::Name> {
    using N = WindowSkin::Name;
    static constexpr std::array<ChoiceCase<N>, 4> cases{
        {{N::mac, "mac"}, {N::ninetyEight, "98"}, {N::twoThousandOne, "2001"}, {N::glass, "glass2007"}}};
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

    // Rasterises a skin for a backing scale; installed by the desktop at launch. Without one,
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
