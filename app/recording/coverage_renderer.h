#pragma once

#include <vector>

#include "app/effects/texture_set.h"
#include "core/base/geometry.h"

namespace orvane {

class EffectEngine;

// Draws the window coverage mask of a keyed take on the GPU: one anti-aliased rounded
// rectangle per window at the window's opacity, into a single-channel 8-bit texture of the
// output frame's size. Overlapping windows add up like layers of paint. Runs where the
// engine's context is current (the record queue).
class CoverageRenderer {
public:
    // One window in output pixels, origin at the frame's bottom-left corner.
    struct Shape {
        Rect rect;
        double radius = 0;
        float alpha = 1;
    };

    static constexpr const char* kKernel = "recording.coverage";

    // Adds the kernel to the engine; the engine must outlive the renderer.
    explicit CoverageRenderer(EffectEngine& engine);
    ~CoverageRenderer();
    CoverageRenderer(const CoverageRenderer&) = delete;
    CoverageRenderer& operator=(const CoverageRenderer&) = delete;

    // The mask (r8, rows top down), valid until the next draw; null when the kernel or the
    // texture could not be had.
    const Texture* draw(const std::vector<Shape>& shapes, int width, int height);

private:
    EffectEngine& engine_;
    bool added_ = false;
    TextureSet textures_;
};

}  // namespace orvane
