/*
 * Turns a screen's frame into a Qt window's geometry and paints that window with the colour first
 * and any picture second, so the colour shows wherever the picture is transparent.
 */
#include "app/lab/screen_backdrop.h"

#include <QPainter>
#include <algorithm>

#include "app/model/app_screen.h"
#include "app/stage/window_level.h"
#include "core/base/numeric.h"

namespace orvane {

ScreenBackdrop::ScreenBackdrop(const Rect& screenFrame) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                   Qt::WindowTransparentForInput);
    setAttribute(Qt::WA_ShowWithoutActivating);
    const Rect q = AppScreen::toQt(screenFrame);
    setGeometry(saturatingRound<int>(q.minX()), saturatingRound<int>(q.minY()),
                std::max(1, saturatingRound<int>(q.width())), std::max(1, saturatingRound<int>(q.height())));
}

ScreenBackdrop::~ScreenBackdrop() { WindowStacking::forget(this); }

void ScreenBackdrop::set(QColor colour, QImage image) {
    colour_ = colour;
    image_ = std::move(image);
    update();
}

void ScreenBackdrop::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), colour_);
    if (image_.isNull()) return;
    // The larger ratio covers both axes: a 1920 × 1080 picture on a 1440 × 900 widget takes 0.833,
    // becomes 1600 × 900 and starts at x = -80, so 80 points are cropped on each side.
    const double f = std::max(double(width()) / image_.width(), double(height()) / image_.height());
    const QSizeF size(image_.width() * f, image_.height() * f);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size), image_);
}

}  // namespace orvane
