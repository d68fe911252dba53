/*
 * Draws the text and line work of the surveillance look on the CPU, over a picture whose patches
 * the kernel has already painted. One canvas carries the painter, scale, colours and text cache to
 * the drawing steps. Patches are split in two groups: one gets its error text beneath the boxes,
 * the other is painted again above them so that it hides them. A list of occupied rectangles
 * passes from the header to the boxes and keeps their texts apart. Cell sizes and seeds must match
 * the kernel's, or the repainted blocks would miss the ones below.
 */
#include "app/effects/cctv_overlay.h"

#include <QDateTime>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

#include "app/effects/text_lines.h"
#include "core/window/cctv_field.h"
#include "platform/pixels/pixel_buffer.h"

namespace orvane {

namespace CCTVOverlay {

namespace {

using Labels = CCTVTrackingSettings::Labels;

// Limits the crosses that come from keypoints; those at the centres of tracks are added on top of
// it.
constexpr std::size_t kMaxKeypoints = 14;
const QColor kNearBlack = QColor::fromRgbF(0.06f, 0.06f, 0.08f);

// The Rec. 709 weights add up to 1, so white gives 1. Pure green gives 0.7152 and gets dark text,
// pure red gives 0.2126 and gets white.
float luma(const std::array<float, 3>& c) { return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2]; }

QColor colourOf(const std::array<float, 3>& c, float alpha = 1) {
    return QColor::fromRgbF(c[0], c[1], c[2], alpha);
}

// Dark text on light colours, white on dark ones.
QColor textOn(const std::array<float, 3>& c) { return luma(c) > 0.6f ? kNearBlack : QColor(Qt::white); }

// The first call only measures, the second writes. The extra byte is for the terminator, which
// falls on the string's own. A formatting error gives an empty string. The arguments must fit the
// pattern's specifiers, as with snprintf itself.
std::string format(const char* pattern, auto... args) {
    const int n = std::snprintf(nullptr, 0, pattern, args...);
    std::string out(static_cast<std::size_t>(std::max(n, 0)), '\0');
    std::snprintf(out.data(), out.size() + 1, pattern, args...);
    return out;
}

// Holds references to the painter, settings and text cache, so it must not outlive the draw call
// that builds it. The unit is 1 when the picture's shorter side is 1080.
struct Canvas {
    QPainter& painter;
    QSizeF size;
    double unit = 1;
    const CCTVTrackingSettings& settings;
    std::array<float, 3> main;
    std::array<float, 3> second;
    TextLines& lines;

    // Pixel sizes stand for the point sizes; Qt takes whole pixels.
    QFont font(double points) const {
        const bool mono = settings.font == CCTVTrackingSettings::Font::mono;
        QFont f(mono ? QStringLiteral("DejaVu Sans Mono") : QStringLiteral("DejaVu Sans"));
        f.setStyleHint(mono ? QFont::Monospace : QFont::SansSerif);
        f.setWeight(QFont::Normal);
        // A 12 point text at a unit of 0.667 and a text size of 1 comes to 8 pixels. The lower
        // bound of 1 is there because Qt does not accept a pixel size of 0.
        const double pixels = points * unit * settings.textSize;
        f.setPixelSize(std::max(1, static_cast<int>(std::lround(pixels))));
        return f;
    }

    // The line with its top at `top`.
    void text(const TextLines::Line& line, double x, double top) const {
        // Lines are placed by their baseline, so the ascent is added to get there from the top.
        drawLine(painter, line, QPointF(x, top + line.ascent));
    }

