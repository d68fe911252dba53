/*
 * Lays out the desktop's icons in strips along the screen's left and right edges and paints each
 * strip, captions included, into one transparent bitmap. build() takes the icons that were read,
 * arrange() shares them between the two sides, and draw() asks cells() for the places and paints
 * them. The skin decides the cell size, icon size, caption font and drawing style through era(),
 * so the steps agree only while they use the same skin and scale. Rectangles are kept y up and
 * turned over just before painting. Captions are broken by wrap(), which measures with the same
 * font that draws them.
 */
#include "app/desktop/desktop_icon_grid.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QRadialGradient>
#include <QRawFont>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>

#include "app/desktop/pixel_font.h"
#include "app/desktop/skin_fonts.h"
#include "platform/log/log.h"

namespace orvane {

namespace {

using Program = SkinScene::Program;
using Clock = std::chrono::steady_clock;

// Bitmaps at 72 dots an inch, so a point size is a size in the drawing's own units.
constexpr int kIconGridDotsPerMeter = 2835;

SkinScene::Skin sceneSkin(WindowSkin::Name name) {
    switch (name) {
        case WindowSkin::Name::mac:
            return SkinScene::Skin::mac;
        case WindowSkin::Name::ninetyEight:
            return SkinScene::Skin::ninetyEight;
        case WindowSkin::Name::twoThousandOne:
            return SkinScene::Skin::twoThousandOne;
        case WindowSkin::Name::glass:
            return SkinScene::Skin::glass;
    }
    // Reached only by a value outside the enum, since each named skin returns above.
    return SkinScene::Skin::ninetyEight;
}

long long millisecondsSince(Clock::time_point start, Clock::time_point end) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count();
}

const DesktopIcons::Icon* ownIcon(const DesktopIconGrid::Item& item) {
    return std::get_if<DesktopIcons::Icon>(&item);
}

// Registers the bundled PT Sans folder once per process; the static makes simultaneous first
// callers wait for the one registration. The first call settles it: if the application folder is
// still empty then, nothing is registered and later calls do not try again, so the application
// object has to exist first. The result is true either way and does not tell whether the font was
// found.
bool ptSansRegistered() {
    static const bool once = [] {
        const QString dir = QCoreApplication::applicationDirPath();
        if (!dir.isEmpty())
            SkinFonts::registerFolder(std::filesystem::path(dir.toStdString()) / "Fonts" / "PTSans");
        return true;
    }();
    return once;
}

// Where each character of the text ends (user-perceived characters: an emoji with its
// modifiers is one).
std::vector<qsizetype> graphemeEnds(const QString& text) {
    std::vector<qsizetype> ends;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // The finder starts at 0 and returns -1 past the end, so 0 is not listed and the text's length
    // is the last entry: "ab" gives 1 and 2. Empty text gives an empty list.
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) ends.push_back(at);
    return ends;
}

// The largest count in [0, most] that `fits` (which holds for 0 and, once false, stays false):
// found by doubling, then halving, so that the texts measured grow with the answer, not with
// `most`.
std::size_t longestFit(std::size_t most, const std::function<bool(std::size_t)>& fits) {
    // `good` is known to fit and `bad` is known or taken not to; most + 1 stands for "nothing
    // failed yet". With most = 10 and an answer of 5, the probes 1, 2 and 4 fit and 8 fails, then
    // 6 fails and 5 fits, which leaves good = 5 beside bad = 6.
    std::size_t good = 0, bad = most + 1;
    for (std::size_t probe = 1; probe <= most; probe = std::min(most, probe * 2)) {
        if (!fits(probe)) {
            bad = probe;
            break;
        }
        good = probe;
        // The probe is capped at `most`, so without this stop it would stay there and the loop
        // would not end.
        if (probe == most) break;
    }
    while (bad - good > 1) {
        const std::size_t middle = good + (bad - good) / 2;
        (fits(middle) ? good : bad) = middle;
    }
    return good;
}

}  // namespace

