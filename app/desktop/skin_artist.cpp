/*
 * Turns a WindowSkin into the pictures of a SkinArt. drawSkinArt settles the scale once, then
 * passes the same SkinArt to a frame drawer, the button drawer and one of two title drawers, which
 * fill in its images and measures; the shadow comes back as a separate value. Most drawing happens
 * in points with y pointing up, so a QRectF's top() is the lower edge and its bottom() the upper
 * one. blurPicture serves both the soft title shadows and the window shadow and works on raw
 * pixels.
 */
#include "app/desktop/skin_artist.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "app/desktop/pixel_font.h"
#include "app/desktop/skin_fonts.h"

namespace orvane {

namespace {

// 72 dots per inch, so a font's points are the picture's pixels at scale 1.
constexpr int kSkinArtDotsPerMeter = 2835;

// Truncates rather than rounds, but gives at least 1: 22.5 points at scale 1.5 are 33.75 and
// become 33, while 0 points still give one pixel.
int pixels(double points, double scale) { return std::max(1, static_cast<int>(points * scale)); }

// Sizes below 1 are raised to 1, so a QPainter can be opened on the result even when a skin has no
// extent to draw.
QImage canvas(int width, int height) {
    QImage image(std::max(1, width), std::max(1, height), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, and the drawers below leave parts of the picture
    // unpainted.
    image.fill(Qt::transparent);
    image.setDotsPerMeterX(kSkinArtDotsPerMeter);
    image.setDotsPerMeterY(kSkinArtDotsPerMeter);
    return image;
}

// Draws in points with the origin at the lower-left corner, y up.
void flipUp(QPainter& p, const QImage& image, double scale) {
    // Replaces the painter's transform instead of adding to it. At scale 2 on a picture 40 pixels
    // high, y = 0 lands on pixel row 40 and y = 20 on row 0. Text drawn under it would come out
    // mirrored, which is why drawVectorTitles does without it.
    p.setTransform(QTransform(scale, 0, 0, -scale, 0, image.height()));
}

QColor withAlphaScaled(QColor c, double factor) {
    // Multiplies the alpha the colour already has: 0.5 with a factor of 0.35 becomes 0.175.
    c.setAlphaF(static_cast<float>(c.alphaF() * factor));
    return c;
}

// A quarter circle from `from` to `to` around the corner between them.
void corner(QPainterPath& path, QPointF from, QPointF cornerPoint, QPointF to) {
    // The share of the way towards the corner at which a cubic's control points must sit for the
    // curve to follow a quarter circle closely.
    constexpr double k = 0.5522847498;
    path.cubicTo(from + (cornerPoint - from) * k, to + (cornerPoint - to) * k, to);
}

// The outline with rounded upper corners (y up) and square lower ones.
QPainterPath outline(const QRectF& r, double radius) {
    // Half the shorter side is the limit, so the two arcs cannot overlap: a radius of 30 on a 40
    // by 20 rectangle becomes 10. The rectangle must not have a negative side, because std::clamp
    // needs its upper bound at or above its lower one.
    const double rr = std::clamp(radius, 0.0, std::min(r.width(), r.height()) / 2);
    const double x0 = r.left(), x1 = r.right(), y0 = r.top(), y1 = r.bottom();  // y1 is the upper edge
    QPainterPath path;
    path.moveTo(x0, y0);
    path.lineTo(x1, y0);
    path.lineTo(x1, y1 - rr);
    if (rr > 0) corner(path, {x1, y1 - rr}, {x1, y1}, {x1 - rr, y1});
    path.lineTo(x0 + rr, y1);
    if (rr > 0) corner(path, {x0 + rr, y1}, {x0, y1}, {x0, y1 - rr});
    path.closeSubpath();
    return path;
}

// A plate with a straight upper edge and rounded lower corners (y up).
QPainterPath plate(const QRectF& r, double radius) {
    // The same limit as in outline, with the arcs placed at y0 instead of y1.
    const double rr = std::clamp(radius, 0.0, std::min(r.width(), r.height()) / 2);
    const double x0 = r.left(), x1 = r.right(), y0 = r.top(), y1 = r.bottom();
    QPainterPath path;
    path.moveTo(x0, y1);
    path.lineTo(x1, y1);
    path.lineTo(x1, y0 + rr);
    if (rr > 0) corner(path, {x1, y0 + rr}, {x1, y0}, {x1 - rr, y0});
    path.lineTo(x0 + rr, y0);
    if (rr > 0) corner(path, {x0 + rr, y0}, {x0, y0}, {x0, y0 + rr});
    path.closeSubpath();
    return path;
}

// Places the colours evenly from `from` to `to` unless a stop is given for that index. Three
// colours without stops sit at 0, 0.5 and 1; with stops {0, 0.3} the third has none and stays at
// 1. An empty colour list leaves the gradient without stops, for which Qt paints black to white.
QLinearGradient gradient(QPointF from, QPointF to, const std::vector<QColor>& colors,
                         const std::optional<std::vector<double>>& stops) {
    QLinearGradient g(from, to);
    const std::size_t n = colors.size();
    for (std::size_t i = 0; i < n; ++i) {
        // The test for n > 1 avoids dividing by zero for a single colour.
        double at = n > 1 ? double(i) / double(n - 1) : 0;
        if (stops && i < stops->size()) at = (*stops)[i];
        g.setColorAt(std::clamp(at, 0.0, 1.0), colors[i]);
    }
    if (n == 1) g.setColorAt(1, colors[0]);
    return g;
}

// Widths are in the painter's units, so they grow with its scale; a one-pixel line needs 1 /
// scale. The miter join keeps the corners of drawn rectangles square.
QPen pen(const QColor& color, double width, Qt::PenCapStyle cap = Qt::FlatCap) {
    QPen p(color);
    p.setWidthF(width);
    p.setCapStyle(cap);
    p.setJoinStyle(Qt::MiterJoin);
    return p;
}

// Fills the ring of edge lines of a rectangle: dark bottom and right, light top and left, so
// the top-right and bottom-left corners stay dark.
void bevelRing(QPainter& p, const QRectF& r, double m, const WindowSkin::Bevel& bevel) {
    // With y up, r.top() is the lower edge. For a 10 by 10 rectangle at the origin and m = 1, the
    // dark strips cover y 0 to 1 and x 9 to 10.
    p.fillRect(QRectF(r.left(), r.top(), r.width(), m), bevel.dark);
    p.fillRect(QRectF(r.right() - m, r.top(), m, r.height()), bevel.dark);
    // Stops m short of the right edge, and the left strip starts m above the lower one, so the
    // light strips do not paint over the dark ones.
    p.fillRect(QRectF(r.left(), r.bottom() - m, r.width() - m, m), bevel.light);
    p.fillRect(QRectF(r.left(), r.top() + m, m, r.height() - m), bevel.light);
}

// Draws a square nine-part picture whose single middle pixel is the part to stretch. A border of 4
// at scale 2 gives f = 8, a side of 17 and a centre starting at 8/17 with a size of 1/17.
void drawClassicFrame(const WindowSkin& skin, double scale, SkinArt& art) {
    const int f = static_cast<int>(scale * skin.border);
    const int side = 2 * f + 1;
    QImage image = canvas(side, side);
    {
        QPainter p(&image);
        // The sizes here are whole pixels already, so the flip gets scale 1 and not the skin's
        // scale.
        flipUp(p, image, 1);
        p.fillRect(QRectF(0, 0, side, side), skin.face);
        // Whole-pixel line widths keep the rings sharp: at scale 1.5 a bevel line is 1 pixel wide,
        // and the next ring starts exactly 1 pixel further in.
        const double m = std::floor(scale);
        for (std::size_t i = 0; i < skin.bevels.size(); ++i) {
            const double d = m * double(i);
            bevelRing(p, QRectF(d, d, side - 2 * d, side - 2 * d), m, skin.bevels[i]);
        }
    }
    art.frame = image;
    art.frameCenter = Rect(double(f) / side, double(f) / side, 1.0 / side, 1.0 / side);

    // The title bar is a separate strip for this style. Its colours run from left to right, so it
    // needs no flip, and only its height depends on the scale.
    QImage bar = canvas(64, pixels(skin.titleBarHeight, scale));
    {
        QPainter p(&bar);
        p.fillRect(bar.rect(), gradient({0, 0}, {64, 0}, skin.barColors, std::nullopt));
    }
    art.bar = bar;
}

// Draws frame and title band as one picture with a one-point opening. With border 4, corner radius
// 8, title bar 25 and gap 1: b = 10, w = 21, t = 30 and h = 35. The fills come first, then the
// opening is cut out, then the lines are drawn, so that no fill covers a line.
void drawChrome(const WindowSkin& skin, double scale, SkinArt& art) {
    const double border = skin.border, cr = skin.cornerRadius;
    // The fixed side parts must hold the whole rounded corner as well as the border, or stretching
    // the centre would distort the arc.
    const double b = std::max(border, cr) + 2;
    const double w = 2 * b + 1;
    const double t = border + skin.titleBarHeight + skin.barGap;
    const double h = border + t + 1;
    // One picture pixel in points, the unit of the hairlines below.
    const double px = 1 / scale;
    QImage image = canvas(static_cast<int>(scale * w), static_cast<int>(scale * h));
    {
        QPainter p(&image);
        flipUp(p, image, scale);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF all(0, 0, w, h);
        p.fillPath(outline(all, cr), skin.face);

        p.save();
        QPainterPath top;
        // The band lies at the upper end of the picture, from h - t to h. Intersecting it with the
        // outline keeps the gradient inside the rounded corners.
        top.addRect(QRectF(0, h - t, w, t));
        p.setClipPath(outline(all, cr).intersected(top));
        // Runs from the upper edge downwards, so the first bar colour is the topmost.
        p.fillRect(QRectF(0, h - t, w, t), gradient({0, h}, {0, h - t}, skin.barColors, skin.barStops));
        // Only the upper half of the band gets this sheen, at 35 percent of the highlight's own
        // alpha.
        if (skin.style == WindowSkin::Style::glass && skin.highlight)
            p.fillRect(QRectF(0, h - t / 2, w, t / 2), withAlphaScaled(*skin.highlight, 0.35));
        p.restore();

        // One point high and as wide as the space between the side borders: x 4 to 17 and y 4 to 5
        // with the numbers above.
        const QRectF opening(border, border, w - 2 * border, 1);
        // Clear makes the pixels transparent whatever the brush colour. The mode has to go back to
        // SourceOver afterwards, or the strokes below would erase too.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.fillRect(opening, Qt::black);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);

        p.setBrush(Qt::NoBrush);
        if (skin.style == WindowSkin::Style::luna) {
            // The triangle to the upper left of the diagonal. Clipping to it lets the light stroke
            // cover the left and top edges and leaves the dark stroke visible at the bottom and
            // right.
            QPainterPath above;
            above.moveTo(0, 0);
            above.lineTo(w, h);
            above.lineTo(0, h);
            above.closeSubpath();
            for (std::size_t i = 0; i < skin.bevels.size(); ++i) {
                // A one-point stroke centred half a point in covers exactly ring i: for i = 1 it
                // is centred at 1.5 and covers 1 to 2. The radius shrinks by the same amount, so
                // the rings stay parallel in the corners.
                const double d = double(i) + 0.5;
                const QPainterPath ring = outline(all.adjusted(d, d, -d, -d), std::max(cr - d, 0.0));
                p.strokePath(ring, pen(skin.bevels[i].dark, 1));
                p.save();
                p.setClipPath(above);
                p.strokePath(ring, pen(skin.bevels[i].light, 1));
                p.restore();
            }
        } else if (!skin.bevels.empty()) {
            // Half a pixel in, so the hairline fills the outermost pixel instead of being cut in
            // half by the picture's edge.
            const double d = 0.5 * px;
            p.strokePath(outline(all.adjusted(d, d, -d, -d), cr), pen(skin.bevels[0].light, px));
        }
        // Grown by half a pixel, so a hairline along it lies just outside the opening and does not
        // cover the transparent part.
        const QRectF openingLine = opening.adjusted(-0.5 * px, -0.5 * px, 0.5 * px, 0.5 * px);
        if (skin.pictureLine) {
            p.setPen(pen(*skin.pictureLine, px));
            p.drawRect(openingLine);
        }
        if (skin.highlight) {
            // The second pixel from the edge, next to the bevel hairline that fills the first.
            const double d = 1.5 * px;
            p.strokePath(outline(all.adjusted(d, d, -d, -d), std::max(cr - px, 0.0)),
                         pen(*skin.highlight, px));
            // Follows the same rectangle as the pictureLine stroke, so where a skin has both, this
            // colour ends up on top.
            p.setPen(pen(skin.bevels.empty() ? *skin.highlight : skin.bevels[0].light, px));
            p.drawRect(openingLine);
        }
    }
    art.frame = image;
    // A single pixel at the lower left of the stretchable area, given as fractions of the picture
    // with y counted from below: 10/21 and 4/35 in the example. It lies inside the opening, so
    // what gets stretched is transparent.
    art.frameCenter = Rect(b / w, border / h, 1 / (scale * w), 1 / (scale * h));
}

// Minimise, maximise and close as strokes about the button's centre.
void vectorSymbol(QPainter& p, const QRectF& r, std::size_t index, const QColor& color) {
    // Expects y up. The symbol scales with the shorter side: a 28 by 20 button gives s = 6.4, so
    // the minimise bar is 8.96 wide and starts 6.4 below the centre. An index of 2 or more draws
    // the cross.
    const double cx = r.center().x(), cy = r.center().y();
    const double s = 0.32 * std::min(r.width(), r.height());
    p.setBrush(Qt::NoBrush);
    if (index == 0) {
        p.fillRect(QRectF(cx - 0.8 * s, cy - s, 1.4 * s, 2.5), color);
    } else if (index == 1) {
        p.setPen(pen(color, 1.5, Qt::SquareCap));
        p.drawRect(QRectF(cx - 0.8 * s, cy - 0.8 * s, 1.6 * s, 1.6 * s));
        // Thickens the upper edge of the square, like the title bar of a small window.
        p.fillRect(QRectF(cx - 0.8 * s, cy + 0.6 * s, 1.6 * s, 2), color);
    } else {
        const double u = 0.75 * s;
        p.setPen(pen(color, 2, Qt::SquareCap));
        p.drawLine(QPointF(cx - u, cy - u), QPointF(cx + u, cy + u));
        p.drawLine(QPointF(cx - u, cy + u), QPointF(cx + u, cy - u));
    }
}

// The pixel symbols of the classic buttons, from the button's left and top edges.
void pixelSymbol(QPainter& p, const QRectF& r, std::size_t index, const QColor& color) {
    // The upper edge, since y points up; the offsets below count downwards from it. They are fixed
    // amounts and do not follow the button's size.
    const double L = r.left(), T = r.bottom();
    if (index == 0) {
        p.fillRect(QRectF(L + 4, T - 11, 6, 2), color);
    } else if (index == 1) {
        p.fillRect(QRectF(L + 3, T - 4, 9, 2), color);
        p.fillRect(QRectF(L + 3, T - 10, 1, 6), color);
        p.fillRect(QRectF(L + 11, T - 10, 1, 6), color);
        p.fillRect(QRectF(L + 3, T - 10, 9, 1), color);
    } else {
        // Seven rows from the top down, with two blocks in each that move towards one another:
        // they start at L + 4 and L + 10, coincide at L + 7 for k = 3, and have changed places at
        // k = 6.
        for (int k = 0; k <= 6; ++k) {
            p.fillRect(QRectF(L + 4 + k, T - 4 - k, 2, 1), color);
            p.fillRect(QRectF(L + 10 - k, T - 4 - k, 2, 1), color);
        }
    }
}

// Draws the buttons as one joined plate with no gaps between them. widths must not be empty, since
// its last entry is read as the close button; drawButtons checks this before calling.
void drawPlate(QPainter& p, const WindowSkin::Buttons& buttons, const std::vector<double>& widths, double H) {
    double W = 0;
    for (double w : widths) W += w;
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half a point so that the one-point outline stroked along this shape stays inside
    // the picture.
    const QPainterPath shape = plate(QRectF(0, 0, W, H).adjusted(0.5, 0.5, -0.5, -0.5), buttons.radius);
    p.save();
    p.setClipPath(shape);
    p.fillRect(QRectF(0, 0, W, H), gradient({0, H}, {0, 0}, buttons.fill, std::nullopt));
    const double last = W - widths.back();
    // Intersecting keeps the plate's clip in force; replacing it would let the close fill spill
    // over the rounded lower corner.
    p.setClipRect(QRectF(last, 0, widths.back(), H), Qt::IntersectClip);
    p.fillRect(QRectF(last, 0, widths.back(), H), gradient({0, H}, {0, 0}, buttons.closeFill, std::nullopt));
    p.restore();
    double x = 0;
    // A dark and a light line meet at each inner boundary. With widths 29, 29 and 45 they cover 28
    // to 29 and 29 to 30, then 57 to 58 and 58 to 59. They leave out the outermost point at the
    // top and bottom.
    for (std::size_t i = 0; i + 1 < widths.size(); ++i) {
        x += widths[i];
        p.fillRect(QRectF(x - 1, 1, 1, H - 2), buttons.outline.value_or(QColor::fromRgbF(0, 0, 0, 0.3f)));
        p.fillRect(QRectF(x, 1, 1, H - 2), QColor::fromRgbF(1, 1, 1, 0.25f));
    }
    // Stroked after the fills and dividers, so that neither covers the outline.
    if (buttons.outline) p.strokePath(shape, pen(*buttons.outline, 1));
    x = 0;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        vectorSymbol(p, QRectF(x, 0, widths[i], H), i, buttons.glyph);
        x += widths[i];
    }
}

void drawButtons(const WindowSkin& skin, double scale, SkinArt& art) {
    const WindowSkin::Buttons& buttons = skin.buttons;
    const std::vector<double> widths = buttons.buttonWidths();
    const bool classic = skin.style == WindowSkin::Style::classic;
    // Space after each of the first three buttons; the classic style joins the first two. Widths
    // of 16, 16 and 16 with a gap of 2 put classic buttons at 0, 16 and 34 with W = 50, and other
    // unjoined ones at 0, 18 and 36 with W = 52.
    const double gaps[] = {classic ? 0 : buttons.gap, buttons.gap, 0};
    double W = 0;
    for (std::size_t i = 0; i < widths.size(); ++i) W += widths[i] + (i < 3 ? gaps[i] : 0);
    const double H = buttons.size.height;
    // Kept in points, while the picture itself is in pixels.
    art.buttonsSize = {W, H};
    QImage image = canvas(pixels(W, scale), pixels(H, scale));
    // Without buttons the picture stays a transparent strip, and drawPlate is not reached with an
    // empty list.
    if (!widths.empty()) {
        QPainter p(&image);
        flipUp(p, image, scale);
        if (buttons.joined) {
            drawPlate(p, buttons, widths, H);
        } else {
            double x = 0;
            for (std::size_t i = 0; i < widths.size(); ++i) {
                const QRectF r(x, 0, widths[i], H);
                const bool last = i + 1 == widths.size();
                const std::vector<QColor>& fill = last ? buttons.closeFill : buttons.fill;
                if (!classic) {
                    p.setRenderHint(QPainter::Antialiasing, true);
                    QPainterPath rounded;
                    rounded.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), buttons.radius, buttons.radius);
                    p.save();
                    // The fill covers the full rectangle, so the clip is what rounds it. It is
                    // lifted again before the outline, which straddles the shape's edge and would
                    // lose its outer half.
                    p.setClipPath(rounded);
                    if (!fill.empty()) p.fillRect(r, gradient({0, H}, {0, 0}, fill, std::nullopt));
                    p.restore();
                    if (buttons.outline) p.strokePath(rounded, pen(*buttons.outline, 1));
                    vectorSymbol(p, r, i, buttons.glyph);
                } else {
                    // Classic buttons are flat and take just the first fill colour; their relief
                    // comes from the bevel rings, each one point further in.
                    if (!fill.empty()) p.fillRect(r, fill.front());
                    for (std::size_t j = 0; j < buttons.bevels.size(); ++j) {
                        const double d = double(j);
                        bevelRing(p, r.adjusted(d, d, -d, -d), 1, buttons.bevels[j]);
                    }
                    pixelSymbol(p, r, i, buttons.glyph);
                }
                x += widths[i] + (i < 3 ? gaps[i] : 0);
            }
        }
    }
    art.buttons = image;
}

