#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/effects/texture_set.h"
#include "app/recording/window_map.h"
#include "core/base/geometry.h"

namespace orvane {

class CoverageRenderer;
class EffectEngine;
class PixelBuffer;

// The keyer of transparent takes shot over a uniform backdrop of known colour, the light:
// from the windows' places it draws a coverage mask, then un-mixes every pixel against the
// light. Inside the windows it removes the light that shines through them; outside, a
// shade of the light becomes black at the shade's depth (shadows) and the bare backdrop
// becomes fully transparent; any other colour stays as captured.
//
// Frames are un-mixed by a kernel on the effect engine's context when it can be made current
// on the calling thread (the record queue), else on the processor with the same maths.
class MaskKey {
public:
    // Red, green, blue as captured, sRGB values 0..1.
    using Light = std::array<float, 3>;

    struct Geometry {
        Rect screen;    // the stage screen in global points, origin bottom left
        Rect region;    // the captured rectangle in points from the display's top left, y down
        int width = 0;  // the output frame in pixels
        int height = 0;
    };

    // The engine may be null (no GL 4.3 here); it must outlive the keyer. The geometry's
    // size must be positive.
    MaskKey(Light light, Geometry geometry, EffectEngine* engine);
    ~MaskKey();
    MaskKey(const MaskKey&) = delete;
    MaskKey& operator=(const MaskKey&) = delete;

    const Light& light() const { return light_; }
    const Geometry& geometry() const { return geometry_; }

    // Writes the keyed frame (premultiplied) into `out`; the top `clearTop` rows become fully
    // transparent (the menu bar never shows). False, with `out` untouched, when the two
    // buffers do not both have the geometry's size.
    bool key(const PixelBuffer& frame, const std::vector<WindowMap::Entry>& windows, PixelBuffer& out,
             int clearTop);
    // Whether the last `key` ran on the GPU.
    bool keyedOnGpu() const { return keyedOnGpu_; }

    // The mask drawn on the processor: one byte a pixel, rows top down.
    std::vector<std::uint8_t> draw(const std::vector<WindowMap::Entry>& windows) const;

    // The light as captured: the median of up to 169 backdrop samples on a 13 × 13 grid, clear
    // of every window by 48 points and below the top `skipTops` rows; `drawn` with fewer than
    // three samples.
    static Light measure(const PixelBuffer& frame, const std::vector<WindowMap::Entry>& windows,
                         const Geometry& geometry, Light drawn, int skipTops);

    // A window's rectangle in output pixels (origin bottom left) and its corner radius there.
    static Rect pixelRect(const WindowMap::Entry& entry, const Geometry& geometry);
    static double pixelRadius(const WindowMap::Entry& entry, const Geometry& geometry);

    // One pixel un-mixed: captured colour `c`, coverage `a`, light `b`; premultiplied
    // {r, g, b, alpha}.
    static std::array<float, 4> unmix(const std::array<float, 3>& c, float a, const Light& b);

private:
    bool keyOnGpu(const PixelBuffer& frame, const std::vector<WindowMap::Entry>& windows, PixelBuffer& out,
                  int clearTop);
    void keyOnCpu(const PixelBuffer& frame, const std::vector<WindowMap::Entry>& windows, PixelBuffer& out,
                  int clearTop) const;

    Light light_;
    Geometry geometry_;
    EffectEngine* engine_ = nullptr;
    std::unique_ptr<CoverageRenderer> renderer_;
    bool kernel_ = false;
    bool keyedOnGpu_ = false;
    TextureSet textures_;
};

}  // namespace orvane