// Places a picture centred in the icon square. Sizes are compared in device pixels and the result
// is in points. With a 48 point square at scale 2 (D = 96), a 256 pixel picture shrinks to 96
// pixels, a 32 pixel one is enlarged by the whole factor 3 and marked sharp, and a 64 pixel one,
// too big to double, stays at its own size and covers 32 points.
DesktopIconGrid::Fit DesktopIconGrid::fit(const QSize& picture, const QRectF& square, double scale) {
    const double D = square.width() * scale;
    // An empty picture counts as one pixel wide and high, which keeps the divisions below from
    // dividing by zero.
    const double w = std::max(1, picture.width()), h = std::max(1, picture.height());
    const double f = std::min(D / h, D / w);
    const double longer = std::max(w, h);
    double s = f;
    bool sharp = false;
    if (f > 1 && longer <= D / 2) {
        s = std::floor(D / longer);
        sharp = true;
    } else if (f > 1) {
        s = 1;
    }
    const double dw = s * w / scale, dh = s * h / scale;
    return {QRectF(square.center().x() - dw / 2, square.center().y() - dh / 2, dw, dh), sharp};
}

// The measures of a skin's desktop: cell, icon side, gap above the icon, caption size and drawing
// style. The mac skin shares the values of ninetyEight. An empty caption size makes draw() write
// captions with the pixel font.
DesktopIconGrid::Era DesktopIconGrid::era(WindowSkin::Name skin) {
    using P = SkinScene::Pen::Era;
    switch (skin) {
        case WindowSkin::Name::twoThousandOne:
            return {QSizeF(82, 92), 48, 4, 11.0, P::xp};
        case WindowSkin::Name::glass:
            return {QSizeF(86, 100), 48, 4, 12.0, P::glass};
        case WindowSkin::Name::ninetyEight:
        case WindowSkin::Name::mac:
            break;
    }
    return {QSizeF(75, 75), 32, 2, std::nullopt, P::pixel98};
}

// How many whole cells fit below `top` and above the bar, with 8 points to spare. A frame 1080
// high with top 0, a bar of 28 and cells of 75 gives 1044 / 75 = 13.92, so 13 rows. The value is
// clamped before the cast, because converting a double that int cannot hold is undefined; the
// least is 1, which callers divide by and subtract from.
int DesktopIconGrid::rows() const {
    const Era e = era(skin);
    const double n = std::floor((frame.height() - top - barHeight - 8) / e.cell.height());
    return std::isfinite(n) ? static_cast<int>(std::clamp(n, 1.0, 10000.0)) : 1;
}

// Each side may take up to 22% of the width: 1920 × 0.22 = 422.4, which holds 5 columns of 75. A
// narrow frame still gets one column.
int DesktopIconGrid::columnsPerSide() const {
    const Era e = era(skin);
    const double n = std::floor(frame.width() * 0.22 / e.cell.width());
    return std::isfinite(n) ? static_cast<int>(std::clamp(n, 1.0, 10000.0)) : 1;
}

int DesktopIconGrid::iconSide() const {
    return static_cast<int>(std::clamp(era(skin).iconSide * scale, 1.0, 4096.0));
}

// Reads the icons at the device pixel size they will be drawn at, and times the reading apart from
// the drawing for the log line.
std::vector<DesktopIconGrid::Zone> DesktopIconGrid::build() const {
    const auto started = Clock::now();
    const auto own = DesktopIcons::forScene(iconSide());
    return build(own, millisecondsSince(started, Clock::now()));
}

std::vector<DesktopIconGrid::Zone> DesktopIconGrid::build(
    const std::optional<std::vector<DesktopIcons::Icon>>& own, long long readMilliseconds) const {
    const int rowCount = rows();
    const int columns = columnsPerSide();
    std::vector<Zone> zones;
    const auto read = Clock::now();

    // No list at all is different from an empty one. Without a list the scene's built-in programs
    // are shown, at most one column of them; an empty list goes on to arrange() and still gets the
    // computer and the trash.
    if (!own) {
        const auto programs = SkinScene::desktop(sceneSkin(skin), std::min(rowCount, builtInCount));
        const std::vector<Item> items(programs.begin(), programs.end());
        if (auto zone = draw(items, rowCount, false, std::nullopt)) zones.push_back(std::move(*zone));
        return zones;
    }

    const Sides sides = arrange(*own);
    if (sides.dropped > 0 && Log::enabled())
        Log::print("desktop icons: " + std::to_string(sides.dropped) + " icons did not fit (" +
                   std::to_string(rowCount) + " rows × " + std::to_string(columns) + " columns a side)");

    if (auto zone = draw(sides.left, rowCount, false, std::nullopt)) zones.push_back(std::move(*zone));
    // The right strip is drawn for the corner alone too, even when all other icons fit on the
    // left.
    if (sides.corner || !sides.right.empty())
        if (auto zone = draw(sides.right, rowCount, true, sides.corner)) zones.push_back(std::move(*zone));

    if (Log::enabled())
        Log::print("desktop icons: " + std::to_string(own->size()) + " own" +
                   (DesktopIcons::raw() ? " (as they are)" : "") + ": read in " +
                   std::to_string(readMilliseconds) + " ms, drawn in " +
                   std::to_string(millisecondsSince(read, Clock::now())) + " ms");
    return zones;
}

