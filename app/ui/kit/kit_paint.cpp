#include "app/ui/kit/kit_paint.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QTextLayout>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace orvane {

namespace {

QFont makeKitFont(double points, KitWeight weight) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(points))));
    switch (weight) {
        case KitWeight::light:
            f.setWeight(QFont::Light);
            break;
        case KitWeight::regular:
            f.setWeight(QFont::Normal);
            break;
        case KitWeight::medium:
            f.setWeight(QFont::Medium);
            break;
        case KitWeight::semibold:
            f.setWeight(QFont::DemiBold);
            break;
        case KitWeight::bold:
            f.setWeight(QFont::Bold);
            break;
    }
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

struct Elision {
    QFont font;
    QString text;
    int mode;
    double width;
    bool operator==(const Elision&) const = default;
};
size_t qHash(const Elision& key, size_t seed = 0) {
    return qHashMulti(seed, key.font, key.text, key.mode, key.width);
}

// A line laid out as drawText lays out a single line, with what drawText works out from it.
struct Laid {
    QTextLayout layout;
    double width = 0;    // the natural width: with the height, the bounds drawText clips to
    double height = 0;   // of the line
    double advance = 0;  // what the line is centred by
};

// One font's measured texts and laid lines. Texts are looked up by font first: hashing a font
// with every text costs more than measuring a short one.
struct ForFont {
    QFont font;
    QHash<QString, double> widths;
    QHash<std::pair<QString, int>, std::shared_ptr<Laid>> lines;  // by text and direction
};

// Kept for the main thread only, where every widget paints; other threads measure afresh. The
// entries belong to one application: fonts must not outlive the one they were resolved in. The
// application is watched, not compared by address: the next one may be made where the last was.
struct Kept {
    QPointer<QCoreApplication> app;
    QHash<int, QFont> fonts;
    QHash<QFont, double> heights;
    QHash<Elision, QString> elided;
    std::vector<std::unique_ptr<ForFont>> forFonts;
    ForFont* last = nullptr;
};

// Enough for every title of every control and card, several times over.
constexpr qsizetype kKeep = 1024;

template <typename Hash>
Hash& bounded(Hash& hash) {
    if (hash.size() >= kKeep) hash.clear();
    return hash;
}

Kept* kept() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) return nullptr;
    // Never destroyed, on purpose: fonts freed after their application ended can crash. Those of
    // an application that ended stay reachable here rather than lost.
    static std::vector<std::unique_ptr<Kept>>* all = new std::vector<std::unique_ptr<Kept>>;
    if (all->empty() || all->back()->app.data() != app) {
        all->push_back(std::make_unique<Kept>());
        all->back()->app = app;
    }
    return all->back().get();
}

// The kit hands out shared copies of its fonts, which are found without comparing their
// properties; a font made elsewhere is compared in full.
ForFont& forFont(Kept& k, const QFont& font) {
    if (k.last && k.last->font.isCopyOf(font)) return *k.last;
    ForFont* found = nullptr;
    for (const auto& f : k.forFonts)
        if (f->font.isCopyOf(font)) found = f.get();
    if (!found)
        for (const auto& f : k.forFonts)
            if (f->font == font) found = f.get();
    if (!found) {
        if (k.forFonts.size() >= 64) k.forFonts.clear();
        k.forFonts.push_back(std::make_unique<ForFont>());
        k.forFonts.back()->font = font;
        found = k.forFonts.back().get();
    }
    k.last = found;
    return *found;
}

}  // namespace

QFont kitFont(double points, KitWeight weight) {
    Kept* k = kept();
    if (!k) return makeKitFont(points, weight);
    const int key = std::max(1, static_cast<int>(std::lround(points))) * 8 + static_cast<int>(weight);
    const auto it = k->fonts.constFind(key);
    if (it != k->fonts.constEnd()) return *it;
    return *bounded(k->fonts).insert(key, makeKitFont(points, weight));
}

double textWidth(const QFont& font, const QString& text) {
    Kept* k = kept();
    if (!k) return QFontMetricsF(font).horizontalAdvance(text);
    ForFont& f = forFont(*k, font);
    const auto it = f.widths.constFind(text);
    if (it != f.widths.constEnd()) return *it;
    const double width = QFontMetricsF(font).horizontalAdvance(text);
    bounded(f.widths).insert(text, width);
    return width;
}

