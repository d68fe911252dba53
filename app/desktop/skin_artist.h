#pragma once

#include <QImage>

#include "app/model/window_skin.h"

namespace orvane {

// Rasterises a skin for a backing scale: frame (and, for the classic style, the title bar),
// caption buttons, the atlas of the 128 window titles and the drop shadow. A pixelated skin
// is drawn at scale 1 whatever the screen.
[[nodiscard]] SkinArt drawSkinArt(const WindowSkin& skin, double screenScale);

// Makes `SkinArt::make` draw through `drawSkinArt`, once per skin and scale.
void installSkinArt();

// Blurs a premultiplied picture in place with a Gaussian of that deviation in pixels.
void blurPicture(QImage& image, double sigma);

}  // namespace orvane