// Orders the icons as computer, then the own ones, with the trash either in the right strip's
// corner or inside the list, and cuts that list into left, right and dropped. The icons that are
// dropped are the last ones.
DesktopIconGrid::Sides DesktopIconGrid::arrange(const std::vector<DesktopIcons::Icon>& own) const {
    const int rowCount = rows();
    Sides sides;
    // In the corner, or at the bottom of the first column when the list is long enough. The list
    // is built in order: an insert would move a variant that the compiler takes for unset.
    std::optional<std::size_t> trashAt;
    if (!era(skin).pixel())
        sides.corner = Program::trash;
    else
        trashAt = std::min<std::size_t>(own.size() + 1, static_cast<std::size_t>(rowCount - 1));
    std::vector<Item> list;
    const auto placeTrash = [&] {
        // Compares with the length so far, so it adds the trash once, when the list reaches that
        // index. An empty `trashAt` equals no length, so nothing is added when the trash has the
        // corner.
        if (trashAt == list.size()) list.emplace_back(Program::trash);
    };
    // Matters when there is a single row: the index is then 0 and the trash comes before the
    // computer.
    placeTrash();
    list.emplace_back(Program::computer);
    for (const auto& icon : own) {
        placeTrash();
        list.emplace_back(icon);
    }
    placeTrash();
    const std::size_t perSide =
        static_cast<std::size_t>(columnsPerSide()) * static_cast<std::size_t>(rowCount);
    const std::size_t leftCount = std::min(list.size(), perSide);
    // The corner uses up one cell of the right side. With 40 cells a side, 100 entries and a
    // corner, 40 go left, 39 go right and 21 are dropped.
    const std::size_t rightCount = std::min(list.size() - leftCount, perSide - (sides.corner ? 1 : 0));
    const auto begin = list.begin();
    sides.left.assign(begin, begin + static_cast<std::ptrdiff_t>(leftCount));
    sides.right.assign(begin + static_cast<std::ptrdiff_t>(leftCount),
                       begin + static_cast<std::ptrdiff_t>(leftCount + rightCount));
    sides.dropped = list.size() - leftCount - rightCount;
    return sides;
}

// Gives the cells column by column, each filled from the top down, in the strip's own coordinates
// with y up from its bottom. From the right, the first column is the one at the screen's edge. The
// corner's cell, if there is one, comes last in the result, after the `count` item cells.
std::vector<QRectF> DesktopIconGrid::cells(int count, int rowCount, bool fromRight, bool corner) const {
    const QSizeF cell = era(skin).cell;
    rowCount = std::max(1, rowCount);
    const int columns = std::max(1, (count + (corner ? 1 : 0) + rowCount - 1) / rowCount);
    const double zoneWidth = cell.width() * columns, zoneHeight = cell.height() * rowCount;
    std::vector<QRectF> out;
    for (int i = 0; i < count; ++i) {
        // Steps over the corner's slot, the last of the first column. With 4 rows and a corner,
        // item 2 stays in slot 2, while item 3 moves to slot 4, the top of the second column.
        const int u = corner && i >= rowCount - 1 ? i + 1 : i;
        const int c = u / rowCount, r = u % rowCount;
        const double x = fromRight ? zoneWidth - cell.width() * (c + 1) : cell.width() * c;
        out.emplace_back(x, zoneHeight - cell.height() * (r + 1), cell.width(), cell.height());
    }
    if (corner) out.emplace_back(fromRight ? zoneWidth - cell.width() : 0, 0, cell.width(), cell.height());
    return out;
}

QRectF DesktopIconGrid::iconBox(const QRectF& cell) const {
    const Era e = era(skin);
    const double s = e.iconSide;
    // Cells are y up: the cell's top is its largest y.
    return QRectF(std::round(cell.center().x() - s / 2), cell.y() + cell.height() - e.inset - s, s, s);
}