// Counts from 1 for readers: k = 0 gives "motion#1" and k = 127 gives "motion#128". Both title
// drawers use it for measuring and for drawing, so the two steps see the same text.
QString titleText(int k) { return QStringLiteral("motion#%1").arg(k + 1); }

// Works in two passes, because the cell size depends on the widest title: the first lays out the
// glyphs of the 128 titles, the second paints them. The pixels are set directly, without
// antialiasing.
void drawPixelTitles(const WindowSkin& skin, const WindowSkin::Title::Pixel& face, double scale,
                     SkinArt& art) {
    const PixelFont& font = PixelFont::named(face.font);
    // One glyph in a title: its rows, borrowed from the font and not owned, and its left edge in
    // pixels from the start of the title.
    struct Placed {
        const PixelFont::Glyph* rows;
        bool smear;
        int pen;
    };
    std::vector<std::vector<Placed>> titles(128);
    std::vector<int> widths(128);
    int widest = 0;
    for (int k = 0; k < 128; ++k) {
        int pen = 0;
        for (char32_t c : titleText(k).toUcs4()) {
            const PixelFont::Shape shape = font.shape(c, face.bold);
            if (shape.rows) {
                titles[k].push_back({shape.rows, shape.smear, pen});
                // Advances by the glyph's width, one more pixel if it is smeared, and one of
                // spacing: a smeared glyph 5 wide advances by 7. The width is read from the first
                // row, so a glyph needs at least one.
                pen += int(shape.rows->front().size()) + (shape.smear ? 1 : 0) + 1;
            } else {
                // A character without a glyph leaves a blank 3 pixels wide, 4 in bold, plus the
                // spacing.
                pen += 3 + (face.bold ? 1 : 0) + 1;
            }
        }
        // Takes off the spacing after the last glyph: eight glyphs 5 wide give 8 * 6 - 1 = 47.
        widths[k] = pen - 1;
        widest = std::max(widest, widths[k]);
    }
    const int cw = widest + 2, ch = font.height + font.descent + 2;
    QImage atlas = canvas(cw * 8, ch * 16);
    {
        QPainter p(&atlas);
        flipUp(p, atlas, 1);
        for (int k = 0; k < 128; ++k) {
            // Titles fill the atlas row by row from the upper left. With y up, title 0 hangs from
            // ch * 16, the upper edge, and title 9 from ch * 15 in the second column.
            const int left = cw * (k % 8), top = ch * (16 - k / 8);
            for (const Placed& g : titles[k])
                for (std::size_t j = 0; j < g.rows->size(); ++j) {
                    const std::string& row = (*g.rows)[j];
                    for (std::size_t c = 0; c < row.size(); ++c)
                        if (row[c] == '1')
                            p.fillRect(
                                QRectF(left + g.pen + double(c), top - 2 - double(j), g.smear ? 2 : 1, 1),
                                skin.title.color);
                }
        }
    }
    art.titles = atlas;
    art.titleWidths.assign(widths.begin(), widths.end());
    art.titleCell = {cw / scale, ch / scale};
}

