#pragma once

#include <QFont>
#include <map>

#include "app/effects/text_lines.h"
#include "core/window/blob_scene.h"

class QImage;

namespace orvane {

// The vector part of the blob scene drawn over its finished picture: the sweep, the links,
// the ghosts of lost boxes, the boxes with their marks and labels, the sparks and the HUD.
// Lengths are given for a picture 1080 pixels high and scale with the height.
class BlobSceneOverlay {
public:
    // Draws `frame` on an ARGB32-premultiplied image (rows top down). False when nothing
    // could be painted on it.
    bool draw(QImage& image, const BlobScene::Frame& frame);

    // The monospaced medium font of `size` pixels, kept per tenth of a pixel.
    QFont font(double size);

private:
    std::map<int, QFont> fonts_;
    TextLines lines_;
};

}  // namespace orvane
