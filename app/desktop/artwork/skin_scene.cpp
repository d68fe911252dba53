/*
 * Turns a program id into a finished icon, and supplies the captions, the programs for each
 * desktop skin and a sheet showing the whole set. icon prepares the target for an era, either a
 * pixel canvas or a flipped and shadowed painter, and builds a pen for it. draw then chooses by
 * the pen's width between drawSmall and one of the larger pictures, many of which build their
 * solid parts with box. Rectangles arrive with y pointing down, but the artwork is drawn with y
 * up, so the conversion has to happen before draw is called.
 */
#include "app/desktop/artwork/skin_scene.h"

#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>

namespace orvane {

using Program = SkinScene::Program;
using Pen = SkinScene::Pen;
using Tint = SkinScene::Tint;
using Lights = SkinScene::Lights;

// The order sets the columns of iconSheet, where the first three entries get no shortcut arrow.
// Keep the array size in step with the list, since std::array would fill missing entries with the
// zero value without complaint.
const std::array<Program, 18> SkinScene::allPrograms = {
    Program::computer, Program::trash,      Program::documents, Program::messenger, Program::web,
    Program::redvisor, Program::starflip,   Program::tapedeck,  Program::neonTrack, Program::homebody,
    Program::palmside, Program::palmsideMP, Program::ashZone,   Program::volna,     Program::reelbox,
    Program::discburn, Program::grabbit,    Program::powderRun};

// Captions are looked up by the enum's numeric value, so the table must follow the order in which
// Program declares its members. The lambda takes unsigned char because tolower is undefined for
// negative values.
std::string SkinScene::label(Program program, bool pixel) {
    static const char* const captions[] = {
        "Computer", "Trash",    "Documents",    "Pager",      "Surfer",   "Redvisor",
        "Starflip", "TapeDeck", "Neon Track 2", "Homebody 2", "Palmside", "Palmside MP",
        "Ash Zone", "Volna",    "Reelbox",      "DiscBurn",   "Grabbit",  "Powder Run"};
    // Lower-casing alone would give "neon track 2"; the pixel caption drops the number.
    if (program == Program::neonTrack && pixel) return "neon track";
    std::string text = captions[static_cast<int>(program)];
    if (pixel)
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::vector<Program> SkinScene::desktop(Skin skin, int count) {
    using P = Program;
    std::vector<Program> list;
    switch (skin) {
        case Skin::glass:
            list = count < 5 ? std::vector<P>{P::computer, P::powderRun, P::ashZone, P::grabbit}
                             : std::vector<P>{P::computer, P::trash,   P::powderRun,
                                              P::ashZone,  P::grabbit, P::discburn};
            break;
        case Skin::twoThousandOne:
            // The short list has five entries here, so five icons still use it. For the other
            // skins the short list has four, and a count of 5 takes the long list and loses its
            // last entry below.
            list = count <= 5
                       ? std::vector<P>{P::computer, P::neonTrack, P::palmside, P::homebody, P::ashZone}
                       : std::vector<P>{P::computer,   P::neonTrack, P::palmside,
                                        P::palmsideMP, P::homebody,  P::ashZone};
            break;
        case Skin::mac:
        case Skin::ninetyEight:
            list = count < 5
                       ? std::vector<P>{P::computer, P::redvisor, P::starflip, P::tapedeck}
                       : std::vector<P>{P::computer, P::trash, P::redvisor, P::starflip, P::tapedeck, P::web};
            break;
    }
    // Cuts the list but does not lengthen it: a count of 9 still gives six programs. A negative
    // count is raised to 0 before the cast, where it would otherwise become a huge size and return
    // the whole list.
    list.resize(std::min<std::size_t>(list.size(), static_cast<std::size_t>(std::max(0, count))));
    return list;
}

// Draws a block whose front is the given rectangle, with its top and right faces pushed right and
// up. A depth of 1.5 gives offsets of 1.5 and 1.8, or 2.1 and 2.52 in the glass era. Neighbours
// must leave room for that overhang. darkSide replaces the colour of the right face with near
// black.
void SkinScene::box(const Pen& pen, double x, double y, double w, double h, double radius, double depth,
                    std::uint32_t colour, const Ramp& ramp, bool highlight, bool darkSide) {
    const double s = pen.glass() ? 1.4 : 1.0;
    const double dx = depth * s, dy = depth * 1.2 * s;
    const QPainterPath front = pen.rect(x, y, w, h, radius);
    const QPainterPath top =
        pen.poly({{x, y + h}, {x + w, y + h}, {x + w + dx, y + h + dy}, {x + dx, y + h + dy}});
    const QPainterPath side =
        pen.poly({{x + w, y}, {x + w + dx, y + dy}, {x + w + dx, y + h + dy}, {x + w, y + h}});
    if (pen.canvas) {
        // The top takes the bright end of the light scale and the side the dark end, which
        // separates the faces even though they share a ramp.
        pen.canvas->paint(top, ramp, Lights::range(Lights::diagonal, 0, 0.3), false);
        pen.canvas->paint(side, darkSide ? Ramp::dark : ramp, Lights::range(Lights::vertical, 0.7, 1), false);
        pen.canvas->paint(front, ramp, Lights::diagonal, true);
        return;
    }
    if (!pen.c) return;
    QPainter& c = *pen.c;
    const Tint base = pen.tone(colour);
    const Tint warm = Tint::of(0xFFF4E0);
    {
        const QRectF b = top.boundingRect();
        QLinearGradient g(QPointF(b.left(), b.center().y()), QPointF(b.right(), b.center().y()));
        g.setStops(Pen::gradient({{base.mixed(warm, 0.35), 0}, {base.mixed(warm, 0.15), 1}}));
        c.fillPath(top, g);
    }
    {
        const QRectF b = side.boundingRect();
        // With y pointing up, bottom() is the larger y and so the visible top, which means the
        // side darkens downwards.
        QLinearGradient g(QPointF(b.center().x(), b.bottom()), QPointF(b.center().x(), b.top()));
        if (darkSide)
            g.setStops(Pen::gradient(
                {{Tint{0.118588, 0.118588, 0.118588}, 0}, {Tint{0.090588, 0.090588, 0.090588}, 1}}));
        else
            g.setStops(Pen::gradient({{base.times(0.72), 0}, {base.times(0.55), 1}}));
        c.fillPath(side, g);
    }
    pen.slab(front, colour, ramp, false, highlight, Lights::diagonal);
    // The inner edges are a third of a unit wide but not thinner than one device pixel, so they do
    // not fade out at small sizes.
    const QPen crease(base.times(0.75).colour(), std::max(pen.devicePixel(), pen.u() / 3), Qt::SolidLine,
                      Qt::FlatCap, Qt::RoundJoin);
    c.strokePath(pen.polyline({{x, y + h}, {x + w, y + h}, {x + w, y}}), crease);
    c.strokePath(pen.polyline({{x + w, y + h}, {x + w + dx, y + h + dy}}), crease);
    // Outlines the three faces as one silhouette; separate outlines would double the lines along
    // shared edges.
    pen.outline(top.united(front).united(side), colour);
}

void SkinScene::draw(Program program, const Pen& pen) {
    // The same limit of 20 is used in icon, where it also decides whether a shadow is drawn.
    // Change both together.
    if (pen.r.width() <= 20) {
        drawSmall(program, pen);
        return;
    }
    switch (program) {
        case Program::computer:
            computer(pen);
            break;
        case Program::trash:
            trash(pen);
            break;
        case Program::documents:
            documents(pen);
            break;
        case Program::messenger:
            pager(pen);
            break;
        case Program::web:
            surfer(pen);
            break;
        case Program::redvisor:
            redvisor(pen);
            break;
        case Program::starflip:
            starflip(pen);
            break;
        case Program::tapedeck:
            tapedeck(pen);
            break;
        case Program::neonTrack:
            neonTrack(pen);
            break;
        case Program::homebody:
            homebody(pen);
            break;
        case Program::palmside:
            palmside(pen, false);
            break;
        case Program::palmsideMP:
            palmside(pen, true);
            break;
        case Program::ashZone:
            ashZone(pen);
            break;
        case Program::volna:
            volna(pen);
            break;
        case Program::reelbox:
            reelbox(pen);
            break;
        case Program::discburn:
            discburn(pen);
            break;
        case Program::grabbit:
            grabbit(pen);
            break;
        case Program::powderRun:
            powderRun(pen);
            break;
    }
}

void SkinScene::icon(Program program, QPainter& painter, const QRectF& rect, Pen::Era era, bool shortcut) {
    const double width = rect.width();
    if (era == Pen::Era::pixel98) {
        // The canvas is square and sized from the width alone, rounded to whole cells with a
        // minimum of 8.
        const int side = std::max(8, static_cast<int>(std::lround(width)));
        PixelCanvas canvas(side, side);
        // The pen works in the canvas's own coordinates from 0, not in rect; drawImage places and
        // scales the result.
        const Pen pen{&painter, QRectF(0, 0, side, side), era, &canvas};
        draw(program, pen);
        // Runs after the picture is complete and before the arrow, so the arrow is not affected by
        // it.
        canvas.finish();
        if (shortcut) pen.shortcutArrow();
        painter.save();
        // Keeps cells hard-edged when the image is scaled to rect.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(rect, canvas.image());
        painter.restore();
        return;
    }
    painter.save();
    // The artwork measures y upward; the flip maps the rect onto itself.
    painter.translate(0, rect.top() + rect.bottom());
    // Together with the translation this maps y to top + bottom - y: for a rect from 10 to 58, 10
    // becomes 58 and 58 becomes 10.
    painter.scale(1, -1);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const Pen pen{&painter, rect, era, nullptr};
    if (width > 20) {
        const double unit = width / 48;
        if (era == Pen::Era::glass) {
            const Tint black{0, 0, 0};
            // After the flip rect.y() is the visible bottom, so this ellipse lies at the icon's
            // foot. At width 48 it is 36 by 6 and starts 2.25 below the edge.
            pen.ellipseShade(QRectF(rect.x() + 4.0 / 32 * width, rect.y() - 1.5 / 32 * width,
                                    24.0 / 32 * width, 4.0 / 32 * width),
                             {{black, 0, 0.4}, {black, 1, 0}});
        }
        // These values stay for non-glass icons from just above 20 up to 40 wide. The others scale
        // with unit, which is 1 at width 48, where glass gets an offset of 2 and a blur of 4.
        QPointF offset(1, -1);
        double blur = 1.5, alpha = 0.4;
        if (era == Pen::Era::glass) {
            offset = {0, -2 * unit};
            blur = 4 * unit;
            alpha = 0.5;
        } else if (width >= 40) {
            offset = {1.5 * unit, -1.5 * unit};
            blur = 2.5 * unit;
            alpha = 0.45;
        }
        // One layer, so the finished icon casts one shadow and its parts do not shadow each other.
        drawWithShadow(painter, rect.adjusted(-width / 2, -width / 2, width / 2, width / 2),
                       QColor::fromRgbF(0, 0, 0, static_cast<float>(alpha)), offset, blur, [&](QPainter& q) {
                           // The picture has to go to the layer's painter, so the pen is copied
                           // and only its painter replaced. The layer reaches half a width beyond
                           // rect on each side, leaving room for the blur and offset.
                           Pen inner = pen;
                           inner.c = &q;
                           draw(program, inner);
                       });
    } else {
        draw(program, pen);
    }
    // Drawn after the shadow layer, so the arrow lies on top and casts no shadow, but still under
    // the flip that its y-up coordinates expect.
    if (shortcut) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, true);
        pen.shortcutArrow();
        painter.restore();
    }
    painter.restore();
}