// Measures the 128 titles first to find a common cell, then paints the shadow, if there is one,
// and the text over it.
void drawVectorTitles(const WindowSkin& skin, const QFont& font, double scale, SkinArt& art) {
    const WindowSkin::Title& title = skin.title;
    // Metrics depend on the device's resolution. Measuring against a 72 dpi picture makes them
    // match the atlas, where a point is one unit.
    const QImage probe = canvas(1, 1);
    const QFontMetricsF metrics(font, &probe);
    std::vector<double> widths(128);
    double widest = 0;
    for (int k = 0; k < 128; ++k) {
        widths[k] = std::ceil(metrics.horizontalAdvance(titleText(k)));
        widest = std::max(widest, widths[k]);
    }
    // Room around the text for the blur to fade out within its own cell. A blur of 3 gives a pad
    // of 5, and with a 12 point font a cell height of 10 + 17 = 27.
    const double pad = std::ceil(title.shadowBlur) + 2;
    const double cw = 2 * pad + widest;
    const double ch = 2 * pad + std::ceil(1.4 * font.pointSizeF());
    QImage atlas = canvas(static_cast<int>(scale * cw) * 8, static_cast<int>(scale * ch) * 16);
    const double heightInPoints = atlas.height() / scale;
    // Scales without flipping, so the letters stay upright; each baseline is worked out with y up
    // and then turned over with heightInPoints.
    auto paintTitles = [&](QImage& target, const QColor& color, QPointF offset) {
        QPainter p(&target);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.scale(scale, scale);
        p.setFont(font);
        p.setPen(color);
        // The text is centred by its capitals. With ch = 27, a cap height of 9 and a descent of 3,
        // title 0 gets y = 405 + 9 - 3 = 411, which is 21 points below the top of an atlas 432
        // points high.
        for (int k = 0; k < 128; ++k) {
            const double x = pad + cw * (k % 8);
            const double y =
                std::round(ch * (15 - k / 8) + (ch - metrics.capHeight()) / 2 - metrics.descent());
            p.drawText(QPointF(x, heightInPoints - y) + offset, titleText(k));
        }
    };
    if (title.shadow) {
        // The shadow needs a picture of its own: blurring the atlas after the text was drawn would
        // blur the text as well.
        QImage shade = canvas(atlas.width(), atlas.height());
        const bool hard = title.shadowBlur <= 0;
        // Without blur the shadow is a sharp copy one point to the right and down; with blur it
        // lies directly behind the text as a glow.
        paintTitles(shade, *title.shadow, hard ? QPointF(1, 1) : QPointF(0, 0));
        if (!hard) blurPicture(shade, title.shadowBlur / 2 * scale);
        QPainter p(&atlas);
        p.drawImage(0, 0, shade);
    }
    paintTitles(atlas, title.color, {0, 0});
    art.titles = atlas;
    art.titleWidths.resize(128);
    // These widths include the padding on both sides, because the text starts pad points into its
    // cell.
    for (int k = 0; k < 128; ++k) art.titleWidths[k] = 2 * pad + widths[k];
    art.titleCell = {cw, ch};
}

