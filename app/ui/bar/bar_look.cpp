#include "app/ui/bar/bar_look.h"

#include <QPainter>
#include <QPainterPath>

#include "app/ui/kit/kit_paint.h"

namespace orvane::barLook {

void paintSelected(QPainter& painter, const QPainterPath& shape, Scheme scheme, double amount) {
    if (amount <= 0) return;
    const QColor shadow = Chrome::selectedShadow(scheme);
    paintShadow(painter, shape, withOpacity(shadow, shadow.alphaF() * amount), 2, QPointF(0, 1));
    const QColor fill = Chrome::selected(scheme);
    painter.fillPath(shape, withOpacity(fill, fill.alphaF() * amount));
}

}  // namespace orvane::barLook
