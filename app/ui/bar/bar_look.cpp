#include "app/ui/bar/bar_look.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <list>

#include "app/ui/kit/kit_paint.h"

namespace orvane::barLook {

namespace {

void drawSelected(QPainter& painter, const QPainterPath& shape, Scheme scheme, double amount) {
    paintShadow(painter, shape, withOpacity(Chrome::selectedShadow(scheme), amount), 2, QPointF(0, 1));
    painter.fillPath(shape, withOpacity(Chrome::selected(scheme), amount));
}

// A settled plate drawn once: the bar repaints buttons under a moving glow every frame, and the
// plate's shadow rings are antialiased paths that Qt's raster engine spreads over threads.
struct Drawn {
    QPainterPath shape;  // moved so that its bounds start at the pixel grid's origin cell
    Scheme scheme;
    double scale;
    QImage picture;
};

constexpr int kMargin = 4;  // the shadow's reach around the shape, in points

}  // namespace

void paintSelected(QPainter& painter, const QPainterPath& shape, Scheme scheme, double amount) {
    if (amount <= 0) return;
    const QTransform& t = painter.worldTransform();
    if (amount < 1 || !t.isIdentity() || painter.device() == nullptr) {
        drawSelected(painter, shape, scheme, amount);
        return;
    }
    const QRectF bounds = shape.boundingRect();
    const QPointF cell(std::floor(bounds.left()), std::floor(bounds.top()));
    const QPainterPath local = shape.translated(-cell);
    const double scale = painter.device()->devicePixelRatioF();
    static std::list<Drawn> drawn;  // main thread only, like every widget's paint
    auto it = std::find_if(drawn.begin(), drawn.end(), [&](const Drawn& d) {
        return d.scheme == scheme && d.scale == scale && d.shape == local;
    });
    if (it == drawn.end()) {
        const QSizeF size = local.boundingRect().size() + QSizeF(2 * kMargin + 1, 2 * kMargin + 1);
        QImage picture(QSize(static_cast<int>(std::ceil(size.width() * scale)),
                             static_cast<int>(std::ceil(size.height() * scale))),
                       QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(scale);
        picture.fill(Qt::transparent);
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        drawSelected(p, local.translated(kMargin, kMargin), scheme, 1);
        p.end();
        drawn.push_front(Drawn{local, scheme, scale, std::move(picture)});
        if (drawn.size() > 16) drawn.pop_back();
        it = drawn.begin();
    } else if (it != drawn.begin()) {
        drawn.splice(drawn.begin(), drawn, it);
        it = drawn.begin();
    }
    painter.drawImage(cell - QPointF(kMargin, kMargin), it->picture);
}

}  // namespace orvane::barLook