    QRectF pixels(const Rect& r) const {
        return {r.origin.x * size.width(), r.origin.y * size.height(), r.size.width * size.width(),
                r.size.height * size.height()};
    }
};

double lineHeight(const QFont& font) {
    const QFontMetricsF m(font);
    return m.ascent() + m.descent();
}

// Rectangles that merely share an edge do not count as intersecting, and an empty list leaves any
// place free.
bool clear(const QRectF& r, const std::vector<QRectF>& avoid) {
    return std::none_of(avoid.begin(), avoid.end(), [&](const QRectF& a) { return a.intersects(r); });
}

void drawErrors(const Canvas& c, std::span<const CCTV::Patch> patches) {
    const QFont font = c.font(12);
    const double step = lineHeight(font) * 1.15;
    for (const CCTV::Patch& patch : patches) {
        if (patch.lines.empty()) continue;
        // The text lies on the patch's flat colour, so its contrast is chosen from that colour and
        // not from the picture.
        const QColor colour = textOn(patch.secondary ? c.second : c.main);
        const QRectF r = c.pixels(patch.rect);
        // The text position is a fraction of the patch, so the lines move and scale along with it.
        const double x = r.x() + patch.textAt.x * r.width();
        double y = r.y() + patch.textAt.y * r.height();
        for (const std::string& text : patch.lines) {
            c.text(c.lines.line(QString::fromStdString(text), font, colour), x, y);
            y += step;
        }
    }
}

// Returns the padded areas of the three texts, which box labels must then keep clear of.
std::vector<QRectF> drawHeader(const Canvas& c, std::chrono::system_clock::time_point stamp) {
    const QFont font = c.font(11);
    const QColor colour = QColor::fromRgbF(1, 1, 1, 0.9f);
    const double u = c.unit;
    const double top = 34 * u;
    const double width = c.size.width();
    // The time stored with the frame is shown, in the local time zone, and not the time of
    // drawing.
    const QString date =
        QDateTime::fromMSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::milliseconds>(stamp.time_since_epoch()).count())
            .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));

    std::vector<QRectF> avoid;
    // The x function gets the measured width, which is what centring and right alignment need. In
    // a picture 1920 wide, a text of 200 starts at 860 when centred and at 1528 when it ends at
    // 0.9 of the width.
    const auto place = [&](const QString& text, auto x) {
        const TextLines::Line line = c.lines.line(text, font, colour);
        const double left = x(line.width);
        c.text(line, left, top);
        avoid.emplace_back(left - 6 * u, top - 4 * u, line.width + 12 * u,
                           line.ascent + line.descent + 8 * u);
    };
    place(QStringLiteral("CCTV"), [&](double) { return 0.1 * width; });
    place(QString::fromUtf8("CAM_01 · REC"), [&](double w) { return (width - w) / 2; });
    place(date, [&](double w) { return 0.9 * width - w; });
    c.painter.fillRect(QRectF(width / 2 - 20 * u, top - 14 * u, 40 * u, std::max(u, 1.0)), colour);
    return avoid;
}

