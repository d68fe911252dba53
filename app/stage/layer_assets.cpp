/*
 * Prepares the pictures that layer-drawn windows are put together from: stretchable shadows,
 * window lights, an atlas of titles, a separator and a soft-edged sheet piece.
 * LayerAssets::build() first settles the shape, from a look or the built-in one with configured
 * overrides on top, and then renders the rest from it, so the overrides must come before any
 * drawing. At display time shadow() picks the largest shadow cut that fits a window, and fitting()
 * with cell() finds a title and its place in the atlas. Centre and cell rectangles are fractions
 * counted from the bottom, while picture rows run from the top.
 */
#include "app/stage/layer_assets.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <vector>

#include "app/stage/glass_blur.h"
#include "app/stage/stage_config.h"
#include "core/base/numeric.h"
#include "platform/log/log.h"

namespace orvane {

namespace {

// 72 points an inch over 0.0254 metres an inch, about 2835 dots a metre. At that density a
// 13-point font is 13 units high, and the painter's scale alone decides the pixels.
constexpr double kPointsPerMeter = 72 / 0.0254;  // so that a font's points are picture units

QImage transparentPicture(int w, int h) {
    // Impossible or huge sizes yield a null picture, which most callers test for before they draw.
    if (w < 1 || h < 1 || w > 16384 || h > 16384) return QImage();
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    if (img.isNull()) return img;
    // A new QImage holds undefined pixels, so it must be cleared before anything is blended onto
    // it.
    img.fill(Qt::transparent);
    img.setDotsPerMeterX(saturatingRound<int>(kPointsPerMeter));
    img.setDotsPerMeterY(saturatingRound<int>(kPointsPerMeter));
    return img;
}

// The radius is held to half the shorter side, so a 64 × 64 body turns into a circle at 32 and
// larger values change nothing.
QPainterPath roundedRect(const QRectF& r, double radius) {
    QPainterPath p;
    const double rr = std::clamp(radius, 0.0, std::min(r.width(), r.height()) / 2);
    p.addRoundedRect(r, rr, rr);
    return p;
}

// A size that is not positive falls back to 13, and an unknown weight name to bold.
QFont titleFont(const LayerShape& shape) {
    QFont f;
    f.setPointSizeF(shape.titleFontSize > 0 ? shape.titleFontSize : 13);
    const std::string& w = shape.titleFontWeight;
    f.setWeight(w == "regular"    ? QFont::Normal
                : w == "medium"   ? QFont::Medium
                : w == "semibold" ? QFont::DemiBold
                                  : QFont::Bold);
    return f;
}

std::string fullTitle(int n) { return "motion#" + std::to_string(n); }

const char* const kEllipsis = "\u2026";

}  // namespace

// ---------------------------------------------------------------------------------------
// Shadow

std::optional<LayerShadow> LayerShadow::trimmed(double radius, double extra) const {
    const int W = image.width(), H = image.height();
    if (W < 1 || H < 1) return std::nullopt;
    const double s = scale > 0 ? scale : 1;
    // The margins are the pixels on either side of the stretchable centre. The centre counts y
    // from the bottom, so minY gives the bottom margin.
    const double mLeft = center.minX() * W, mRight = W - center.maxX() * W;
    const double mBottom = center.minY() * H, mTop = H - center.maxY() * H;
    // Keeps the inset, the corner radius and some extra, turned from points into pixels, but no
    // more than the picture has. At scale 1 with inset 48, radius 10 and extra 12 that is 70
    // pixels a side.
    auto cap = [&](double inset, double margin) {
        return saturatingCast<int>(std::min(std::ceil(s * (inset + radius + extra)), margin));
    };
    const int l = cap(left(), mLeft), r = cap(right(), mRight), b = cap(bottom(), mBottom),
              t = cap(top(), mTop);
    // If neither direction gets smaller, the cut would just repeat the full picture.
    if (l + r >= mLeft + mRight && b + t >= mBottom + mTop) return std::nullopt;
    if (l < 0 || r < 0 || b < 0 || t < 0) return std::nullopt;
    // One pixel stays between the sides as the stretchable centre: 70 + 1 + 70 makes 141.
    const int nw = l + 1 + r, nh = b + 1 + t;
    QImage out = transparentPicture(nw, nh);
    if (out.isNull()) return std::nullopt;
    {
        QPainter p(&out);
        // Pixels are copied with their alpha, not blended.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        // Quadrants in y-down picture space: the bottom ones hold the old picture's bottom
        // rows, the right ones its right columns.
        auto quadrant = [&](QRect clip, QPoint at) {
            if (clip.isEmpty()) return;
            p.setClipRect(clip);
            p.drawImage(at, image);
        };
        // The bottom-left quadrant also takes the centre column and row, so the four clips cover
        // the picture without overlap. Right quadrants are shifted by nw - W and bottom ones by nh
        // - H to line up the outer edges: cutting 160 columns to 141 draws the right side at x
        // -19.
        quadrant(QRect(0, nh - (b + 1), l + 1, b + 1), QPoint(0, nh - H));
        quadrant(QRect(0, 0, l + 1, t), QPoint(0, 0));
        quadrant(QRect(l + 1, nh - (b + 1), r, b + 1), QPoint(nw - W, nh - H));
        quadrant(QRect(l + 1, 0, r, t), QPoint(nw - W, 0));
    }
    LayerShadow result;
    result.image = out;
    // Just the middle was removed, so the outer distances to the window body are unchanged.
    result.insets = insets;
    result.scale = scale;
    result.center = Rect(double(l) / nw, double(b) / nh, 1.0 / nw, 1.0 / nh);
    return result;
}

// The full picture comes first, followed by ever smaller cuts; shadow() relies on this order.
// Extras that save nothing are left out.
std::vector<LayerShadow> LayerShadow::cuts(double radius) const {
    std::vector<LayerShadow> list{*this};
    for (double e : {24.0, 12.0, 4.0, 0.0})
        if (auto t = trimmed(radius, e)) list.push_back(std::move(*t));
    return list;
}

// ---------------------------------------------------------------------------------------
// Atlas

Rect LayerAtlas::cell(int c, double width) const {
    // An atlas that was not filled may have no columns or rows; 1 avoids a division by zero.
    const int cols = std::max(1, columns), rws = std::max(1, rows);
    // Cells are numbered along rows from the top, but the result counts from the bottom. With 8
    // columns and 4 rows, cell 9 lies in the second row: x is 1/8 and y is 1 - 2/4 = 0.5. The
    // width is narrowed to the title's own, so the empty rest of the cell is not shown.
    return Rect(double(c % cols) / cols, 1 - double(c / cols + 1) / rws,
                std::min(width / kCellWidth, 1.0) / cols, 1.0 / rws);
}

std::optional<std::pair<int, double>> LayerAtlas::fitting(long long n, double room) const {
    // Numbers wrap after 128, so 129 uses the title of 1 again. The mask also keeps the index from
    // going negative for zero or less: 0 gives 127.
    const int i = static_cast<int>((n - 1) & 127);
    if (static_cast<std::size_t>(i) < titleWidths.size() && room >= titleWidths[static_cast<std::size_t>(i)])
        return std::pair<int, double>{i, titleWidths[static_cast<std::size_t>(i)]};
    const std::string full = fullTitle(i + 1);
    // Tries the longest shortened form first: for motion#12 that is "motion#1…", then "motion#…",
    // down to "m…". The loop ends at one letter, so the unsigned k cannot wrap below zero. If even
    // that is too wide, there is no title.
    for (std::size_t k = full.size() - 1; k >= 1; --k) {
        auto it = cut.find(full.substr(0, k) + kEllipsis);
        if (it != cut.end() && it->second.second <= room) return it->second;
    }
    return std::nullopt;
}

// Many titles share their beginnings, such as "motion#…", so each shortened text is kept once. The
// order matters because makeAtlas() turns a position in this list into a cell number.
std::vector<std::string> LayerAtlas::shortenedTitles() {
    std::vector<std::string> list;
    for (int n = 1; n <= kTitles; ++n) {
        const std::string full = fullTitle(n);
        for (std::size_t k = 1; k < full.size(); ++k) {
            std::string s = full.substr(0, k) + kEllipsis;
            if (std::find(list.begin(), list.end(), s) == list.end()) list.push_back(std::move(s));
        }
    }
    return list;
}

// ---------------------------------------------------------------------------------------
// Renderers

LayerShadow LayerAssets::makeShadow(double scale, double radius) {
    const double s = scale > 0 ? scale : 1;
    // 160 points are the 64-point body with 48 points on each side; at scale 2 the picture is 320
    // pixels wide.
    const int p = std::max(1, saturatingCast<int>(160 * s));
    LayerShadow shadow;
    shadow.insets = {48, 48, 48, 48};
    shadow.center = Rect(0.5, 0.5, 1.0 / p, 1.0 / p);
    shadow.scale = s;
    QImage img = transparentPicture(p, p);
    // Without a picture the insets and centre are still usable, and trimmed() finds nothing to
    // cut.
    if (img.isNull()) return shadow;
    // Drawing in points with y down; the 64-point body sits in the middle, so flipping only
    // moves the 8-point drop offset, which points down the screen.
    QImage caster = transparentPicture(p, p);
    {
        QPainter c(&caster);
        c.setRenderHint(QPainter::Antialiasing);
        c.scale(s, s);
        c.fillPath(roundedRect(QRectF(48, 48 + 8, 64, 64), radius), QColor(0, 0, 0, 255));
    }
    // The blur works in pixels, so the sigma in points is multiplied by the scale: 11.85 at scale
    // 1, 23.7 at scale 2.
    gaussianBlur(caster, 23.7 / 2 * s);
    {
        QPainter q(&img);
        // The blurred caster is fully black, so the strength of the shadow is set here, then reset
        // for the crisp drawing that follows.
        q.setOpacity(0.443);
        q.drawImage(0, 0, caster);
        q.setOpacity(1);
        q.setRenderHint(QPainter::Antialiasing);
        q.scale(s, s);
        // Empties the area under the body, so that the shadow does not darken a translucent
        // window. The hole is one point larger on every side, and its radius grows by one to keep
        // the corners concentric. It must come before the outline, which it would otherwise erase.
        q.setCompositionMode(QPainter::CompositionMode_Clear);
        q.fillPath(roundedRect(QRectF(47, 47, 66, 66), radius + 1), Qt::black);
        q.setCompositionMode(QPainter::CompositionMode_SourceOver);
        // Half a pixel in points. The pen is one pixel wide, so moving its path out by half puts
        // the line just outside the body: at scale 2 the left edge covers 47.5 to 48.
        const double g = 0.5 / s;
        QPen pen(QColor::fromRgbF(0, 0, 0, 0.85f));
        pen.setWidthF(1 / s);
        q.setPen(pen);
        q.setBrush(Qt::NoBrush);
        q.drawPath(roundedRect(QRectF(48 - g, 48 - g, 64 + 2 * g, 64 + 2 * g), radius + g));
    }
    shadow.image = img;
    return shadow;
}

QImage LayerAssets::makeSeparator(double scale, const LayerShape& shape) {
    // A scale between 1 and 2, such as 1.5, uses the 1x rows.
    std::vector<double> rows = scale >= 2 ? shape.separator2x : shape.separator1x;
    // One transparent row stands in for an empty list, and the cap below keeps the height within
    // what transparentPicture() accepts.
    if (rows.empty()) rows = {0};
    if (rows.size() > 4096) rows.resize(4096);
    QImage img = transparentPicture(1, static_cast<int>(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int a = std::clamp(saturatingRound<int>(std::clamp(rows[i], 0.0, 1.0) * 255), 0, 255);
        // Black has zero colour channels at any alpha, so the value is already premultiplied. An
        // entry of 0.2 becomes alpha 51.
        img.setPixel(0, static_cast<int>(i), qRgba(0, 0, 0, a));
    }
    return img;
}

LayerAtlas LayerAssets::makeAtlas(double scale, double lightsAlpha, double titleAlpha,
                                  const LayerShape& shape, double ink, double titleBarHeight) {
    const double s = scale > 0 ? scale : 1;
    LayerAtlas atlas;
    atlas.titleBarHeight = titleBarHeight;
    // One grey level for lights and titles: 0 is black ink, 1 is white.
    const float level = static_cast<float>(std::clamp(ink, 0.0, 1.0));

    atlas.lights = transparentPicture(std::max(1, saturatingCast<int>(s * shape.lightsWidth)),
                                      std::max(1, saturatingCast<int>(s * titleBarHeight)));
    if (!atlas.lights.isNull()) {
        QPainter p(&atlas.lights);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(s, s);
        p.setPen(Qt::NoPen);
        p.setBrush(
            QColor::fromRgbF(level, level, level, static_cast<float>(std::clamp(lightsAlpha, 0.0, 1.0))));
        const double d = shape.lightDiameter;
        // The shape gives the centres of the lights, so half the diameter is taken off to get each
        // ellipse's corner.
        for (const Point& l : shape.lights) p.drawEllipse(QRectF(l.x - d / 2, l.y - d / 2, d, d));
    }

    const std::vector<std::string> shortened = LayerAtlas::shortenedTitles();
    const int cells = LayerAtlas::kTitles + static_cast<int>(shortened.size());
    atlas.columns = 8;
    // Rounded up to whole rows: 9 cells need (9 + 7) / 8 = 2.
    atlas.rows = (cells + 7) / 8;
    const int cw = saturatingCast<int>(s * LayerAtlas::kCellWidth),
              ch = saturatingCast<int>(s * LayerAtlas::kCellHeight);
    atlas.titles = transparentPicture(std::max(1, cw * 8), std::max(1, ch * atlas.rows));

    const QFont font = titleFont(shape);
    const QColor colour =
        QColor::fromRgbF(level, level, level, static_cast<float>(std::clamp(titleAlpha, 0.0, 1.0)));
    // Left empty when the title picture could not be made; the titles are then still measured, and
    // the widths stay complete.
    std::optional<QPainter> painter;
    if (!atlas.titles.isNull()) {
        painter.emplace(&atlas.titles);
        painter->setRenderHint(QPainter::TextAntialiasing);
        painter->scale(s, s);
        painter->setFont(font);
        painter->setPen(colour);
    }
    // Measured against the picture itself, so the text is sized with the same dots a metre as it
    // is drawn with.
    const QFontMetricsF metrics(font, atlas.titles.isNull() ? nullptr : &atlas.titles);
    auto draw = [&](int c, const std::string& text) {
        const QString q = QString::fromStdString(text);
        // Rounded up to a whole unit, so the narrowed cell does not cut off the last part of the
        // text.
        const double width = std::ceil(metrics.horizontalAdvance(q));
        if (painter) {
            const QRectF rect((c % 8) * LayerAtlas::kCellWidth, (c / 8) * LayerAtlas::kCellHeight,
                              LayerAtlas::kCellWidth, LayerAtlas::kCellHeight);
            painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, q);
        }
        return width;
    };
    // Title n goes into cell n - 1 and its width to the same index, which fitting() counts on when
    // it returns one number for both.
    for (int n = 1; n <= LayerAtlas::kTitles; ++n) atlas.titleWidths.push_back(draw(n - 1, fullTitle(n)));
    for (std::size_t i = 0; i < shortened.size(); ++i) {
        // Shortened titles follow straight after the full ones; the map keeps the cell and width
        // for each text.
        const int c = LayerAtlas::kTitles + static_cast<int>(i);
        atlas.cut[shortened[i]] = {c, draw(c, shortened[i])};
    }
    return atlas;
}

// ---------------------------------------------------------------------------------------
// Assets

const LayerShadow& LayerAssets::shadow(bool round, Size size) const {
    // The lists run from the largest cut to the smallest, so the first that fits keeps the most of
    // the shadow.
    const std::vector<LayerShadow>& list = round ? roundShadows : squareShadows;
    const LayerShadow& fallback = round ? roundShadow : squareShadow;
    if (list.empty()) return fallback;
    const LayerShadow& first = list.front();
    for (const LayerShadow& sh : list) {
        // A cut fits when the window with its insets is at least as large as the parts that must
        // not be stretched. At scale 1 with insets of 48, the 160-pixel picture needs 159 and so a
        // body 63 wide; a 141-pixel cut needs 140, a body of 44.
        const double s = sh.scale > 0 ? sh.scale : 1;
        const bool fitsW =
            size.width + first.left() + first.right() >= (sh.image.width() / s) * (1 - sh.center.width());
        const bool fitsH =
            size.height + first.top() + first.bottom() >= (sh.image.height() / s) * (1 - sh.center.height());
        if (fitsW && fitsH) return sh;
    }
    // A window too small for all the cuts gets the smallest.
    return list.back();
}

LayerAssets LayerAssets::build(const Inputs& in) {
    LayerAssets a;
    a.scale = in.scale;
    // Whether this is null decides between measured and built-in values throughout the function.
    const LayerLook* look = in.look ? &in.look->look : nullptr;

    a.shape = look && look->shape ? *look->shape : LayerShape::builtIn(in.glass, in.dark);
    const StageConfig& config = StageConfig::current();
    // Configured values win over both the look and the built-in shape. The radius must be final
    // here, as the shadows and their cuts use it.
    if (config.cornerRadius) a.shape.cornerRadius = *config.cornerRadius;
    if (config.titleShift) a.shape.titleShift = *config.titleShift;
    if (config.titleLift) a.shape.titleLift = *config.titleLift;
    if (config.lightDiameter) a.shape.lightDiameter = *config.lightDiameter;
    if (config.titleFontWeight) a.shape.titleFontWeight = *config.titleFontWeight;

    if (look) {
        a.roundShadow.image = in.look->shadow;
        a.roundShadow.insets = look->shadowInsets;
        const auto& c = look->shadowCenter;
        a.roundShadow.center = Rect(c[0], c[1], c[2], c[3]);
        // A look's shadow was made at the look's own scale, which may differ from in.scale, so its
        // pixels must be converted with that one.
        a.roundShadow.scale = in.look->scale;
    } else {
        a.roundShadow = makeShadow(in.scale, a.shape.cornerRadius);
    }
    // Drawn here even with a look, which supplies just the rounded shadow.
    a.squareShadow = makeShadow(in.scale, 0);
    a.roundShadows = a.roundShadow.cuts(a.shape.cornerRadius);
    a.squareShadows = a.squareShadow.cuts(0);

    const double lightsAlpha = look ? look->lightsAlpha : 0.153;
    // Stronger than a measured look's usual value: without vibrancy behind them, fainter titles
    // would not read on X11.
    const double titleAlpha = look ? look->titleAlpha : 0.85;
    // A look may set its own ink; otherwise titles and lights are white on dark and black on
    // light.
    const double ink = look && look->ink ? *look->ink : (in.dark ? 1 : 0);
    a.atlas = makeAtlas(in.scale, lightsAlpha, titleAlpha, a.shape, ink, in.titleBarHeight);
    a.separator = makeSeparator(in.scale, a.shape);
    // Without a look the bar follows the window theme, and the ink (below) with it.
    if (!look && !in.dark) a.gray = {236.0, 236.0, 236.0};
    if (look) {
        a.gray = look->gray;
        a.tint = look->tint;
        a.rimAlpha = look->rimAlpha;
    }
    a.art = in.art;
    a.calibrated = look != nullptr;

    if (!look && Log::enabled())
        Log::print("layers: no look for " + std::string(kLookSystemName) + " at " +
                   std::to_string(saturatingCast<long long>(in.scale)) + "x, using the built-in one");
    return a;
}

// ---------------------------------------------------------------------------------------
// Sheet pieces

std::optional<SheetPiece> sheetPiece(double scale) {
    // Pieces are kept for the life of the process under the exact scale. The map has no lock, so
    // calls must come from one thread. Failed sizes are not stored and are tried again.
    static std::map<double, SheetPiece> pieces;
    if (auto it = pieces.find(scale); it != pieces.end()) return it->second;
    const int b = saturatingRound<int>(14 * scale);
    if (b < 1 || b > 2048) return std::nullopt;
    // Two soft borders of 14 points with one full pixel between them: at scale 1, 14 + 1 + 14 = 29
    // pixels.
    const int n = 2 * b + 1;
    QImage img(n, n, QImage::Format_Alpha8);
    if (img.isNull()) return std::nullopt;
    // A smooth ramp from 0 at either outer edge to 1 in the middle, flat at both ends so that no
    // crease shows. With b = 14, position 7 gives t = 0.5 and the result 0.5; position 21 mirrors
    // it.
    auto f = [b](int v) {
        const double t = std::clamp(double(std::min(v, 2 * b - v)) / b, 0.0, 1.0);
        return t * t * (3 - 2 * t);
    };
    for (int i = 0; i < n; ++i) {
        uchar* row = img.scanLine(i);
        // Multiplying the two ramps rounds the corners off: where both are 0.5 the alpha is 0.25 ×
        // 255, stored as 64.
        for (int j = 0; j < n; ++j) row[j] = static_cast<uchar>(std::lround(f(i) * f(j) * 255));
    }
    // The centre is the single full pixel, the part that can be stretched without distorting the
    // soft borders.
    SheetPiece piece{img, Rect(double(b) / n, double(b) / n, 1.0 / n, 1.0 / n)};
    pieces.emplace(scale, piece);
    return piece;
}

}  // namespace orvane
