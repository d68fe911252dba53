#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/pixels/pixel_buffer.h"

namespace orvane {

// The luma grid on the CPU, cell for cell what the GPU kernel of `FrameReducer` computes: a
// grid cell covers the pixels [gx·w/W, max((gx+1)·w/W, that+1)) and likewise in y, and its
// value is the mean of (77 red + 150 green + 29 blue) / 256 over them, truncated. Sums are
// exact integers, so both paths agree to the level.
//
// Keeps its scratch memory between frames; one caller at a time.
class CpuLumaReducer {
public:
    // Writes gridWidth × gridHeight bytes, row by row from the top, into `grid`. False (and
    // `grid` untouched) for a grid size below 1 or a `grid` shorter than the grid.
    bool reduce(const PixelBuffer& source, std::span<std::uint8_t> grid, int gridWidth, int gridHeight);

private:
    // Frames at least as large as the grid: every pixel belongs to exactly one cell.
    void reducePartitioned(const PixelBuffer& source, std::span<std::uint8_t> grid, int gridWidth,
                           int gridHeight);
    // Smaller frames: cells share pixels.
    static void reduceOverlapping(const PixelBuffer& source, std::span<std::uint8_t> grid, int gridWidth,
                                  int gridHeight);

    // Per-byte column sums of one band of rows (blue, green, red, alpha for every column).
    std::vector<std::uint16_t> columns_;
    std::vector<int> cellEdges_;
};

}  // namespace orvane
