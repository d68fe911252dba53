#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace orvane {

// Connected regions of the cells above a threshold on a small grid: the cells are grown by
// a square first, so that nearby pieces join, and grouped over eight neighbours.
class RegionFinder {
public:
    // Cell extent of a region, both ends inclusive.
    struct Box {
        int minX = 0;
        int minY = 0;
        int maxX = 0;
        int maxY = 0;
        int width() const { return maxX - minX + 1; }
        int height() const { return maxY - minY + 1; }
        bool operator==(const Box&) const = default;
    };

    RegionFinder(int width, int height);

    // The regions inside `in` of the cells whose value is greater than `threshold`, grown by
    // `dilation` cells (0: no growth); a region needs `minimumPixels` cells set before growth.
    // Regions come out in the order their first cell is met, row by row. A box reaching past
    // the grid is clipped to it; a grid shorter than width × height finds nothing.
    std::vector<Box> regions(const Box& in, std::span<const std::uint8_t> values, int threshold, int dilation,
                             int minimumPixels);

    int width() const { return width_; }
    int height() const { return height_; }

private:
    int width_;
    int height_;
    // Scratch reused between calls: the box with a one-cell empty border, so that the flood
    // needs no bounds checks.
    std::vector<std::uint8_t> mask_;
    std::vector<std::uint8_t> grown_;
    std::vector<std::uint8_t> rowGrown_;
    struct Cell {
        int index;
        int x;
        int y;
    };
    std::vector<Cell> stack_;
};

}  // namespace orvane