// Labels claim their places in drawing order by adding them to the avoid list, so whoever comes
// later has to give way.
void drawBoxes(const Canvas& c, std::span<const CCTV::Track> tracks, std::uint32_t frame,
               std::vector<QRectF>& avoid) {
    const double u = c.unit;
    const double w = std::max(u * c.settings.lineWidth, 1.0);
    const QFont font = c.font(c.settings.font == CCTVTrackingSettings::Font::grotesk ? 16 : 15);
    const double h = lineHeight(font);
    const QColor main = colourOf(c.main);

    std::vector<const CCTV::Track*> order;
    for (const CCTV::Track& t : tracks) order.push_back(&t);
    // Larger boxes go first: smaller ones are drawn over them, and the larger get first choice of
    // label places. The stable sort keeps equal sizes in the tracker's order, so they do not swap
    // at random. Areas in picture fractions compare just as they would in pixels.
    std::stable_sort(order.begin(), order.end(), [](const CCTV::Track* a, const CCTV::Track* b) {
        return a->rect.size.width * a->rect.size.height > b->rect.size.width * b->rect.size.height;
    });

    QPen pen(main, w);
    pen.setJoinStyle(Qt::MiterJoin);
    for (const CCTV::Track* track : order) {
        const QRectF r = c.pixels(track->rect);
        const QRectF integral(QPointF(std::floor(r.left()), std::floor(r.top())),
                              QPointF(std::ceil(r.right()), std::ceil(r.bottom())));
        // Half the pen width inwards puts the outer edge of the line on the rounded rectangle.
        const QRectF box = integral.adjusted(w / 2, w / 2, -w / 2, -w / 2);
        // Text is drawn with the same painter, so pen and brush are set again for each box instead
        // of relying on what the last label left behind.
        c.painter.setPen(pen);
        c.painter.setBrush(Qt::NoBrush);
        c.painter.drawRect(box);

        const std::uint64_t key = hash(track->key());
        // The choice hangs on the track's key, so a track does not flicker between the two styles.
        // A key ending in 250 is tagged once the share is above 0.25; a share of 0 tags none, and
        // 1 tags all.
        const bool tagged = static_cast<double>(key % 1000) / 1000.0 < c.settings.tags;
        const QString text = QString::fromStdString(label(*track, key, tracks, frame, c.settings.labels));
        // Only the width matters here, so the colour is arbitrary; the line is laid out again in
        // its final colour below.
        const double textWidth = c.lines.line(text, font, Qt::white).width;
        const double textX = box.left() + (tagged ? 3 * u : 0);

        std::optional<QRectF> placed;
        // The place above the box is tried first, then the one just inside its top edge. With a
        // unit of 1, a box top at 10 and a text height of 18, the first would be at −11, off the
        // picture, so the label goes to 14 if that is free.
        for (const double top : {box.top() - h - 3 * u, box.top() + 4 * u}) {
            if (top < 0) continue;
            const QRectF rect(textX - 3 * u, top, 6 * u + textWidth, h);
            if (clear(rect, avoid)) {
                placed = rect;
                break;
            }
        }
        // Without a place for the label the frame counter is dropped as well, since it sits on the
        // label's row.
        if (!placed) continue;
        avoid.push_back(*placed);
        const double top = placed->top();
        if (tagged) {
            const TextLines::Line line = c.lines.line(text, font, textOn(c.main));
            c.painter.fillRect(QRectF(placed->left(), top - 1.8 * u, 6 * u + textWidth,
                                      line.ascent + line.descent + 3.6 * u),
                               main);
            c.text(line, textX, top);
        } else {
            c.text(c.lines.line(text, font, main), textX, top);
        }

        if (track->kind != CCTV::Kind::subject) continue;
        const QString counter = c.settings.labels == Labels::caps
                                    ? QStringLiteral("FRAME_COUNT: %1").arg(frame)
                                    : QStringLiteral("frame: %1").arg(frame % 10000);
        const TextLines::Line line = c.lines.line(counter, font, main);
        const QRectF rect(box.right() - line.width, top, line.width, h);
        // In a narrow box the counter would run into the label just placed, and is then left out.
        if (!clear(rect, avoid)) continue;
        avoid.push_back(rect);
        c.text(line, rect.left(), top);
    }
}

void drawCrosses(const Canvas& c, std::span<const Point> keypoints, std::span<const CCTV::Track> tracks) {
    const double u = c.unit;
    std::vector<QPointF> points;
    for (std::size_t i = 0; i < std::min(keypoints.size(), kMaxKeypoints); ++i)
        points.emplace_back(keypoints[i].x * c.size.width(), keypoints[i].y * c.size.height());
    for (const CCTV::Track& t : tracks) {
        // Subjects get no cross at their centre; they show up here through the keypoints alone.
        if (t.kind == CCTV::Kind::object || t.kind == CCTV::Kind::torso || t.kind == CCTV::Kind::hand)
            points.push_back(c.pixels(t.rect).center());
    }
    QPainterPath path;
    const double arm = 9 * u;
    for (const QPointF& p : points) {
        path.moveTo(p.x() - arm, p.y());
        path.lineTo(p.x() + arm, p.y());
        path.moveTo(p.x(), p.y() - arm);
        path.lineTo(p.x(), p.y() + arm);
    }
    c.painter.strokePath(path, QPen(QColor::fromRgbF(1, 0.12f, 0.1f), std::max(1.6 * u, 1.0)));
}

