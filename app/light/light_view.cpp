/*
 * Paints the light picture at pixel size: first the colours as a linear gradient over the whole
 * picture, then, for a ring, a mask that cuts away the middle. The mask is drawn small, blurred in
 * place by three passes of boxBlur and scaled up over the picture, whose pixels keep only the
 * share that the mask's alpha gives them. No state is kept between calls.
 */
#include "app/light/light_view.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

QColor colourOf(const LightSettings::RGB& c, double alpha) {
    const auto channel = [](double v) { return int(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    return QColor(channel(c.red), channel(c.green), channel(c.blue), channel(alpha));
}

// One box blur pass of `radius` pixels over the alpha of a premultiplied picture, rows then
// columns; three passes come close to a Gaussian.
void boxBlur(QImage& image, int radius) {
    if (radius < 1) return;
    const int w = image.width(), h = image.height();
    std::vector<int> line(std::size_t(std::max(w, h)));
    const auto pass = [&](int count, int length, auto at) {
        for (int i = 0; i < count; ++i) {
            for (int k = 0; k < length; ++k) line[std::size_t(k)] = qAlpha(*at(i, k));
            // A running sum of the 2 * radius + 1 alphas around k; past the ends the outermost
            // pixel is repeated. With radius 1 the alphas 0, 0, 255 become 0, 85, 170. The sum
            // reads from the copy in line, since the picture is overwritten as it moves on.
            int sum = 0;
            for (int k = -radius; k <= radius; ++k) sum += line[std::size_t(std::clamp(k, 0, length - 1))];
            for (int k = 0; k < length; ++k) {
                const int a = sum / (2 * radius + 1);
                *at(i, k) = qRgba(0, 0, 0, a);
                sum += line[std::size_t(std::clamp(k + radius + 1, 0, length - 1))] -
                       line[std::size_t(std::clamp(k - radius, 0, length - 1))];
            }
        }
    };
    pass(h, w, [&](int y, int x) { return reinterpret_cast<QRgb*>(image.scanLine(y)) + x; });
    pass(w, h, [&](int x, int y) { return reinterpret_cast<QRgb*>(image.scanLine(y)) + x; });
}

}  // namespace

std::vector<LightSettings::RGB> LightView::colours(const LightSettings& s) {
    if (s.colour) return s.currentLook().colours;
    return {LightSettings::rgb(s.kelvin)};
}

double LightView::angle(const LightSettings& s) {
    if (!s.colour) return 0;
    return s.angle.value_or(s.currentLook().angle);
}

LightView::Ring LightView::ring(Size size) {
    const double w = 0.11 * std::min(size.width, size.height);
    return {w, 0.6 * w, 0.35 * w};
}

void LightView::fillGradient(QPainter& p, const std::vector<LightSettings::RGB>& colours, double angle, Size size,
                             double alpha) {
    if (colours.empty()) return;
    const LightSettings::Gradient g = LightSettings::paint(colours, angle, size);
    QLinearGradient q(QPointF(g.start.x * size.width, g.start.y * size.height),
                      QPointF(g.end.x * size.width, g.end.y * size.height));
    if (g.stops.size() == 1) {
        q.setColorAt(0, colourOf(g.stops[0].second, alpha));
        q.setColorAt(1, colourOf(g.stops[0].second, alpha));
    } else {
        for (const auto& [at, c] : g.stops) q.setColorAt(at, colourOf(c, alpha));
    }
    p.fillRect(QRectF(0, 0, size.width, size.height), q);
}

QImage LightView::render(const LightSettings& s, Size size, double scale) {
    // At least one pixel a side, since a QImage without width or height is null and cannot be
    // painted on.
    const int pw = std::max(1, int(std::lround(size.width * scale)));
    const int ph = std::max(1, int(std::lround(size.height * scale)));
    QImage image(pw, ph, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.scale(scale, scale);
        fillGradient(p, colours(s), angle(s), size);
    }
    if (s.shape == LightSettings::Shape::fill) return image;

    // The ring: a band of width w stroked inside a rounded rectangle that overhangs the screen by
    // the blur radius, then blurred. The blur runs on a small picture of the band's coverage,
    // which is smooth enough at that radius and keeps big screens cheap.
    const Ring r = ring(size);
    // Brings a larger blur radius down to about 6 mask pixels. For 1920 × 1080 at scale 1, reduce
    // is 6.93, the mask 277 × 156 and the radius used below round(41.58 * 0.144) = 6.
    const double reduce = std::max(1.0, r.blur * scale / 6);
    const int mw = std::max(1, int(std::lround(pw / reduce)));
    const int mh = std::max(1, int(std::lround(ph / reduce)));
    const double k = double(mw) / (size.width);
    QImage mask(mw, mh, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(k, double(mh) / size.height);
        const QRectF outer(-r.blur, -r.blur, size.width + 2 * r.blur, size.height + 2 * r.blur);
        const QRectF path = outer.adjusted(r.width / 2, r.width / 2, -r.width / 2, -r.width / 2);
        // The stroke runs along the middle of the band, half a band inside the outer edge, so the
        // corner radius shrinks by the same half: 71.28 - 59.4 = 11.88.
        const double radius = std::max(0.0, r.cornerRadius - r.width / 2);
        QPainterPath shape;
        shape.addRoundedRect(path, radius, radius);
        QPen pen(Qt::black, r.width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        p.strokePath(shape, pen);
    }
    const int blur = std::max(1, int(std::lround(r.blur * k)));
    for (int i = 0; i < 3; ++i) boxBlur(mask, blur);
    QPainter p(&image);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // DestinationIn multiplies the picture by the mask's alpha and ignores the mask's black.
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.drawImage(QRectF(0, 0, pw, ph), mask);
    return image;
}

}  // namespace orvane
