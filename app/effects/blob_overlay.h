#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>
#include <cstdint>
#include <utility>
#include <vector>

#include "app/effects/blob_effect.h"

namespace orvane {

// How a role looks in the sound mode's overlay.
struct BlobLook {
    QColor colour;
    QString word;
};
BlobLook blobLook(InstrumentRole role);

// A blob's rectangle in pixels: the smallest whole-pixel rectangle holding it.
QRectF blobPixelRect(const Rect& unit, QSizeF size);

// The label of a blob in the plain mode under its box; empty for odd ids and with labels off.
QString blobLabel(const BlobTracker::Blob& blob, BlobSettings::Labels labels, QSizeF size);

// The plain mode's links as (from id, to id) in drawing order. `near` joins each blob to its
// two nearest others, each pair once, from its lower id; `chain` runs through the blobs in
// order of birth.
std::vector<std::pair<std::int64_t, std::int64_t>> blobLinks(const std::vector<BlobTracker::Blob>& blobs,
                                                             BlobSettings::Lines lines, QSizeF size);

// A role's links in the sound mode as index pairs (k < j): each blob to its nearest other
// (hats) or two nearest others (the rest), each pair once.
std::vector<std::pair<std::size_t, std::size_t>> blobRoleLinks(const std::vector<BlobTracker::Blob>& blobs,
                                                               InstrumentRole role, QSizeF size);

// Draws the overlay of one frame over its finished picture: boxes with crosshairs, labels and
// links in the plain mode; the role groups and the kick's constellation in the sound mode.
// Lengths are given for a picture 1080 pixels high and scale with the image's height.
void drawBlobOverlay(QImage& image, const BlobEffect::Drawing& drawing, TextLines& text);

}  // namespace orvane