// Draws a sample window 40 points square with a 24 point margin on each side, 88 in all, and
// removes the window itself, so that only the shadow and a thin dark edge remain.
SkinArt::Shadow drawShadow(const WindowSkin& skin, double scale) {
    const int side = pixels(88, scale);
    const double cr = skin.cornerRadius;
    const QRectF body(24, 24, 40, 40);
    const QPainterPath grown = outline(body.adjusted(-1, -1, 1, 1), cr + 1);
    QImage caster = canvas(side, side);
    {
        QPainter p(&caster);
        flipUp(p, caster, scale);
        p.setRenderHint(QPainter::Antialiasing);
        // Moves the caster to the right and, with y up, downwards. The flip has to be set before
        // this, since flipUp would discard the shift.
        p.translate(2, -2);
        p.fillPath(grown, QColor::fromRgbF(0, 0, 0, 0.7f));
    }
    blurPicture(caster, 10.0 / 2 * scale);
    QImage image = canvas(side, side);
    {
        QPainter p(&image);
        // Has to come before flipUp: the blurred caster is in pixels already and would be scaled
        // and turned over again.
        p.drawImage(0, 0, caster);
        flipUp(p, image, scale);
        p.setRenderHint(QPainter::Antialiasing);
        // Black over the body grown by one point. Clearing the body afterwards leaves a one-point
        // line around it and also takes away the part of the shadow that lies under the window.
        p.fillPath(grown, Qt::black);
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.fillPath(outline(body, cr), Qt::black);
    }
    SkinArt::Shadow shadow;
    shadow.image = image;
    shadow.top = shadow.left = shadow.bottom = shadow.right = 24;
    // One pixel in the middle of the picture, as a fraction of its side: at scale 2 that is 1/176.
    shadow.center = Rect(0.5, 0.5, 1 / (88 * scale), 1 / (88 * scale));
    shadow.scale = 0;
    return shadow;
}

}  // namespace

