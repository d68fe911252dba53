#pragma once

#include <QFont>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "app/desktop/artwork/skin_scene.h"
#include "app/desktop/desktop_icons.h"
#include "app/model/window_skin.h"

class QPainter;

namespace orvane {

// The desktop icons of an era scene: columns of icons with captions hanging from the top of
// the region along its left edge and, when they do not fit, along its right edge. Each side
// is drawn once into one bitmap. A plain value, built and drawn on the caller's thread.
struct DesktopIconGrid {
    // One side's picture and its place in the region: points, origin at the region's
    // bottom-left corner, y up.
    struct Zone {
        QImage image;
        QRectF rect;
    };

    // One icon: an era program or one of the user's own icons.
    using Item = std::variant<SkinScene::Program, DesktopIcons::Icon>;

    // The look of an era's cells.
    struct Era {
        QSizeF cell;
        double iconSide = 32;
        double inset = 2;
        // Vector captions have a size in points; pixel-font captions have none.
        std::optional<double> labelSize;
        SkinScene::Pen::Era pen = SkinScene::Pen::Era::pixel98;
        bool pixel() const { return !labelSize; }
    };
    static Era era(WindowSkin::Name skin);

    WindowSkin::Name skin = WindowSkin::Name::ninetyEight;
    QSizeF frame;           // the scene region, points
    double barHeight = 0;   // the era taskbar at the bottom, kept free
    double scale = 1;       // pixels per point
    int builtInCount = 0;   // the most built-in programs the scene wants
    bool labelBox = false;  // pixel-era captions stand on a filled box
    double top = 0;         // kept free at the top of the region

    // None, the left side, or the left then the right side.
    std::vector<Zone> build() const;
    // `build` in two steps, so that the user's icons are read away from the main thread: the
    // icons as `DesktopIcons::forScene(iconSide())` gives them (any thread), then the drawing.
    int iconSide() const;
    std::vector<Zone> build(const std::optional<std::vector<DesktopIcons::Icon>>& own,
                            long long readMilliseconds) const;

    // How many cells a column holds, and how many columns a side has.
    int rows() const;
    int columnsPerSide() const;

    // Which items go to which side when the user has icons of their own: the left side's,
    // the right side's, the item of the right side's corner cell, and how many did not fit.
    struct Sides {
        std::vector<Item> left;
        std::vector<Item> right;
        std::optional<Item> corner;
        std::size_t dropped = 0;
    };
    Sides arrange(const std::vector<DesktopIcons::Icon>& own) const;

    // One side: the items, the rows, the side, and the item of the outermost column's bottom
    // cell; none when there is neither an item nor a corner item.
    std::optional<Zone> draw(const std::vector<Item>& items, int rows, bool fromRight,
                             const std::optional<Item>& corner) const;

    // The cells of one side in its zone (points, y up): one per item, then the corner's
    // cell when there is a corner item.
    std::vector<QRectF> cells(int count, int rows, bool fromRight, bool corner) const;
    // The icon square of a cell.
    QRectF iconBox(const QRectF& cell) const;

    // Where a picture of that pixel size goes in an icon square (points, y up) at a backing
    // scale, and whether it is drawn without smoothing (a whole-number enlargement).
    struct Fit {
        QRectF rect;
        bool sharp = false;
    };
    static Fit fit(const QSize& picture, const QRectF& square, double scale);

    // Breaks a caption into at most `lines` lines that measure at most `width`; the last
    // kept line ends in "…" when the caption is longer.
    static std::vector<QString> wrap(const QString& text, double width, int lines,
                                     const std::function<double(const QString&)>& measure);
    // The face of a vector caption: Selawik when it covers the text, else PT Sans, else the
    // system font (PT Sans still for Cyrillic).
    static QFont labelFont(const QString& text, double size);
    // Registers the caption faces with the process; main thread only, before captions are drawn
    // on another thread.
    static void registerLabelFonts();
    // Whether the font has a glyph for every UTF-16 unit of the text.
    static bool covers(const QFont& font, const QString& text);
    // The width of a pixel-font caption in points.
    static int pixelWidth(const QString& text);
};

}  // namespace orvane
