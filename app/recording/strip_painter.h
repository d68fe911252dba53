#pragma once

#include <QColor>
#include <QImage>

#include "app/recording/mask_key.h"

namespace orvane {

class PixelBuffer;

// Covers the top rows of every captured frame (the real menu bar) with the take's backdrop:
// a colour, or a picture that fills the whole screen, cropped and centred, seen through the
// captured region. Record queue only.
class StripPainter {
public:
    // `picture` may be null (the colour alone).
    StripPainter(QColor color, QImage picture, MaskKey::Geometry geometry);

    // Writes `frame` into `out` (same size) with its top `rows` rows replaced by the backdrop.
    // False, with `out` untouched, when the sizes differ.
    bool paint(const PixelBuffer& frame, PixelBuffer& out, int rows);

private:
    // The backdrop's top `rows` rows for a frame of `width` × `height`, made once per size.
    const QImage& strip(int width, int height, int rows);

    QColor color_;
    QImage picture_;
    MaskKey::Geometry geometry_;
    QImage strip_;
    int stripHeight_ = -1;  // the frame height the strip was made for
};

}  // namespace orvane
