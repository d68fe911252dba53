/*
 * Paints a taskbar in one of three styles and, as a separate picture, the text of its clock.
 * drawTaskbar() makes a transparent bitmap, scales the painter so that all later code works in
 * unscaled units, and hands over to the painter of the classic, luna or glass bar. These painters
 * count y upwards from the bar's lower edge, and Sheet turns that into QPainter's downward y. Each
 * asks tasks() for the places of its window buttons; tasks() measures the start caption again by
 * itself, so the offsets there and in the painters have to agree.
 */
#include "app/desktop/era_taskbar.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>

#include "app/desktop/pixel_font.h"
#include "app/desktop/skin_fonts.h"

namespace orvane::EraTaskbar {

namespace {

using Name = WindowSkin::Name;
using Program = SkinScene::Program;
using Era = SkinScene::Pen::Era;

// One point is one pixel at scale 1, so font sizes are the drawing's points.
constexpr int kBarDotsPerMeter = 2835;

// Takes 0xRRGGBB; the top byte is filled in because QRgb carries alpha there, and the real
// opacity, 0 to 1, is set afterwards.
QColor barHex(std::uint32_t rgb, double alpha = 1) {
    QColor c(QRgb(0xFF000000u | rgb));
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

// Sizes are cut to whole pixels: 100.5 units at scale 1.5 give 150, not 151. The minimum of 1
// keeps the image from being null, since a painter cannot open on a null image.
QImage bitmap(QSizeF size, double scale) {
    const int w = std::max(1, static_cast<int>(size.width() * scale));
    const int h = std::max(1, static_cast<int>(size.height() * scale));
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDotsPerMeterX(kBarDotsPerMeter);
    image.setDotsPerMeterY(kBarDotsPerMeter);
    return image;
}

// A painter on a bar picture that takes the drawing's y-up rectangles and points.
struct Sheet {
    QPainter& p;
    // Height of the picture in unscaled units; y is mirrored about it, so it must match the bitmap
    // the painter works on.
    double h;

    // y is the lower edge, so the rectangle's own height is taken off too: with h = 28, a box at y
    // 3 and 22 high gets its top at 28 - 3 - 22 = 3.
    QRectF rect(double x, double y, double w, double height) const {
        return QRectF(x, h - y - height, w, height);
    }
    QPointF point(double x, double y) const { return QPointF(x, h - y); }
    void fill(double x, double y, double w, double height, const QColor& colour) const {
        p.fillRect(rect(x, y, w, height), colour);
    }
    void polygon(std::initializer_list<QPointF> points, const QColor& colour) const {
        QPainterPath path;
        bool first = true;
        for (const QPointF& q : points) {
            if (first)
                path.moveTo(point(q.x(), q.y()));
            else
                path.lineTo(point(q.x(), q.y()));
            first = false;
        }
        path.closeSubpath();
        p.fillPath(path, colour);
    }
    // A gradient from the top of a y-up span to its bottom.
    QLinearGradient downward(double top, double bottom) const {
        // Both ends share x = 0, which makes the gradient purely vertical. It is fixed to the
        // bar's coordinates, not to the shape filled with it.
        return QLinearGradient(point(0, top), point(0, bottom));
    }
    void icon(Program program, double x, double y, double side, Era era) const {
        SkinScene::icon(program, p, rect(x, y, side, side), era, false);
    }
};

void setStops(QGradient& g, std::initializer_list<std::pair<double, QColor>> stops) {
    for (const auto& [at, colour] : stops) g.setColorAt(at, colour);
}

// Spreads the colours evenly from 0 to 1: three land at 0, 0.5 and 1. A single colour goes to 0,
// which avoids dividing by zero.
void evenStops(QGradient& g, std::initializer_list<QColor> colours) {
    const double n = static_cast<double>(colours.size()) - 1;
    int i = 0;
    for (const QColor& c : colours) g.setColorAt(n > 0 ? i++ / n : 0, c);
}

// ---------------------------------------------------------------------------------------------
// Pixel text and emblem of the office era

// Each glyph's rows hang from `top` (y up); gives the pen after the text.
int pixelText(const Sheet& s, const QString& text, int pen, int top, bool bold, const QColor& colour) {
    const PixelFont& font = PixelFont::classic();
    for (const char32_t c : text.toUcs4()) {
        const PixelFont::Shape shape = font.shape(c, bold);
        // A character the font has no shape for draws nothing and leaves a gap. pixelTextWidth()
        // uses the same 4 and 5.
        if (!shape.rows) {
            pen += bold ? 5 : 4;
            continue;
        }
        // The first row's length stands for the whole glyph's width.
        const int width = shape.rows->empty() ? 0 : static_cast<int>(shape.rows->front().size());
        for (std::size_t i = 0; i < shape.rows->size(); ++i) {
            const std::string& row = (*shape.rows)[i];
            for (std::size_t j = 0; j < row.size(); ++j)
                if (row[j] == '1')
                    s.fill(pen + static_cast<double>(j), top - 1 - static_cast<double>(i),
                           shape.smear ? 2 : 1, 1, colour);
        }
        // One blank column follows each glyph, and a smeared one takes one more because its dots
        // are drawn two wide: 5 columns advance the pen by 6, or by 7 when smeared.
        // pixelTextWidth() must add up the same way, as button widths and the clock's alignment
        // come from it.
        pen += width + 1 + (shape.smear ? 1 : 0);
    }
    return pen;
}

// The first row fills y from top to top + 1, one unit higher than pixelText() starts for the same
// top. With top 20 the lens covers y 9 to 21.
void pixelLens(const Sheet& s, int x, int top) {
    static const char* const rows[12] = {"....1111....", "..11111111..", ".111....111.", ".11......11.",
                                         "11...11...11", "11..1111..11", "11..1111..11", "11...11...11",
                                         ".11......11.", ".111....111.", "..11111111..", "....1111...."};
    for (int i = 0; i < 12; ++i)
        for (int j = 0; j < 12; ++j)
            if (rows[i][j] == '1')
                s.fill(x + j, top - i, 1, 1, i < 6 && j < 6 ? barHex(0x000080) : barHex(0x008080));
}

// The rectangle is y-up, so QRectF's top() is the edge that appears lowest. The dark colour
// therefore lands on the lower and right edges and the light one on the upper and left, which
// makes the box look raised. The outer ring comes first, then one a unit further in.
void raisedBevel(const Sheet& s, QRectF r) {
    const std::pair<QColor, QColor> rings[2] = {{barHex(0xFFFFFF), barHex(0x0A0A0A)},
                                                {barHex(0xDFDFDF), barHex(0x808080)}};
    for (int k = 0; k < 2; ++k) {
        const QRectF q = r.adjusted(k, k, -k, -k);
        const auto& [light, dark] = rings[k];
        s.fill(q.left(), q.top(), q.width(), 1, dark);
        s.fill(q.right() - 1, q.top(), 1, q.height(), dark);
        // The light lines stop one unit short, leaving the lower-left and upper-right corners to
        // the dark lines.
        s.fill(q.left(), q.bottom() - 1, q.width() - 1, 1, light);
        s.fill(q.left(), q.top() + 1, 1, q.height() - 1, light);
    }
}

// The speaker, two small screens and the messenger; `colour` inks the speaker.
void trayIcons(const Sheet& s, double x, double y, const QColor& colour, Era era) {
    // Offsets count from the lower-left corner of a strip 56 wide and 16 high. The second screen
    // is drawn over a corner of the first, so their order matters.
    s.fill(x + 2, y + 5, 4, 6, colour);
    s.polygon({{x + 6, y + 5}, {x + 11, y + 1}, {x + 11, y + 15}, {x + 6, y + 11}}, colour);
    s.fill(x + 21, y + 7, 8, 6, barHex(0x3A7BD5));
    s.fill(x + 26, y + 3, 8, 6, barHex(0x5FA0E8));
    s.icon(Program::messenger, x + 40, y, 16, era);
}

// An upper limit on window buttons, chosen by the region's aspect: 0.56 gives narrow, 1.25 middle
// and 1.78 wide. The bounds 0.8 and 1.4 themselves belong to the larger case. tasks() may give
// fewer when room is short.
int taskCap(double aspect, int narrow, int middle, int wide) {
    return aspect < 0.8 ? narrow : aspect < 1.4 ? middle : wide;
}

void drawClassicBar(QPainter& p, QSizeF size, double aspect) {
    const double w = size.width(), h = size.height();
    const Sheet s{p, h};
    // Without antialiasing the one-unit lines and font dots keep hard edges.
    p.setRenderHint(QPainter::Antialiasing, false);
    s.fill(0, 0, w, h, barHex(0xC0C0C0));
    s.fill(0, h - 1, w, 1, barHex(0xDFDFDF));
    s.fill(0, h - 2, w, 1, barHex(0xFFFFFF));

    const QString caption = QString::fromUtf8(startCaption.data(), static_cast<int>(startCaption.size()));
    const int e = pixelTextWidth(caption, true);
    // The caption starts at 22, 20 units into the button, so the extra 25 leaves 5 after it. A
    // caption 30 wide gives a button from 2 to 57.
    const QRectF start(2, 3, e + 25, 22);
    s.fill(start.x(), start.y(), start.width(), start.height(), barHex(0xC0C0C0));
    raisedBevel(s, start);
    pixelLens(s, 6, 20);
    pixelText(s, caption, 22, 17, true, Qt::black);

    const double x0 = start.right();
    // A dark line with a light one right beside it reads as a groove.
    s.fill(x0 + 4, 4, 1, 20, barHex(0x808080));
    s.fill(x0 + 5, 4, 1, 20, barHex(0xFFFFFF));
    const auto quick = quickLaunch(Name::ninetyEight);
    for (int k = 0; k < 3; ++k)
        s.icon(quick[static_cast<std::size_t>(k)], x0 + 9 + 20 * k, 6, 16, Era::pixel98);
    // The last quick launch icon ends at x0 + 65. tasks() builds its start from the same 25 and 69
    // and adds 6, so a change here has to be made there too.
    const double x1 = x0 + 69;
    s.fill(x1, 4, 1, 20, barHex(0x808080));
    s.fill(x1 + 1, 4, 1, 20, barHex(0xFFFFFF));

    // tasks() gives at most four buttons for this style, which keeps j inside openWindows().
    const std::vector<QRectF> buttons = tasks(Name::ninetyEight, size, aspect);
    for (std::size_t j = 0; j < buttons.size(); ++j) {
        const QRectF& r = buttons[j];
        s.fill(r.x(), r.y(), r.width(), r.height(), barHex(0xC0C0C0));
        raisedBevel(s, r);
        // Button positions can be fractional, while the dot pictures take whole units, so x is cut
        // down.
        pixelLens(s, static_cast<int>(r.x() + 6), 20);
        pixelText(s, openWindows()[j], static_cast<int>(r.x() + 24), 17, false, Qt::black);
    }

    const QRectF tray(w - 102, 3, 100, 22);
    // The reverse of raisedBevel(): white below and on the right, grey above and on the left, so
    // the tray looks sunken. Grey is drawn last and takes the shared corners.
    s.fill(tray.left(), tray.top(), tray.width(), 1, barHex(0xFFFFFF));
    s.fill(tray.right() - 1, tray.top(), 1, tray.height(), barHex(0xFFFFFF));
    s.fill(tray.left(), tray.bottom() - 1, tray.width(), 1, barHex(0x808080));
    s.fill(tray.left(), tray.top(), 1, tray.height(), barHex(0x808080));
    trayIcons(s, tray.left() + 5, 6, Qt::black, Era::pixel98);
}

// ---------------------------------------------------------------------------------------------
// Vector text and the lens of the later eras

struct TextLook {
    QFont font;
    QColor colour = Qt::white;
    bool shadow = false;
    // Sideways shift for each unit of height above the baseline; 0 draws upright.
    double oblique = 0;
};

// The height comes from the font, not from the letters, so captions in one font centre on the same
// baseline. The width is the plain advance and leaves out any lean.
QSizeF typeset(const TextLook& look, const QString& text) {
    const QFontMetricsF m(look.font);
    return {m.horizontalAdvance(text), m.ascent() + m.descent()};
}

// The text's box has its lower-left corner at (x, y), y up.
void text(const Sheet& s, const TextLook& look, const QString& text, double x, double y) {
    const QSizeF size = typeset(look, text);
    const QFontMetricsF m(look.font);
    // The box's top is at h - y - height in painter coordinates, and the baseline lies one ascent
    // below it. With h 30, y 5, ascent 12 and descent 3 that is 30 - 5 - 15 + 12 = 22.
    const QPointF baseline(x, s.h - y - size.height() + m.ascent());
    // Sets font, pen and hint itself, so it does not depend on the state of the painter it is
    // given.
    const auto draw = [&](QPainter& q) {
        q.setFont(look.font);
        q.setPen(look.colour);
        q.setRenderHint(QPainter::TextAntialiasing, true);
        if (look.oblique != 0) {
            // Leans right about the baseline, as an oblique face does.
            q.translate(baseline);
            // Painter y grows downwards, so points above the baseline are negative and need a
            // negative factor to move right: at 0.18, a point 10 above moves by 1.8.
            q.shear(-look.oblique, 0);
            q.drawText(QPointF(0, 0), text);
        } else {
            q.drawText(baseline, text);
        }
    };
    s.p.save();
    if (look.shadow) {
        // Leaves 4 units free on the left, above and below, and 8 on the right, where both the
        // shadow's offset and the lean reach past the measured width.
        const QRectF area(x - 4, s.h - y - size.height() - 4, size.width() + 12, size.height() + 8);
        drawWithShadow(s.p, area, QColor(0, 0, 0, 140), QPointF(1, 1), 1, [&](QPainter& q) { draw(q); });
    } else {
        draw(s.p);
    }
    s.p.restore();
}

// All sizes are multiples of u. The ring's pen is centred on its radius, so the lens reaches 0.8 u
// + 0.175 u: about 8.8 units from the centre for u = 9. The highlight sits up and to the left.
void lens(const Sheet& s, double cx, double cy, double u, const QColor& ink, const QColor& highlight) {
    QPainter& p = s.p;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    const QPointF c = s.point(cx, cy);
    p.setPen(QPen(ink, 0.35 * u));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, 0.8 * u, 0.8 * u);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawEllipse(c, 0.3 * u, 0.3 * u);
    p.setBrush(highlight);
    p.drawEllipse(s.rect(cx - 0.62 * u, cy + 0.2 * u, 0.38 * u, 0.38 * u));
    p.restore();
}

TextLook selawik(double size, QFont::Weight weight, bool shadow, double oblique = 0) {
    // In pixels, so that measuring needs no device and agrees with the drawing.
    QFont font = SkinFonts::selawik(size, weight);
    // Qt takes whole pixel sizes above zero only, hence the rounding and the minimum of 1.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    return TextLook{font, Qt::white, shadow, oblique};
}

void drawLunaBar(QPainter& p, QSizeF size, double aspect) {
    const double w = size.width(), h = size.height();
    const double cw = clockWidth(Name::twoThousandOne);
    const Sheet s{p, h};
    p.setRenderHint(QPainter::Antialiasing, true);
    {
        QLinearGradient g = s.downward(h, 0);
        setStops(g, {{0, barHex(0x3D86F0)},
                     {0.15, barHex(0x2A63D6)},
                     {0.6, barHex(0x2457CC)},
                     {1, barHex(0x1B48B4)}});
        p.fillRect(QRectF(0, 0, w, h), g);
    }
    s.fill(0, h - 1, w, 1, barHex(0x6AA6FF));

    const QString caption = QString::fromUtf8(startCaption.data(), static_cast<int>(startCaption.size()));
    const TextLook start = selawik(15, QFont::Bold, true, 0.18);
    const QSizeF startSize = typeset(start, caption);
    const double t = startSize.width();
    // The caption starts at 32. For one 40 wide, b is 92: the straight edge ends at 78, the round
    // end reaches 93 and the first quick launch icon starts at 100.
    const double b = t + 52;
    {
        QPainterPath path;
        path.moveTo(s.point(0, 0));
        path.lineTo(s.point(b - 14, 0));
        // The round right end: a half circle of radius 15 about (b − 14, 15), bottom to top.
        const QRectF circle = s.rect(b - 14 - 15, 0, 30, 30);
        // Qt counts angles counter-clockwise from three o'clock, so -90 is the bottom. The arc
        // begins where the line above ended, and no extra edge appears.
        path.arcTo(circle, -90, 180);
        path.lineTo(s.point(0, 30));
        path.closeSubpath();
        QLinearGradient g = s.downward(30, 0);
        setStops(
            g,
            {{0, barHex(0x5FBF5A)}, {0.2, barHex(0x3B9B36)}, {0.6, barHex(0x2F8A2B)}, {1, barHex(0x2A7A26)}});
        p.fillPath(path, g);
    }
    lens(s, 18, 15, 9, Qt::white, barHex(0x7FD7FF));
    text(s, start, caption, 32, (30 - startSize.height()) / 2);

    const auto quick = quickLaunch(Name::twoThousandOne);
    for (int k = 0; k < 3; ++k) s.icon(quick[static_cast<std::size_t>(k)], t + 60 + 22 * k, 7, 16, Era::xp);
    // The icons end at t + 120, this groove takes 126 to 128, and the window buttons begin at t +
    // 134, a number tasks() holds on its own.
    s.fill(t + 126, 4, 1, 22, barHex(0x1A3E9A));
    s.fill(t + 127, 4, 1, 22, barHex(0x5A8FF0));

    const std::vector<QRectF> buttons = tasks(Name::twoThousandOne, size, aspect);
    const TextLook label = selawik(11, QFont::Normal, true);
    for (std::size_t j = 0; j < buttons.size(); ++j) {
        {
            const double x = buttons[j].x();
            // The 3 and 24 repeat the y and height that tasks() gives for this style. After the
            // flip topLeft() is the visible top, so the gradient below runs downwards.
            const QRectF r = s.rect(x, 3, buttons[j].width(), 24);
            QPainterPath button;
            button.addRoundedRect(r, 3, 3);
            QLinearGradient g(r.topLeft(), r.bottomLeft());
            evenStops(g, {barHex(0x5D9CF8), barHex(0x3C81F3), barHex(0x2F6BE0)});
            p.fillPath(button, g);
            p.strokePath(button, QPen(barHex(0x1A46B0, 0.8), 1));
            const double mid = 3 + 12;
            lens(s, x + 13, mid, 7, Qt::white, barHex(0x7FD7FF));
            const QString& caption = openWindows()[j];
            text(s, label, caption, x + 26, mid - typeset(label, caption).height() / 2);
        }
    }

    p.save();
    p.setClipRect(s.rect(w - cw, 0, cw, h));
    {
        QLinearGradient g = s.downward(h, 0);
        evenStops(g, {barHex(0x22A2F2), barHex(0x0F7EE0), barHex(0x0B6AD0)});
        p.fillRect(s.rect(w - cw, 0, cw, h), g);
    }
    p.restore();
    s.fill(w - cw, 0, 1, h, barHex(0x0A4FB5));
    const double tx = w - cw + 8;
    // These are the offsets of trayIcons() worked out for y = 7, such as 7 + 5 = 12 for the
    // speaker. A change to that layout has to be repeated here.
    s.fill(tx + 2, 12, 4, 6, Qt::white);
    s.polygon({{tx + 6, 12}, {tx + 11, 8}, {tx + 11, 22}, {tx + 6, 18}}, Qt::white);
    s.fill(tx + 21, 14, 8, 6, barHex(0x3A7BD5));
    s.fill(tx + 26, 10, 8, 6, barHex(0x5FA0E8));
    s.icon(Program::messenger, tx + 40, 7, 16, Era::xp);
}

void drawGlassBar(QPainter& p, QSizeF size, double aspect) {
    const double w = size.width(), h = size.height();
    const double cw = clockWidth(Name::glass);
    const Sheet s{p, h};
    p.setRenderHint(QPainter::Antialiasing, true);
    {
        QLinearGradient g = s.downward(h, 0);
        // The colours are translucent and the bitmap starts out transparent, so what lies behind
        // the bar shows through once the picture is laid over it.
        setStops(g,
                 {{0, barHex(0x5A6F80, 0.65)}, {0.45, barHex(0x1A2733, 0.72)}, {1, barHex(0x0B141C, 0.82)}});
        p.fillRect(QRectF(0, 0, w, h), g);
    }
    s.fill(0, h - 1, w, 1, barHex(0xFFFFFF, 0.35));

    // At the height of 40 this gives 2, so the orb spans y 2 to 40 and touches the bar's upper
    // edge.
    const double oy = (h - 38) / 2 + 1;
    const QRectF orb = s.rect(8, oy, 38, 38);
    QPainterPath circle;
    circle.addEllipse(orb);
    p.save();
    p.setClipPath(circle);
    {
        // The focal point lies 13.3 above the orb's lower edge, under the centre at 19, so the
        // brightest spot sits low in the orb.
        QRadialGradient g(orb.center(), 19, s.point(orb.center().x(), oy + 13.3), 0);
        setStops(g, {{0, barHex(0x5FD6FF)}, {0.55, barHex(0x1A6FB0)}, {1, barHex(0x0B2C4F)}});
        p.fillRect(orb, g);
        QPainterPath shine;
        shine.addEllipse(s.rect(8 + 6.84, oy + 19, 24.32, 15.96));
        p.fillPath(shine, barHex(0xFFFFFF, 0.35));
    }
    p.restore();
    // Stroked after the clip is lifted, as the clip would cut off the outer half of the line.
    p.strokePath(circle, QPen(barHex(0x0B1B2A, 0.8), 1));
    lens(s, 8 + 19, oy + 19, 9, barHex(0xFFFFFF, 0.95), barHex(0xBFF3FF));

    static constexpr Program slotPrograms[5] = {Program::web, Program::volna, Program::messenger,
                                                Program::reelbox, Program::documents};
    const std::vector<QRectF> slotRects = tasks(Name::glass, size, aspect);
    for (std::size_t i = 0; i < slotRects.size(); ++i) {
        {
            const QRectF& r = slotRects[i];
            const QRectF slot = s.rect(r.x(), r.y(), r.width(), r.height());
            if (i > 0) {
                QPainterPath plate;
                plate.addRoundedRect(slot, 4, 4);
                QLinearGradient g(slot.topLeft(), slot.bottomLeft());
                evenStops(g, {barHex(0xFFFFFF, 0.3), barHex(0xFFFFFF, 0.1), barHex(0xFFFFFF, 0.05)});
                p.fillPath(plate, g);
                p.strokePath(plate, QPen(barHex(0xFFFFFF, 0.35), 1));
            }
            // The slot is already in painter coordinates, so the icon goes to SkinScene directly;
            // Sheet's icon() would flip it a second time.
            const QRectF icon(slot.center().x() - 14, slot.center().y() - 14, 28, 28);
            SkinScene::icon(slotPrograms[i % 5], p, icon, Era::glass, false);
        }
    }
    trayIcons(s, w - cw + 6, (h - 16) / 2, Qt::white, Era::glass);
}

}  // namespace

// Gives the window buttons as y-up rectangles from left to right, or none when the bar is too
// narrow. The painters depend on it for both count and place.
std::vector<QRectF> tasks(WindowSkin::Name skin, QSizeF size, double regionAspect) {
    const double w = size.width(), h = size.height();
    std::vector<QRectF> out;
    if (skin == Name::glass) {
        const double x = 8 + 38 + 14;
        // Each slot takes 54 and a gap of 4. At a width of 400, (400 - 60 - 120 - 6) / 58 gives 3
        // slots; a negative result leaves the list empty, as the loop never runs.
        const int n = static_cast<int>((w - x - clockWidth(skin) - 6) / 58);
        const int count = std::min(n, taskCap(regionAspect, 3, 4, 5));
        for (int i = 0; i < count; ++i) out.emplace_back(x + 58 * i, 2, 54, h - 4);
        return out;
    }
    const QString caption = QString::fromUtf8(startCaption.data(), static_cast<int>(startCaption.size()));
    const bool luna = skin == Name::twoThousandOne;
    // After the start button, the quick launch and their separators.
    const double x = luna ? typeset(selawik(15, QFont::Bold, true, 0.18), caption).width() + 134
                          : 2 + pixelTextWidth(caption, true) + 25 + 69 + 6;
    const double free = w - x - clockWidth(skin) - 6;
    const int n = static_cast<int>(free / (luna ? 100 : 90));
    // Also guards the divisions by count below.
    if (n <= 0) return out;
    const int count = std::min(n, taskCap(regionAspect, 2, 3, 4));
    // The buttons share the free room up to a largest width. In the classic style, 400 free units
    // and four buttons give 97 each at a step of 100; with two, 400 / 2 - 3 = 197 is held to 160.
    const double b = luna ? std::min(free / count - 4, 170.0) : std::min(free / count - 3, 160.0);
    for (int j = 0; j < count; ++j) out.emplace_back(x + (b + (luna ? 4 : 3)) * j, 3, b, luna ? 24 : 22);
    return out;
}

// The painters place much of their content at fixed heights, such as the 30-unit start button of
// luna, so a new value here does not move it.
double height(WindowSkin::Name skin) {
    return skin == Name::twoThousandOne ? 30 : skin == Name::glass ? 40 : 28;
}

// Room kept at the right end for tray and clock. tasks() and the luna and glass painters read it;
// drawClassicBar() has its own 100 for the tray.
double clockWidth(WindowSkin::Name skin) {
    return skin == Name::twoThousandOne ? 110 : skin == Name::glass ? 120 : 100;
}

std::array<SkinScene::Program, 3> quickLaunch(WindowSkin::Name skin) {
    if (skin == Name::twoThousandOne) return {Program::web, Program::volna, Program::reelbox};
    return {Program::web, Program::tapedeck, Program::documents};
}

// Holds as many captions as the largest button limit of the classic and luna styles, which index
// it without a check.
const std::array<QString, 4>& openWindows() {
    static const std::array<QString, 4> captions = {"motion#12", "face#3", "motion#27", "face#8"};
    return captions;
}

// Adds up the same advances as pixelText() without drawing. The blank column after the last glyph
// is included, so the ink ends one unit earlier.
int pixelTextWidth(const QString& text, bool bold) {
    const PixelFont& font = PixelFont::classic();
    int width = 0;
    for (const char32_t c : text.toUcs4()) {
        const PixelFont::Shape shape = font.shape(c, bold);
        if (!shape.rows) {
            width += bold ? 5 : 4;
            continue;
        }
        const int glyph = shape.rows->empty() ? 0 : static_cast<int>(shape.rows->front().size());
        width += glyph + 1 + (shape.smear ? 1 : 0);
    }
    return width;
}

QImage drawTaskbar(WindowSkin::Name skin, QSizeF size, double scale, double regionAspect) {
    QImage image = bitmap(size, scale);
    QPainter p(&image);
    p.scale(scale, scale);
    if (skin == Name::glass)
        drawGlassBar(p, size, regionAspect);
    else if (skin == Name::twoThousandOne)
        drawLunaBar(p, size, regionAspect);
    else
        drawClassicBar(p, size, regionAspect);
    return image;
}

// Draws just the text on a transparent ground, placed from the right edge. The taskbar picture
// holds no time, so a new time needs only this picture again.
QImage drawClock(WindowSkin::Name skin, const QString& time, const QString& date, QSizeF size, double scale) {
    QImage image = bitmap(size, scale);
    QPainter p(&image);
    p.scale(scale, scale);
    const double w = size.width(), h = size.height();
    const Sheet s{p, h};
    if (skin == Name::glass) {
        p.setRenderHint(QPainter::Antialiasing, true);
        const TextLook look = selawik(11, QFont::Normal, false);
        const QSizeF t = typeset(look, time), d = typeset(look, date);
        // Both lines share the wider width, which ends 10 units from the right. With w 120, a time
        // 40 wide and a date 60 wide, the date starts at 50 and the time at 60, centred above it.
        const double m = std::max(t.width(), d.width());
        text(s, look, time, w - 10 - m + (m - t.width()) / 2, h / 2);
        text(s, look, date, w - 10 - m, h / 2 - d.height());
    } else if (skin == Name::twoThousandOne) {
        p.setRenderHint(QPainter::Antialiasing, true);
        const TextLook look = selawik(11, QFont::Normal, true);
        const QSizeF t = typeset(look, time);
        text(s, look, time, w - 12 - t.width(), (h - t.height()) / 2);
    } else {
        p.setRenderHint(QPainter::Antialiasing, false);
        const int advances = pixelTextWidth(time, false);
        // Taking off the trailing blank column makes the ink end exactly at w - 10: 31 advances in
        // a width of 100 start at 60 and end at 90. For a height of 28, h - 11 is 17, the line the
        // bar's captions hang from.
        pixelText(s, time, static_cast<int>(w - 10 - (advances - 1)), static_cast<int>(h - 11), false,
                  Qt::black);
    }
    return image;
}

}  // namespace orvane::EraTaskbar