double lineHeight(const QFont& font) {
    Kept* k = kept();
    if (!k) return QFontMetricsF(font).height();
    const auto it = k->heights.constFind(font);
    if (it != k->heights.constEnd()) return *it;
    const double height = QFontMetricsF(font).height();
    bounded(k->heights).insert(font, height);
    return height;
}

QString elidedText(const QFont& font, const QString& text, Qt::TextElideMode mode, double width) {
    Kept* k = kept();
    if (!k) return QFontMetricsF(font).elidedText(text, mode, width);
    Elision key{font, text, static_cast<int>(mode), width};
    const auto it = k->elided.constFind(key);
    if (it != k->elided.constEnd()) return *it;
    QString shown = QFontMetricsF(font).elidedText(text, mode, width);
    bounded(k->elided).insert(std::move(key), shown);
    return shown;
}

void drawTextLine(QPainter& painter, const QRectF& box, int flags, const QString& text) {
    if (text.isEmpty() || painter.pen().style() == Qt::NoPen) return;
    constexpr int plain = Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter | Qt::AlignTop | Qt::AlignBottom |
                          Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip;
    const bool special = std::any_of(text.begin(), text.end(), [](QChar c) {
        return c == u'\n' || c == u'\r' || c == u'\t' || c == u'&' || c == QChar(0x9c) ||
               c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
    });
    // Left to right only, where no alignment turns round; a painter that leaves the direction to
    // the text (an image's) reads left to right for a text that does.
    const Qt::LayoutDirection direction = painter.layoutDirection();
    const bool leftToRight =
        direction == Qt::LeftToRight || (direction == Qt::LayoutDirectionAuto && !text.isRightToLeft());
    Kept* k = kept();
    if (!k || (flags & ~plain) || special || text.back().isSpace() || !leftToRight) {
        painter.drawText(box, flags, text);
        return;
    }
    ForFont& f = forFont(*k, painter.font());
    const std::pair<QString, int> key{text, static_cast<int>(direction)};
    auto it = f.lines.constFind(key);
    if (it == f.lines.constEnd()) {
        auto laid = std::make_shared<Laid>();
        laid->layout.setText(text);
        laid->layout.setFont(f.font);
        laid->layout.setCacheEnabled(true);
        QTextOption option;
        option.setTextDirection(direction);
        option.setAlignment(Qt::AlignLeft);
        laid->layout.setTextOption(option);
        laid->layout.beginLayout();
        QTextLine line = laid->layout.createLine();
        line.setLineWidth(0x01000000);
        line.setPosition(QPointF(0, 0));
        laid->layout.endLayout();
        laid->width = line.naturalTextWidth();
        // Unrounded, unlike QTextLine::height(): drawText centres by ascent and descent alone.
        laid->height = line.ascent() + line.descent();
        laid->advance = line.horizontalAdvance();
        it = bounded(f.lines).insert(key, std::move(laid));
    }
    const Laid& laid = **it;
    double y = 0;
    if (flags & Qt::AlignBottom)
        y = box.height() - laid.height;
    else if (flags & Qt::AlignVCenter)
        y = (box.height() - laid.height) / 2;
    double boundsX = 0, x = 0;
    if (flags & Qt::AlignRight) {
        boundsX = box.width() - laid.width;
        x = box.width() - laid.advance;
    } else if (flags & Qt::AlignHCenter) {
        boundsX = (box.width() - laid.width) / 2;
        x = (box.width() - laid.advance) / 2;
    }
    const QRectF bounds(box.x() + boundsX, box.y() + y, laid.width, laid.height);
    const bool clip = !(flags & Qt::TextDontClip) && !box.contains(bounds);
    if (clip) {
        painter.save();
        painter.setClipRect(box, Qt::IntersectClip);
    }
    laid.layout.lineAt(0).draw(&painter, QPointF(box.x() + x, box.y() + y));
    if (clip) painter.restore();
}

QColor withOpacity(QColor colour, double opacity) {
    colour.setAlphaF(static_cast<float>(std::clamp(colour.alphaF() * opacity, 0.0, 1.0)));
    return colour;
}

QPainterPath roundedPath(const QRectF& rect, double radius) {
    QPainterPath p;
    const double r = std::min({radius, rect.width() / 2, rect.height() / 2});
    p.addRoundedRect(rect, r, r);
    return p;
}