// Paints one strip and returns its bitmap with its place on the screen. There is no result when
// there is nothing to draw or the bitmap cannot be allocated. Own icons in the smooth styles are
// painted together first, and the loop at the end adds the remaining pictures, the arrows and the
// captions.
std::optional<DesktopIconGrid::Zone> DesktopIconGrid::draw(const std::vector<Item>& items, int rowCount,
                                                           bool fromRight,
                                                           const std::optional<Item>& corner) const {
    if (items.empty() && !corner) return std::nullopt;
    const Era e = era(skin);
    rowCount = std::max(1, rowCount);
    const int count = static_cast<int>(items.size());
    // Has to match the column count in cells(), or places would fall outside the bitmap.
    const int columns = std::max(1, (count + (corner ? 1 : 0) + rowCount - 1) / rowCount);
    const double zoneWidth = e.cell.width() * columns, zoneHeight = e.cell.height() * rowCount;
    const double s = std::isfinite(scale) && scale > 0 ? scale : 1;

    const auto pixels = [](double v) { return static_cast<int>(std::clamp(v, 1.0, 32768.0)); };
    QImage image(pixels(zoneWidth * s), pixels(zoneHeight * s), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return std::nullopt;
    // Set before the painter and the font metrics are made, since both take the resolution from
    // the image.
    image.setDotsPerMeterX(kIconGridDotsPerMeter);
    image.setDotsPerMeterY(kIconGridDotsPerMeter);
    image.fill(Qt::transparent);

    const std::vector<QRectF> places = cells(count, rowCount, fromRight, corner.has_value());
    // Places are y up from the zone's bottom; the painter's are y down.
    const auto flip = [zoneHeight](const QRectF& r) {
        return QRectF(r.x(), zoneHeight - r.y() - r.height(), r.width(), r.height());
    };
    const bool raw = DesktopIcons::raw();

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // From here on everything is given in points and the painter turns it into device pixels.
    painter.scale(s, s);

    const auto drawLabel = [&](const QString& text, double centreX, double labelTop, double width) {
        if (e.labelSize) {
            const QFont font = labelFont(text, *e.labelSize);
            // Measured against the bitmap and not the screen, so the widths used for wrapping and
            // centring are those of the text as drawn.
            const QFontMetricsF metrics(font, &image);
            const auto measure = [&](const QString& t) { return metrics.horizontalAdvance(t); };
            const double lineHeight = std::ceil(metrics.ascent() + metrics.descent() + metrics.leading());
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setRenderHint(QPainter::TextAntialiasing, true);
            painter.setFont(font);
            int i = 1;
            for (const QString& line : wrap(text, width, 2, measure)) {
                const double x = std::round(centreX - measure(line) / 2);
                // `labelTop` is y up and the painter is y down. Line i has its baseline i line
                // heights below the caption's top.
                const double baseline = zoneHeight - (labelTop - lineHeight * i);
                // The dark copy, one point right and down, goes first so that the white text lies
                // over it.
                painter.setPen(QColor::fromRgbF(0, 0, 0, 0.9f));
                painter.drawText(QPointF(x + 1, baseline + 1), line);
                painter.setPen(Qt::white);
                painter.drawText(QPointF(x, baseline), line);
                ++i;
            }
            painter.restore();
            return;
        }
        const PixelFont& font = PixelFont::desktop();
        // Wrapping, measuring and drawing all use the substituted text, so the line widths belong
        // to the characters that are shown.
        const QString shown = font.substituted(text);
        const auto measure = [&](const QString& t) { return double(pixelWidth(t)); };
        int v = 0;
        for (const QString& line : wrap(shown, width, 2, measure)) {
            const int lineWidth = pixelWidth(line);
            // Lines are 11 units apart, as high as the box behind each of them, so the boxes of
            // two lines meet without a gap or an overlap. Rounding down keeps the glyph pixels on
            // whole units.
            const double G = std::floor(labelTop - 11 * v);
            double x = std::floor(centreX - lineWidth / 2.0);
            if (labelBox)
                painter.fillRect(flip(QRectF(x - 1, G - 10, lineWidth + 2, 11)),
                                 QColor::fromRgbF(0, 128 / 255.0f, 128 / 255.0f));
            for (const char32_t c : line.toUcs4()) {
                const auto found = font.glyphs.find(c);
                if (found == font.glyphs.end()) {
                    // The same 3 + 1 that pixelWidth() counts for a character without a glyph, so
                    // the line stays centred.
                    x += 4;
                    continue;
                }
                const PixelFont::Glyph& rows = found->second;
                // A glyph is a list of rows from the top down, and each '1' becomes a square of
                // one unit. Row k therefore sits k units lower.
                for (std::size_t k = 0; k < rows.size(); ++k)
                    for (std::size_t j = 0; j < rows[k].size(); ++j)
                        if (rows[k][j] == '1')
                            painter.fillRect(flip(QRectF(x + double(j), G - 2 - double(k), 1, 1)), Qt::white);
                x += double(rows.empty() ? 0 : rows[0].size()) + 1;
            }
            ++v;
        }
    };

    const auto drawPicture = [&](const QImage& picture, const Fit& placed, const QRectF& target) {
        painter.save();
        // A sharp fit is a whole-number enlargement, and smoothing would blur its pixel edges.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, !placed.sharp);
        painter.drawImage(flip(target), picture);
        painter.restore();
    };

    // Draws what one cell still needs. `iconDrawn` means that the shared pass below has already
    // painted the own icons' pictures, which leaves the arrow and the caption. A program's icon is
    // drawn here in either case.
    const auto drawCell = [&](const Item& item, const QRectF& cell, bool iconDrawn) {
        const QRectF box = iconBox(cell);
        const double centreX = cell.center().x();
        const double labelTop = box.y() - 4;
        const double width = cell.width() - 4;
        if (const auto* program = std::get_if<Program>(&item)) {
            // Rests on the order in which Program is declared: the values after `documents` count
            // as shortcuts. A value added to that enum lands on one side or the other by its
            // position.
            const bool shortcut = static_cast<int>(*program) > static_cast<int>(Program::documents);
            SkinScene::icon(*program, painter, flip(box), e.pen, shortcut);
            drawLabel(QString::fromStdString(SkinScene::label(*program, false)), centreX, labelTop, width);
            return;
        }
        // What is not a program has to be an own icon; a further kind of Item would make this
        // pointer null.
        const DesktopIcons::Icon& icon = *ownIcon(item);
        if (!iconDrawn) {
            const Fit fit = DesktopIconGrid::fit(icon.image.size(), box, s);
            if (e.pixel() && !raw) {
                // In the pixel style the picture is first reduced to a canvas of one pixel per
                // point, then enlarged without smoothing, so it gets the same coarse pixels as the
                // drawn icons.
                SkinScene::PixelCanvas canvas(static_cast<int>(box.width()), static_cast<int>(box.height()));
                // The fit relative to the square, y down from its top.
                const QRectF inSquare(fit.rect.x() - box.x(), box.y() + box.height() - fit.rect.bottom(),
                                      fit.rect.width(), fit.rect.height());
                const QImage art = DesktopIcons::posterized(icon.image, canvas, inSquare, fit.sharp);
                painter.save();
                painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
                painter.drawImage(flip(box), art);
                painter.restore();
            } else if (e.pixel()) {
                // Icons shown as they are keep their own pixels here, but their rectangle is
                // widened to whole points.
                drawPicture(icon.image, fit, QRectF(fit.rect.toAlignedRect()));
            } else {
                drawPicture(icon.image, fit, fit.rect);
            }
        }
        // Comes after the picture, so the arrow lies on top of it.
        DesktopIcons::arrow(painter, flip(box), e.pen);
        drawLabel(icon.name, centreX, labelTop, width);
    };

    bool shared = false;
    // Paints all own icons of the strip in one layer, so that the shadow is worked out once for
    // the strip and not once for each icon. `shared` then tells drawCell() not to paint them
    // again.
    if (!e.pixel() && !raw) {
        std::vector<std::pair<const DesktopIcons::Icon*, QRectF>> own;
        for (int i = 0; i < count; ++i)
            if (const auto* icon = ownIcon(items[static_cast<std::size_t>(i)]))
                own.emplace_back(icon, iconBox(places[static_cast<std::size_t>(i)]));
        if (!own.empty()) {
            shared = true;
            const double side = e.iconSide;
            if (e.pen == SkinScene::Pen::Era::glass) {
                const SkinScene::Pen pen{&painter, QRectF(), e.pen, nullptr};
                const SkinScene::Tint black{0, 0, 0};
                // A flat shade at each icon's foot, painted before the icons so that they stand on
                // it. For a side of 48 it starts 6 in from the left, is 36 wide and 6 high, and
                // reaches 2.25 below the icon square.
                for (const auto& [icon, box] : own)
                    pen.ellipseShade(flip(QRectF(box.x() + 4.0 / 32 * side, box.y() - 1.5 / 32 * side,
                                                 24.0 / 32 * side, 4.0 / 32 * side)),
                                     {{black, 0, 0.4}, {black, 1, 0}});
            }
            const bool glass = e.pen == SkinScene::Pen::Era::glass;
            // Offsets are y down here: the shadow falls below the icons.
            const QPointF offset = glass ? QPointF(0, 2) : QPointF(1.5, 1.5);
            const double blur = glass ? 4 : 2.5;
            const QColor colour = QColor::fromRgbF(0, 0, 0, glass ? 0.5f : 0.45f);
            drawWithShadow(painter, QRectF(0, 0, zoneWidth, zoneHeight), colour, offset, blur,
                           [&](QPainter& q) {
                               for (const auto& [icon, box] : own) {
                                   const Fit fit = DesktopIconGrid::fit(icon->image.size(), box, s);
                                   q.save();
                                   q.setRenderHint(QPainter::SmoothPixmapTransform, !fit.sharp);
                                   q.drawImage(flip(fit.rect), icon->image);
                                   q.restore();
                                   // A picture without transparency is a plain rectangle, so it
                                   // gets a thin outline. Moving the line in by half a unit keeps
                                   // the 1 wide stroke inside the picture's edge.
                                   if (!icon->image.hasAlphaChannel()) {
                                       q.save();
                                       q.setRenderHint(QPainter::Antialiasing, true);
                                       q.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.35f), 1));
                                       q.setBrush(Qt::NoBrush);
                                       q.drawRect(flip(fit.rect).adjusted(0.5, 0.5, -0.5, -0.5));
                                       q.restore();
                                   }
                               }
                           });
        }
    }

    for (int i = 0; i < count; ++i)
        drawCell(items[static_cast<std::size_t>(i)], places[static_cast<std::size_t>(i)], shared);
    // cells() put the corner's place last. The shared pass collects from `items` only, so an own
    // icon passed as the corner would get no picture after it; arrange() puts only the trash
    // there.
    if (corner) drawCell(*corner, places.back(), shared);
    // Ends the painting before the bitmap is copied into the result, because Qt makes a full copy
    // of an image that is still being painted on.
    painter.end();

    const double x = fromRight ? frame.width() - zoneWidth : 0;
    // Measured from the frame's own lower left corner, with the strip hanging from `top`. In a
    // frame 1080 high with top 28, 13 rows of 75 give y = 1080 − 28 − 975 = 77.
    return Zone{image, QRectF(x, frame.height() - top - zoneHeight, zoneWidth, zoneHeight)};
}

