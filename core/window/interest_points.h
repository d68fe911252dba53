#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/base/geometry.h"

namespace orvane {

struct InterestPoints {
    // At most `count` boxes, strongest first, around the cells that differ most from the mean
    // of their 5 × 5 block. Boxes are `boxSize` wide (a share of the grid width), square in
    // grid cells, and not clipped to the unit square. Nothing for a grid that is not
    // width × height long or 4 cells or less on a side.
    static std::vector<Rect> find(std::span<const std::uint8_t> grid, int width, int height, int count,
                                  double boxSize);
};

}  // namespace orvane
