/*
 * Shrinks a BGRA picture to a small grid of brightness bytes, with integer sums so that nothing is
 * rounded before the final division. The entry point checks the grid, then picks a path by size:
 * whole rows at a time when the frame is at least as large as the grid both ways, otherwise a
 * direct walk over the pixels of each cell. Both paths take cell edges and final values from the
 * same two helpers.
 */
#include "app/sources/cpu_luma_reducer.h"

#include <algorithm>

namespace orvane {

namespace {

// 255 × 257 is the most a 16-bit column sum holds, so longer bands are folded in pieces.
constexpr int kRowsPerFold = 257;

// First pixel of cell `cell` of `cells` across `size` pixels.
int cellStart(int cell, int size, int cells) {
    // The product is taken in 64 bits because `cell * size` can pass the int range. Cell 3 of 4
    // across 10 pixels starts at 30 / 4 = 7. `cell == cells` gives `size`, so the last cell ends
    // at the border.
    return static_cast<int>(static_cast<std::int64_t>(cell) * size / cells);
}

std::uint8_t cellValue(std::uint64_t blue, std::uint64_t green, std::uint64_t red, std::uint64_t pixels) {
    // The weights add up to 256, so a white cell gives exactly 255. One pixel with blue 10, green
    // 20, red 30 weighs 290 + 3000 + 2310 = 5600, and 5600 / 256 truncates to 21. `pixels` must
    // not be 0.
    const std::uint64_t weighted = 29 * blue + 150 * green + 77 * red;
    return static_cast<std::uint8_t>(std::min<std::uint64_t>(weighted / (256 * pixels), 255));
}

}  // namespace

bool CpuLumaReducer::reduce(const PixelBuffer& source, std::span<std::uint8_t> grid, int gridWidth,
                            int gridHeight) {
    if (gridWidth < 1 || gridHeight < 1) return false;
    if (grid.size() < static_cast<std::size_t>(gridWidth) * static_cast<std::size_t>(gridHeight))
        return false;
    // Enough pixels on both axes give each cell at least one row and one column, so the
    // partitioned path never divides by zero.
    if (source.width() >= gridWidth && source.height() >= gridHeight)
        reducePartitioned(source, grid, gridWidth, gridHeight);
    else
        reduceOverlapping(source, grid, gridWidth, gridHeight);
    return true;
}

void CpuLumaReducer::reducePartitioned(const PixelBuffer& source, std::span<std::uint8_t> grid, int gridWidth,
                                       int gridHeight) {
    const int w = source.width();
    const int h = source.height();
    const std::size_t rowBytes = static_cast<std::size_t>(w) * 4;
    columns_.resize(rowBytes);
    // One edge more than cells: the end of a cell is the start of the next.
    cellEdges_.resize(static_cast<std::size_t>(gridWidth) + 1);
    for (int gx = 0; gx <= gridWidth; ++gx)
        cellEdges_[static_cast<std::size_t>(gx)] = cellStart(gx, w, gridWidth);

    std::vector<std::uint64_t> sums(static_cast<std::size_t>(gridWidth) * 3);
    std::uint16_t* columns = columns_.data();
    for (int gy = 0; gy < gridHeight; ++gy) {
        const int y0 = cellStart(gy, h, gridHeight);
        const int y1 = cellStart(gy + 1, h, gridHeight);
        std::fill(sums.begin(), sums.end(), 0);
        // A band of 600 rows is folded as 257, 257 and 86 rows; the 64-bit `sums` carry the total
        // across the folds.
        for (int foldStart = y0; foldStart < y1; foldStart += kRowsPerFold) {
            const int foldEnd = std::min(y1, foldStart + kRowsPerFold);
            // The previous fold is already in `sums`; keeping its columns would count those rows
            // twice and overflow 16 bits.
            std::fill(columns_.begin(), columns_.end(), 0);
            // A plain widening byte add over the row: the compiler turns it into vector code.
            for (int y = foldStart; y < foldEnd; ++y) {
                const std::uint8_t* row = source.row(y);
                for (std::size_t i = 0; i < rowBytes; ++i)
                    columns[i] = static_cast<std::uint16_t>(columns[i] + row[i]);
            }
            for (int gx = 0; gx < gridWidth; ++gx) {
                std::uint64_t blue = 0, green = 0, red = 0;
                for (int x = cellEdges_[static_cast<std::size_t>(gx)];
                     x < cellEdges_[static_cast<std::size_t>(gx) + 1]; ++x) {
                    const std::uint16_t* pixel = columns + static_cast<std::size_t>(x) * 4;
                    blue += pixel[0];
                    green += pixel[1];
                    red += pixel[2];
                }
                std::uint64_t* cell = sums.data() + static_cast<std::size_t>(gx) * 3;
                cell[0] += blue;
                cell[1] += green;
                cell[2] += red;
            }
        }
        const std::uint64_t rows = static_cast<std::uint64_t>(y1 - y0);
        for (int gx = 0; gx < gridWidth; ++gx) {
            const std::uint64_t* cell = sums.data() + static_cast<std::size_t>(gx) * 3;
            const std::uint64_t cols = static_cast<std::uint64_t>(
                cellEdges_[static_cast<std::size_t>(gx) + 1] - cellEdges_[static_cast<std::size_t>(gx)]);
            grid[static_cast<std::size_t>(gy) * static_cast<std::size_t>(gridWidth) +
                 static_cast<std::size_t>(gx)] = cellValue(cell[0], cell[1], cell[2], rows * cols);
        }
    }
}

void CpuLumaReducer::reduceOverlapping(const PixelBuffer& source, std::span<std::uint8_t> grid, int gridWidth,
                                       int gridHeight) {
    const int w = source.width();
    const int h = source.height();
    for (int gy = 0; gy < gridHeight; ++gy) {
        const int y0 = cellStart(gy, h, gridHeight);
        // A cell takes at least one row even when its edges coincide. With 2 rows on 4 grid rows
        // the starts are 0, 0, 1, 1, so each source row fills two grid rows.
        const int y1 = std::max(cellStart(gy + 1, h, gridHeight), y0 + 1);
        for (int gx = 0; gx < gridWidth; ++gx) {
            const int x0 = cellStart(gx, w, gridWidth);
            const int x1 = std::max(cellStart(gx + 1, w, gridWidth), x0 + 1);
            std::uint64_t blue = 0, green = 0, red = 0;
            for (int y = y0; y < y1; ++y) {
                const std::uint8_t* pixel = source.row(y) + static_cast<std::size_t>(x0) * 4;
                for (int x = x0; x < x1; ++x, pixel += 4) {
                    blue += pixel[0];
                    green += pixel[1];
                    red += pixel[2];
                }
            }
            grid[static_cast<std::size_t>(gy) * static_cast<std::size_t>(gridWidth) +
                 static_cast<std::size_t>(gx)] =
                cellValue(blue, green, red,
                          static_cast<std::uint64_t>(x1 - x0) * static_cast<std::uint64_t>(y1 - y0));
        }
    }
}

}  // namespace orvane
