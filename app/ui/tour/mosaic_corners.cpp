#include "app/ui/tour/mosaic_corners.h"

#include <QPaintDevice>
#include <QTransform>
#include <algorithm>
#include <cmath>

#include "app/ui/tour/mosaic_geometry.h"

namespace orvane::mosaic {

namespace {

constexpr int kRows = static_cast<int>(kCorner);
static_assert(kRows == kCorner, "the corner bands are whole rows");

// A premultiplied pixel times an alpha, rounded as the raster engine's blending rounds it.
std::uint32_t byteMul(std::uint32_t x, std::uint32_t a) {
    std::uint32_t t = (x & 0xff00ff) * a;
    t = ((t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return x | t;
}

}  // namespace

CornerCoverage::CornerCoverage(QSize tile) {
    if (tile.width() <= 0 || tile.height() < 2 * kRows) return;
    // Drawn as a tile's corner rows are drawn through the clip, at its origin: opaque white keeps
    // in each pixel just what the clip lets through. Top and bottom band clips are both a rounded
    // rectangle two bands tall; its upper rows serve the top, its lower rows the bottom.
    QImage image(tile.width(), 2 * kRows, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setClipPath(cornerBand(QRectF(0, 0, tile.width(), tile.height()), kRows, true));
        p.fillRect(QRect(0, 0, tile.width(), kRows), Qt::white);
        p.setClipPath(
            cornerBand(QRectF(0, 2 * kRows - tile.height(), tile.width(), tile.height()), kRows, false));
        p.fillRect(QRect(0, kRows, tile.width(), kRows), Qt::white);
    }
    size_ = tile;
    coverage_.reserve(static_cast<std::size_t>(tile.width()) * 2 * kRows);
    for (int y = 0; y < 2 * kRows; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < tile.width(); ++x) {
            const int c = qAlpha(row[x]);
            if (c < 255) partial_.push_back(static_cast<int>(coverage_.size()));
            coverage_.push_back(static_cast<std::uint8_t>(c));
        }
    }
}

CornerPainter::CornerPainter(QPainter& target, QImage& scratch) : target_(target), scratch_(scratch) {
    const QTransform m = target.deviceTransform();
    oneToOne_ = m.type() <= QTransform::TxTranslate && m.dx() == std::round(m.dx()) &&
                m.dy() == std::round(m.dy()) && target.device() && target.device()->devicePixelRatio() == 1;
}

CornerPainter::~CornerPainter() {
    if (painter_.isActive()) painter_.end();
}

bool CornerPainter::fits(const CornerCoverage& corners, const QRect& tile) const {
    return oneToOne_ && !corners.isNull() && corners.tileSize() == tile.size();
}

void CornerPainter::paint(const CornerCoverage& corners, const QRect& tile, const QImage& picture,
                          const QRectF& source) {
    const int w = tile.width();
    if (scratch_.width() < w || scratch_.height() != 2 * kRows) {
        if (painter_.isActive()) painter_.end();
        scratch_ = QImage(std::max(w, scratch_.width()), 2 * kRows, QImage::Format_ARGB32_Premultiplied);
    }
    if (!painter_.isActive()) {
        painter_.begin(&scratch_);
        painter_.setCompositionMode(QPainter::CompositionMode_Source);
        painter_.setRenderHint(QPainter::SmoothPixmapTransform);
    }
    // The same source rows, worked out as the tile's own band draws work them out: the same samples.
    const QRectF r(tile);
    const double sy = source.height() / r.height();
    for (const bool top : {true, false}) {
        const double from = top ? r.top() : r.bottom() - kRows;
        const QRectF rows(source.left(), source.top() + (from - r.top()) * sy, source.width(),
                          ((from + kRows) - from) * sy);
        painter_.drawImage(QRectF(0, top ? 0 : kRows, w, kRows), picture, rows);
    }

    // A clipped draw blends each pixel at its coverage times the painter's opacity, in 256ths.
    const int opacity = static_cast<int>(target_.opacity() * 256);
    const std::uint8_t* coverage = corners.coverage().data();
    const auto stride = static_cast<int>(scratch_.bytesPerLine() / sizeof(QRgb));
    auto* pixels = reinterpret_cast<std::uint32_t*>(scratch_.bits());
    const auto at = [&](int i) -> std::uint32_t& { return pixels[(i / w) * stride + i % w]; };
    if (opacity >= 256) {
        for (const int i : corners.partial()) at(i) = byteMul(at(i), coverage[i]);
    } else {
        for (int i = 0; i < w * 2 * kRows; ++i) at(i) = byteMul(at(i), (coverage[i] * opacity) >> 8);
    }

    const double o = target_.opacity();
    target_.setOpacity(1);
    target_.drawImage(tile.topLeft(), scratch_, QRect(0, 0, w, kRows));
    target_.drawImage(QPoint(tile.left(), tile.top() + tile.height() - kRows), scratch_,
                      QRect(0, kRows, w, kRows));
    target_.setOpacity(o);
}

}  // namespace orvane::mosaic