// Breaks a caption into at most `lines` lines, filling each with as many words as fit, and ends
// the last one with an ellipsis when text is left over. With 2 lines, a width of 10 and characters
// of width 1, "annual report budget final" becomes "annual" and "report bu…". Text without any
// words comes back unchanged as the only line.
std::vector<QString> DesktopIconGrid::wrap(const QString& text, double width, int lines,
                                           const std::function<double(const QString&)>& measure) {
    lines = std::max(1, lines);
    const auto fits = [&](const QString& t) { return measure(t) <= width; };
    std::vector<QString> out;
    // Only the kept lines and the start of the rest show: once the rest is wider than a line,
    // nothing after it can change the caption, so a long name costs no more than its start.
    bool enough = false;
    const auto finish = [&](const QString& line) {
        out.push_back(line);
        if (static_cast<int>(out.size()) <= lines) return;
        QStringList rest;
        for (std::size_t i = static_cast<std::size_t>(lines - 1); i < out.size(); ++i) rest << out[i];
        // The lines from the last visible one on are joined again, because the ellipsis is placed
        // in that joined text. Once it is too wide, the loops below can stop.
        enough = !fits(rest.join(' '));
    };
    QString current;
    for (const QString& word : text.split(' ', Qt::SkipEmptyParts)) {
        if (enough) break;
        if (!current.isEmpty()) {
            const QString joined = current + ' ' + word;
            if (fits(joined)) {
                current = joined;
                continue;
            }
            finish(current);
            current.clear();
        }
        // A word wider than the line is cut after whole characters: the longest start that
        // fits, at least one character, line by line.
        const std::vector<qsizetype> ends = graphemeEnds(word);
        std::size_t done = 0;
        while (done < ends.size() && !enough) {
            const qsizetype from = done == 0 ? 0 : ends[done - 1];
            const auto piece = [&](std::size_t count) {
                // `count` is relative to `done`, and the early return for 0 avoids reading before
                // the first end.
                return count == 0 ? QString() : word.mid(from, ends[done + count - 1] - from);
            };
            const std::size_t left = ends.size() - done;
            const std::size_t fitting = longestFit(left, [&](std::size_t count) { return fits(piece(count)); });
            if (fitting == left) {
                // The tail of the word stays open as the current line, so the next word can still
                // join it.
                current = piece(left);
                break;
            }
            // Taking at least one character moves the loop forward even when the width is smaller
            // than a single character; such a piece is wider than the line.
            finish(piece(std::max<std::size_t>(fitting, 1)));
            done += std::max<std::size_t>(fitting, 1);
        }
    }
    if (!current.isEmpty() && !enough) finish(current);
    if (out.empty()) return {text};
    if (static_cast<int>(out.size()) <= lines) return out;
    std::vector<QString> kept(out.begin(), out.begin() + (lines - 1));
    QStringList restParts;
    for (std::size_t i = static_cast<std::size_t>(lines - 1); i < out.size(); ++i) restParts << out[i];
    const QString rest = restParts.join(' ');
    const QString ellipsis = QStringLiteral("…");
    const std::vector<qsizetype> ends = graphemeEnds(rest);
    // Measured together with the ellipsis, so the finished line keeps to the width. If not even
    // one character fits beside it, the ellipsis stands alone.
    const std::size_t count = longestFit(ends.size(), [&](std::size_t n) {
        return fits(rest.left(n == 0 ? 0 : ends[n - 1]) + ellipsis);
    });
    // Spaces at the cut are removed next, so that a cut after "report " gives "report…".
    QString last = rest.left(count == 0 ? 0 : ends[count - 1]);
    while (last.endsWith(' ')) last.chop(1);
    kept.push_back(last + ellipsis);
    return kept;
}