// Returns nullopt when the image cannot be allocated. The size comes from the layout at double
// scale: 18 columns of 132 make 2376 and three rows of 104 make 312. A new program or era needs a
// larger sheet.
std::optional<QImage> SkinScene::iconSheet() {
    QImage sheet(4752, 624, QImage::Format_RGBA8888_Premultiplied);
    if (sheet.isNull()) return std::nullopt;
    sheet.fill(Qt::transparent);
    QPainter p(&sheet);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.scale(2, 2);
    const double height = 312;
    // Sheet places are given from the lower-left corner, y up.
    const auto place = [height](double x, double y, double w, double h) {
        // The row at y = 208 with height 104 gets 312 - 208 - 104 = 0 and so becomes the top band.
        return QRectF(x, height - y - h, w, h);
    };
    struct Row {
        Pen::Era era;
        double y;
        std::uint32_t background;
    };
    const Row rows[] = {
        {Pen::Era::pixel98, 208, 0x008080}, {Pen::Era::xp, 104, 0x3A6EA5}, {Pen::Era::glass, 0, 0x0B2A3C}};
    // Fonts need a running QGuiApplication. Without one the cast gives null and the sheet is drawn
    // without captions.
    const bool text = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    QFont font;
    if (text) {
        font = QGuiApplication::font();
        font.setPixelSize(10);
    }
    for (const Row& row : rows) {
        p.fillRect(place(0, row.y, 2376, 104), Tint::of(row.background).colour());
        for (std::size_t i = 0; i < allPrograms.size(); ++i) {
            const Program program = allPrograms[i];
            const double x = 132.0 * static_cast<double>(i);
            const bool badge = i > 2;
            if (row.era == Pen::Era::pixel98) {
                for (const int v : {32, 16}) {
                    // Pixel icons are drawn at their true size and then doubled without smoothing,
                    // 32 to 64 layout units, so single cells stay visible. The inner braces end
                    // the painter q before the bitmap is used.
                    QImage bitmap(v, v, QImage::Format_RGBA8888_Premultiplied);
                    bitmap.fill(Qt::transparent);
                    {
                        QPainter q(&bitmap);
                        icon(program, q, QRectF(0, 0, v, v), row.era, badge && v > 16);
                    }
                    p.save();
                    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
                    p.drawImage(
                        v == 32 ? place(x + 8, row.y + 28, 64, 64) : place(x + 82, row.y + 28, 32, 32),
                        bitmap);
                    p.restore();
                }
            } else {
                // The three sizes share a baseline 36 units above the row's foot and end at x +
                // 122, inside the 132 wide column. The smallest goes without an arrow.
                icon(program, p, place(x + 8, row.y + 36, 48, 48), row.era, badge);
                icon(program, p, place(x + 66, row.y + 36, 32, 32), row.era, badge);
                icon(program, p, place(x + 106, row.y + 36, 16, 16), row.era, false);
            }
            if (text) {
                p.save();
                p.setFont(font);
                p.setPen(Qt::white);
                p.drawText(QPointF(x + 8, height - (row.y + 8)),
                           QString::fromStdString(label(program, false)));
                p.restore();
            }
        }
    }
    // Painting must end before the image is handed over, because p is still alive when the return
    // value is built.
    p.end();
    return sheet;
}

}  // namespace orvane
