#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace orvane::mosaic {

// Tiles live inside an ellipse around the middle: half-axes of these shares of the view.
inline constexpr double kSpreadX = 0.3;
inline constexpr double kSpreadY = 0.42;
inline constexpr int kTileCount = 42;
inline constexpr double kCorner = 5;
inline constexpr double kTitleStrip = 9;

// The frame of a tile for the draws: angle `theta` (0…2π), `u` (0…1) whose root spreads centres
// evenly over the ellipse, width `width` and height share `aspect`. View coordinates, y down.
QRectF tileFrame(QSizeF view, double theta, double u, double width, double aspect);

// The part of the picture a tile at `tile` shows, in unit picture coordinates (y down): the
// picture fills the view like an aspect-fill with centred crop. Heights (and widths) of 1 or
// less count as 1.
QRectF sourceRect(QSizeF image, QSizeF view, const QRectF& tile);

// `sourceRect` in pixels of an `image`-sized picture.
QRectF sourcePixels(QSizeF image, QSizeF view, const QRectF& tile);

// How far a tile centred at `at` moves when the tiles spread apart from `centre`: the unit
// vector outward, 40 points across and 28 up or down; within 1 point of the centre the distance
// counts as 1.
QPointF spreadOffset(QPointF centre, QPointF at);

// Where a tile centred at `at` flies when the tiles scatter from `centre`.
QPointF scatterTarget(QPointF centre, QPointF at);

// The clip of a tile's rounded top (or bottom) `k` rows: a rounded rectangle only 2k tall with
// the tile's corners, which clips those rows as the whole tile's shape does at a fraction of the
// cost (a clip path is rasterised over its whole height).
QPainterPath cornerBand(const QRectF& tile, double k, bool top);

}  // namespace orvane::mosaic