// Asks the font's own character table, without the substitutes Qt would bring in when drawing.
// Whole code points are tested, so an emoji is not split into surrogates. Empty text is covered by
// any valid font.
bool DesktopIconGrid::covers(const QFont& font, const QString& text) {
    const QRawFont raw = QRawFont::fromFont(font);
    if (!raw.isValid()) return false;
    for (const char32_t c : text.toUcs4())
        if (!raw.supportsCharacter(c)) return false;
    return true;
}

// Does the loading ahead of the first caption. The results are ignored because labelFont() checks
// again which fonts it can use.
void DesktopIconGrid::registerLabelFonts() {
    (void)SkinFonts::available();
    ptSansRegistered();
}

// Picks one font for the whole caption: Selawik if it has every character, else PT Sans if it has,
// else the system font. Text with a Cyrillic letter takes PT Sans even when some other character,
// such as an emoji, is missing from it.
QFont DesktopIconGrid::labelFont(const QString& text, double size) {
    if (SkinFonts::available()) {
        const QFont selawik = SkinFonts::selawik(size, QFont::Normal);
        if (covers(selawik, text)) return selawik;
    }
    ptSansRegistered();
    if (SkinFonts::hasFace("PT Sans", "Regular")) {
        QFont pt("PT Sans");
        pt.setStyleName("Regular");
        // Qt does not accept a point size of zero or less, so 1 is used instead.
        pt.setPointSizeF(size > 0 ? size : 1);
        if (covers(pt, text)) return pt;
        const bool cyrillic = std::any_of(
            text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x0400 && c.unicode() <= 0x04FF; });
        if (cyrillic) return pt;
    }
    return SkinFonts::system(size, QFont::Normal);
}

// The width of a line in the pixel font: each glyph's width and a gap of 1, without the gap after
// the last. Glyphs 5 and 3 wide give 6 + 4 − 1 = 9. A character that has no glyph counts as 3
// wide, and empty text gives 0 and not −1.
int DesktopIconGrid::pixelWidth(const QString& text) {
    const PixelFont& font = PixelFont::desktop();
    int width = 0;
    bool any = false;
    for (const char32_t c : text.toUcs4()) {
        const auto found = font.glyphs.find(c);
        const int glyph = found == font.glyphs.end() || found->second.empty()
                              ? 3
                              : static_cast<int>(found->second.front().size());
        width += glyph + 1;
        any = true;
    }
    return any ? width - 1 : 0;
}

}  // namespace orvane
