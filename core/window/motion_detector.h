#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/base/geometry.h"
#include "core/window/region_finder.h"

namespace orvane {

// Motion boxes from a small brightness grid: compares each grid with the previous one,
// cancels a global brightness shift, finds changed regions and splits those that are too
// large. Boxes are in normalised grid coordinates (origin top-left, y down).
class MotionDetector {
public:
    struct Settings {
        // A cell counts as changed when its difference is greater than this.
        std::uint8_t threshold = 24;
        // Cells by which changed cells are grown before grouping (0: no growth).
        int dilation = 1;
        // Changed cells (before growth) a region needs.
        int minimumPixels = 12;
        // Largest region as a share of the grid's width and height; larger ones are split.
        double maximumSize = 1.0;
        // Above this share of changed cells the frame is a global change and yields nothing.
        double maximumChangedShare = 0.6;
        bool operator==(const Settings&) const = default;
    };

    // Settings() cannot be a default argument here: the nested type is incomplete for GCC.
    MotionDetector(int width, int height);
    MotionDetector(int width, int height, Settings settings);

    int width() const { return width_; }
    int height() const { return height_; }

    // Forgets the previous grid; the next `detect` only stores its grid.
    void reset() { hasPrevious_ = false; }

    // The motion boxes of `grid` (row-major, width × height cells) against the previous grid,
    // which it then replaces. A grid of another size finds nothing and is not kept.
    std::vector<Rect> detect(std::span<const std::uint8_t> grid);

    Settings settings;

private:
    void narrow(const RegionFinder::Box& box, int threshold, std::vector<RegionFinder::Box>& out);

    int width_;
    int height_;
    std::size_t cells_;
    bool hasPrevious_ = false;
    std::vector<std::uint8_t> previous_;
    std::vector<std::uint8_t> difference_;
    RegionFinder finder_;
    int widthLimit_ = 1;
    int heightLimit_ = 1;
};

}  // namespace orvane