QPainterPath capsulePath(const QRectF& rect) {
    return roundedPath(rect, std::min(rect.width(), rect.height()) / 2);
}

void paintShadow(QPainter& painter, const QPainterPath& shape, const QColor& colour, double radius,
                 QPointF offset) {
    if (colour.alpha() == 0) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath moved = shape.translated(offset);
    const int layers = std::max(1, static_cast<int>(std::ceil(radius * 2)));
    // Rings from wide and faint to narrow, then the shape: a blur's falloff without a blur.
    for (int i = 0; i < layers; ++i) {
        const double width = 2 * radius * (1 - double(i) / layers);
        painter.setPen(
            QPen(withOpacity(colour, 1.0 / (layers + 1)), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(moved);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(colour, 0.5));
    painter.drawPath(moved);
    painter.restore();
}

namespace {

// Three running-box passes each way over one channel: close to a Gaussian of deviation `sigma`.
void blurChannel(std::vector<float>& values, int width, int height, double sigma) {
    // Three boxes of half-width r spread as far as a Gaussian of variance r (r + 1).
    const int r = std::max(1, static_cast<int>(std::lround(std::sqrt(sigma * sigma + 0.25) - 0.5)));
    std::vector<float> line(static_cast<std::size_t>(std::max(width, height)));
    const auto pass = [&](int count, int length, auto at) {
        for (int i = 0; i < count; ++i) {
            for (int k = 0; k < length; ++k) line[static_cast<std::size_t>(k)] = at(i, k);
            double sum = 0;
            for (int k = -r - 1; k < r; ++k)
                if (k >= 0 && k < length) sum += line[static_cast<std::size_t>(k)];
            for (int k = 0; k < length; ++k) {
                if (k + r < length) sum += line[static_cast<std::size_t>(k + r)];
                if (k - r - 1 >= 0) sum -= line[static_cast<std::size_t>(k - r - 1)];
                at(i, k) = static_cast<float>(sum / (2 * r + 1));
            }
        }
    };
    const auto cell = [&](int x, int y) -> float& { return values[static_cast<std::size_t>(y) * width + x]; };
    for (int round = 0; round < 3; ++round) {
        pass(height, width, [&](int y, int x) -> float& { return cell(x, y); });
        pass(width, height, [&](int x, int y) -> float& { return cell(x, y); });
    }
}

}  // namespace

void paintWithShadow(QPainter& painter, const QRectF& bounds, const QColor& colour, double radius, QPointF offset,
                     const std::function<void(QPainter&)>& draw) {
    const double ratio = painter.device() ? std::max(1.0, painter.device()->devicePixelRatioF()) : 1.0;
    // Room for the blur's reach around the group, on whole points.
    const double reach = std::ceil(2 * radius);
    const QRect area = bounds.adjusted(-reach, -reach, reach, reach).toAlignedRect();
    const QSize pixels(static_cast<int>(std::ceil(area.width() * ratio)),
                       static_cast<int>(std::ceil(area.height() * ratio)));
    if (pixels.isEmpty()) return;
    QImage group(pixels, QImage::Format_ARGB32_Premultiplied);
    group.setDevicePixelRatio(ratio);
    group.fill(Qt::transparent);
    {
        QPainter inner(&group);
        inner.setRenderHints(painter.renderHints());
        inner.translate(-area.topLeft());
        draw(inner);
    }
    if (colour.alpha() > 0 && radius > 0) {
        const int w = pixels.width(), h = pixels.height();
        std::vector<float> cover(static_cast<std::size_t>(w) * h);
        for (int y = 0; y < h; ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(group.constScanLine(y));
            for (int x = 0; x < w; ++x) cover[static_cast<std::size_t>(y) * w + x] = qAlpha(row[x]) / 255.0f;
        }
        // A shadow radius spreads about twice the blur's deviation.
        blurChannel(cover, w, h, radius * ratio / 2);
        QImage shadow(pixels, QImage::Format_ARGB32_Premultiplied);
        shadow.setDevicePixelRatio(ratio);
        const double r = colour.redF(), g = colour.greenF(), b = colour.blueF(), a = colour.alphaF();
        for (int y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<QRgb*>(shadow.scanLine(y));
            for (int x = 0; x < w; ++x) {
                const double k = std::clamp(double(cover[static_cast<std::size_t>(y) * w + x]), 0.0, 1.0) * a;
                row[x] = qRgba(static_cast<int>(std::lround(r * k * 255)), static_cast<int>(std::lround(g * k * 255)),
                               static_cast<int>(std::lround(b * k * 255)), static_cast<int>(std::lround(k * 255)));
            }
        }
        painter.drawImage(QRectF(area).translated(offset), shadow);
    }
    painter.drawImage(QRectF(area), group);
}

void scaleAbout(QPainter& painter, const QRectF& rect, double scale) {
    if (scale == 1) return;
    const QPointF c = rect.center();
    painter.translate(c);
    painter.scale(scale, scale);
    painter.translate(-c);
}

void fillInBands(QPainter& painter, const QPainterPath& path) {
    const QRectF bounds = path.boundingRect();
    if (bounds.isEmpty()) return;
    // Each band costs a pass over the whole path: as tall as keeps the glow's antialiased rows on
    // this thread (from about 24 rows of a rounded edge on, they go to the workers).
    constexpr double band = 20;
    const QPen pen = painter.pen();
    painter.setPen(Qt::NoPen);
    for (double y = std::floor(bounds.top()); y < bounds.bottom(); y += band) {
        painter.save();
        painter.setClipRect(QRectF(bounds.left() - 1, y, bounds.width() + 2, band), Qt::IntersectClip);
        painter.drawPath(path);
        painter.restore();
    }
    painter.setPen(pen);
}

namespace {

// Whether `middle` lies within `tolerance` of the straight line from `from` to `to`, between them.
bool onTheWay(QPointF from, QPointF middle, QPointF to, double tolerance) {
    const QPointF along = to - from;
    const double length = std::hypot(along.x(), along.y());
    if (length <= 0) return false;
    const QPointF off = middle - from;
    const double across = std::abs(along.x() * off.y() - along.y() * off.x()) / length;
    const double at = (along.x() * off.x() + along.y() * off.y()) / length;
    return across <= tolerance && at >= 0 && at <= length;
}

}  // namespace

void drawGraphLine(QPainter& painter, std::span<const QPointF> points, const QColor& colour, double width,
                   std::optional<std::pair<double, double>> dash, double dashFrom) {
    if (points.size() < 2) return;
    constexpr double kTolerance = 0.05;
    // A run of points no longer than this is checked whole for every point it grows by.
    constexpr std::size_t kLongestRun = 16;
    // The corners of the line: a point goes when every point since the last corner stays on the
    // way from that corner to the next point.
    std::vector<QPointF> corners{points.front()};
    std::size_t since = 0;  // the last corner's index in `points`
    for (std::size_t i = 1; i + 1 < points.size(); ++i) {
        bool straight = i - since < kLongestRun;
        for (std::size_t j = since + 1; j <= i && straight; ++j)
            straight = onTheWay(points[since], points[j], points[i + 1], kTolerance);
        if (straight) continue;
        corners.push_back(points[i]);
        since = i;
    }
    corners.push_back(points.back());

    QPen pen(colour, width, Qt::SolidLine, Qt::FlatCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    std::vector<QLineF> segments;
    segments.reserve(corners.size());
    bool on = true;
    double left = dash ? dash->first : 0;  // of the current dash or gap
    if (dash && dash->first + dash->second > 0) {
        const double into = std::fmod(std::max(dashFrom, 0.0), dash->first + dash->second);
        on = into < dash->first;
        left = on ? dash->first - into : dash->first + dash->second - into;
    }
    for (std::size_t i = 1; i < corners.size(); ++i) {
        const QLineF whole(corners[i - 1], corners[i]);
        const double length = whole.length();
        if (length <= 0) continue;
        if (!dash) {
            segments.push_back(whole);
            continue;
        }
        double at = 0;
        while (at < length) {
            const double step = std::min(left, length - at);
            if (on) segments.emplace_back(whole.pointAt(at / length), whole.pointAt((at + step) / length));
            at += step;
            left -= step;
            if (left <= 0) {
                on = !on;
                left = on ? dash->first : dash->second;
            }
        }
    }
    painter.drawLines(segments.data(), int(segments.size()));
}

}  // namespace orvane