// Picks two odd box widths whose mix over three passes matches the requested deviation. For sigma
// 5, ideal is about 10.05, lower 9, upper 11 and m 2, so two passes use radius 4 and the last
// radius 5. A null picture or a sigma of 0 or less leaves the picture as it was.
void blurPicture(QImage& image, double sigma) {
    if (sigma <= 0 || image.isNull()) return;
    // Averaging is right only for premultiplied colours; otherwise the hidden colour of
    // transparent pixels would bleed into the result. A picture in another format is left
    // converted for the caller.
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Three box passes each way come within a few percent of the Gaussian at a fraction of
    // its cost; the atlas of a glass skin is large.
    const double ideal = std::sqrt(12 * sigma * sigma / 3 + 1);
    int lower = static_cast<int>(std::floor(ideal));
    // An even width would have no middle pixel and would shift the picture.
    if (lower % 2 == 0) --lower;
    const int upper = lower + 2;
    const double m =
        std::round((12 * sigma * sigma - 3 * lower * lower - 12 * lower - 9) / (-4.0 * lower - 4));
    const int w = image.width(), h = image.height();
    std::vector<QRgb> copy(std::max(w, h));
    for (int pass = 0; pass < 3; ++pass) {
        const int r = ((pass < m ? lower : upper) - 1) / 2;
        // A box one pixel wide changes nothing. For very small deviations this holds for every
        // pass: sigma 0.3 gives lower 1 and m 3.
        if (r <= 0) continue;
        const int size = 2 * r + 1;
        // A square box blur splits into rows and then columns, which keeps the cost per pixel
        // independent of the radius.
        for (const bool horizontal : {true, false}) {
            const int n = horizontal ? w : h, count = horizontal ? h : w;
            for (int j = 0; j < count; ++j) {
                auto at = [&](int i) -> QRgb& {
                    return horizontal ? reinterpret_cast<QRgb*>(image.scanLine(j))[i]
                                      : reinterpret_cast<QRgb*>(image.scanLine(i))[j];
                };
                // The line is overwritten while the window still needs its old values, so the sums
                // read from this copy.
                for (int i = 0; i < n; ++i) copy[i] = at(i);
                // Running sums of the window [i - r, i + r]; beyond the edges is transparent.
                int sa = 0, sr = 0, sg = 0, sb = 0;
                // Loads the first r pixels; the loop below adds the pixel at i + r before it
                // writes, which completes the window for i = 0.
                for (int i = 0; i < std::min(r, n); ++i) {
                    const QRgb v = copy[i];
                    sa += qAlpha(v), sr += qRed(v), sg += qGreen(v), sb += qBlue(v);
                }
                for (int i = 0; i < n; ++i) {
                    if (i + r < n) {
                        const QRgb v = copy[i + r];
                        sa += qAlpha(v), sr += qRed(v), sg += qGreen(v), sb += qBlue(v);
                    }
                    if (i - r - 1 >= 0) {
                        const QRgb v = copy[i - r - 1];
                        sa -= qAlpha(v), sr -= qRed(v), sg -= qGreen(v), sb -= qBlue(v);
                    }
                    // Rounds to nearest, and divides by the full width even at the edges, so the
                    // picture fades out there. With r = 1 and alphas 0, 255, 0, each of the three
                    // becomes 85.
                    const int a = (sa + size / 2) / size;
                    // In a premultiplied pixel no colour may exceed the alpha, hence the limit on
                    // each channel.
                    at(i) = qRgba(std::min((sr + size / 2) / size, a), std::min((sg + size / 2) / size, a),
                                  std::min((sb + size / 2) / size, a), a);
                }
            }
        }
    }
}

