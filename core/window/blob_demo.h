#pragma once

#include "core/window/blob_sound.h"

namespace orvane {

// A synthetic four-beat groove with a sixteen-bar arc (build-up from bar 8, peak from bar
// 12), for running the blob scene without sound.
struct BlobDemo {
    // Time in seconds (negative counts as 0); the tempo is held between 40 and 240.
    static BlobSound sound(double time, double bpm);
};

}  // namespace orvane