// The flat cells the kernel filled, minus its misplaced blocks, over boxes and labels.
void drawCovering(const Canvas& c, std::span<const CCTV::Patch> patches) {
    // The same function that fills the kernel's uniform, so both use the same cell.
    const float cell =
        cellSize(static_cast<int>(c.size.width()), static_cast<int>(c.size.height()), c.settings.blockSize);
    const float fine = cell / 3.0f;
    const auto width = static_cast<float>(c.size.width());
    const auto height = static_cast<float>(c.size.height());
    const auto share = static_cast<float>(c.settings.displaced);
    for (const CCTV::Patch& patch : patches) {
        // The same single-precision rectangle and cell counts as the kernel.
        const float x = static_cast<float>(patch.rect.origin.x) * width;
        const float y = static_cast<float>(patch.rect.origin.y) * height;
        const float pw = static_cast<float>(patch.rect.size.width) * width;
        const float ph = static_cast<float>(patch.rect.size.height) * height;
        // Skips patches without an area; written as a negation, the test also catches NaN.
        if (!(pw > 0) || !(ph > 0)) continue;
        const float cellsX = pw / cell;
        const float cellsY = ph / cell;
        // The same 20 bits that the kernel receives; other bits would give a different pattern of
        // blocks.
        const std::uint32_t seed = patch.seed & 0xFFFFFu;
        const auto density = static_cast<float>(patch.density);
        const QRectF bounds(x, y, pw, ph);
        // Rounded up so that a partial cell at the edge is visited too: a width of 100 with fine
        // cells of 12 makes 9 columns, and the last, 96 to 108, is cut at 100.
        const int rows = static_cast<int>(std::ceil(ph / fine));
        const int columns = static_cast<int>(std::ceil(pw / fine));
        QPainterPath path;
        // Neighbouring cells may overlap by a rounding error; under the odd-even rule such slivers
        // would turn into holes.
        path.setFillRule(Qt::WindingFill);
        for (int k = 0; k < rows; ++k) {
            for (int l = 0; l < columns; ++l) {
                if (!CCTV::Field::filled(l, k, cellsX, cellsY, seed, density)) continue;
                // Misplaced cells show a displaced piece of the picture instead of the flat
                // colour, so they are not painted over.
                if (CCTV::Field::misplaced(l, k, seed, share)) continue;
                path.addRect(QRectF(x + l * fine, y + k * fine, fine, fine).intersected(bounds));
            }
        }
        // Hard edges like the kernel's blocks.
        c.painter.save();
        c.painter.setRenderHint(QPainter::Antialiasing, false);
        c.painter.fillPath(path, colourOf(patch.secondary ? c.second : c.main));
        c.painter.restore();
    }
}

}  // namespace

// The size follows the shorter side but does not fall below 4 pixels: a block size of 24 gives 24
// at 1920 by 1080 and 8 at 640 by 360, while 10 would give 3.3 there and is raised to 4.
float cellSize(int width, int height, double blockSize) {
    const double side = static_cast<double>(std::min(width, height)) / 1080.0 * blockSize;
    return std::max(static_cast<float>(side), 4.0f);
}

// 64-bit FNV-1a, with the multiplication wrapping on overflow. Unlike std::hash, its result is
// fixed by the algorithm, so a key keeps its tag and label style from run to run.
std::uint64_t hash(std::string_view text) {
    std::uint64_t h = 14695981039346656037ull;
    for (const char ch : text) {
        // Through unsigned char, bytes above 127 do not spread their sign over the upper bits.
        h ^= static_cast<unsigned char>(ch);
        h *= 1099511628211ull;
    }
    return h;
}

