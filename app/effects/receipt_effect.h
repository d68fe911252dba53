#pragma once

#include "app/effects/frame_effect.h"
#include "app/effects/receipt_layer.h"
#include "app/effects/texture_set.h"

namespace orvane {

// A photo printed by a thermal receipt printer on crumpled till paper: ordered ink dots in
// the photo area, the printed receipt text and QR code around it, creased paper lighting and
// a worn print head.
class ReceiptEffect final : public FrameEffect {
public:
    bool encode(const EffectPass& pass) override;

private:
    ReceiptLayer layer_;
    TextureSet textures_;
    // The crumple the sheet's lighting was worked out for.
    double sheetCrumple_ = 0;
};

}  // namespace orvane