// The scale is settled first because each drawer gets it from art.scale. A screen scale that is
// zero, negative or not a number counts as 1.
SkinArt drawSkinArt(const WindowSkin& skin, double screenScale) {
    SkinArt art;
    art.skin = skin;
    art.scale = skin.pixelated || !(screenScale > 0) ? 1 : screenScale;
    if (skin.style == WindowSkin::Style::classic)
        drawClassicFrame(skin, art.scale, art);
    else
        drawChrome(skin, art.scale, art);
    drawButtons(skin, art.scale, art);
    // A pixel face is drawn from its bitmaps. For the other kinds titleFont returns a font; the
    // system font at 12 points stands by for an empty result.
    if (const auto* face = std::get_if<WindowSkin::Title::Pixel>(&skin.title.font))
        drawPixelTitles(skin, *face, art.scale, art);
    else
        drawVectorTitles(skin,
                         SkinFonts::titleFont(skin.title.font).value_or(SkinFonts::system(12, QFont::Normal)),
                         art.scale, art);
    // Must agree with the 8 by 16 layout that both title drawers build into the atlas.
    art.columns = 8;
    art.rows = 16;
    if (skin.shadow) art.shadow = drawShadow(skin, art.scale);
    return art;
}

// Assigns through the reference that maker() returns, so it replaces whatever maker was set
// before.
void installSkinArt() {
    SkinArt::maker() = [](const WindowSkin& skin, double screenScale) {
        return std::make_shared<const SkinArt>(drawSkinArt(skin, screenScale));
    };
}

}  // namespace orvane