std::string label(const CCTV::Track& track, std::uint64_t hash, std::span<const CCTV::Track> tracks,
                  std::uint32_t frame, CCTVTrackingSettings::Labels labels) {
    // A slow swing of about 90 frames a turn. The hash shifts its phase, so the figures of
    // different tracks do not move in step.
    const double jitter = std::sin(frame * 0.07 + static_cast<double>(hash % 97));
    // The swing moves the confidence by at most 0.004, and the clamp keeps the capitals form at
    // 99.9% or less.
    const double conf = std::clamp(track.confidence + jitter * 0.004, 0.5, 0.999);
    const bool subject = track.kind == CCTV::Kind::subject;
    if (labels == Labels::caps) {
        std::int64_t n = track.id;
        if (!subject) {
            // A part carries the number of the subject with the lowest id; when there is no
            // subject, 1 is used in its place.
            n = std::numeric_limits<std::int64_t>::max();
            for (const CCTV::Track& t : tracks)
                if (t.kind == CCTV::Kind::subject) n = std::min(n, t.id);
            if (n == std::numeric_limits<std::int64_t>::max()) n = 1;
        }
        std::string name = track.name;
        for (char& ch : name)
            ch = ch == '_' ? '-' : static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        std::string suffix;
        if (!subject) {
            // The suffix tells parts under the same number apart: a hand with id 7 gets "-H7".
            suffix.push_back('-');
            suffix.append(name, 0, 1);
            suffix.append(std::to_string(track.id));
        }
        // Modulo on the unsigned value keeps huge ids from overflowing into a negative number.
        const auto number =
            static_cast<long long>((static_cast<std::uint64_t>(n) * 7919u + 493u) % 9000u + 1000u);
        // The number has four digits, 1000 to 9999: subject 1 gives 7919 + 493 + 1000 = 9412, so
        // the hand above reads "HAND [ID: 9412-H7]" before its percentage.
        return format("%s [ID: %lld%s] %.1f%%", name.c_str(), number, suffix.c_str(), conf * 100);
    }
    const auto id = static_cast<long long>(track.id);
    if (subject) return format("subject_track (id:%02lld) conf:%.2f", id, conf);
    if (track.kind == CCTV::Kind::object)
        return format("%s_track (id:%02lld) conf:%.2f", track.name.c_str(), id, conf);
    // About one part in five goes without a confidence, and the hash makes it the same ones in
    // each frame.
    if (hash % 5 == 0) return format("[%s]", track.name.c_str());
    return format("[%s] conf:%.2f", track.name.c_str(), conf);
}

void draw(PixelBuffer& buffer, const CCTVFrame& frame, TextLines& lines) {
    QImage image = buffer.view();
    if (image.isNull()) return;
    QPainter painter(&image);
    if (!painter.isActive()) return;
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);

    const CCTVTrackingSettings& s = frame.settings;
    const Canvas c{painter,
                   QSizeF(buffer.width(), buffer.height()),
                   std::min(buffer.width(), buffer.height()) / 1080.0,
                   s,
                   rgb(s.palette),
                   rgb(s.second),
                   lines};

    // Both groups keep the planner's order.
    std::vector<CCTV::Patch> under, over;
    for (const CCTV::Patch& p : frame.patches) (p.covers ? over : under).push_back(p);

    if (s.errorText) drawErrors(c, under);
    // Stays empty without a header, so labels may then use the top of the picture.
    std::vector<QRectF> avoid;
    if (s.header) avoid = drawHeader(c, frame.stamp);
    drawBoxes(c, frame.tracks, frame.frame, avoid);
    if (s.crosses) drawCrosses(c, frame.keypoints, frame.tracks);
    // On a jump frame the kernel drew no flat blocks to cover with.
    if (frame.slipping == 0) {
        drawCovering(c, over);
        // This text comes after the covering blocks, which would otherwise hide it.
        if (s.errorText) drawErrors(c, over);
    }
}

}  // namespace CCTVOverlay

}  // namespace orvane
