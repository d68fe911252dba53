#pragma once

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <cstdint>
#include <vector>

namespace orvane::mosaic {

// How much of each pixel of a tile's top and bottom `kCorner` rows its rounded shape covers, as the
// corner band clip (`cornerBand`) lets a draw through: taken once per tile size, so that the
// corners need no clip path at each paint (a clip path is rasterised anew every time).
class CornerCoverage {
public:
    CornerCoverage() = default;
    // A tile too short for two whole corner bands has none: it is painted through the clip.
    explicit CornerCoverage(QSize tile);

    bool isNull() const { return size_.isEmpty(); }
    QSize tileSize() const { return size_; }
    // The coverage of the top rows, then the bottom rows: `kCorner` rows of the tile's width each.
    const std::vector<std::uint8_t>& coverage() const { return coverage_; }
    // Where the coverage is partial: the corners.
    const std::vector<int>& partial() const { return partial_; }

private:
    QSize size_;
    std::vector<std::uint8_t> coverage_;
    std::vector<int> partial_;
};

// Paints tiles' rounded corner rows on one target during one paint: the picture's rows are drawn
// into a scratch image, weighed there by the coverage and the painter's opacity as a clipped draw
// weighs them, and laid on the target whole. The pixels are those of drawing through the corner
// band clip.
class CornerPainter {
public:
    // `scratch` is kept by the owner between paints, so that its paint engine is made once.
    CornerPainter(QPainter& target, QImage& scratch);
    ~CornerPainter();
    CornerPainter(const CornerPainter&) = delete;
    CornerPainter& operator=(const CornerPainter&) = delete;

    // Whether `corners` can paint `tile` here: its size was baked and the target maps points to
    // whole device pixels one to one, where the baked coverage holds.
    bool fits(const CornerCoverage& corners, const QRect& tile) const;
    // The part `source` of `picture` scaled into `tile`'s top and bottom `kCorner` rows, with
    // rounded corners; `tile` must fit.
    void paint(const CornerCoverage& corners, const QRect& tile, const QImage& picture, const QRectF& source);

private:
    QPainter& target_;
    QImage& scratch_;
    QPainter painter_;
    bool oneToOne_ = false;
};

}  // namespace orvane::mosaic
