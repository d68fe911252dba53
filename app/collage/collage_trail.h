#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace orvane {

// The CPU side of the collage trail: the cell grid over the frame, the pacing of the
// trail's feedback steps, the depth level that cuts furniture out of the person mask, the
// size scale that follows the person's distance and the level a trail settles at.
namespace CollageTrail {

// The frame height the cell divisor refers to, and feedback steps a second.
inline constexpr double referenceHeight = 1080.0;
inline constexpr double referenceRate = 60.0;

struct Grid {
    std::int64_t columns = 1;
    std::int64_t rows = 1;

    std::int64_t count() const { return columns * rows; }
    // Index 0 is the leftmost cell of the bottom row; rows are numbered from the top.
    std::pair<std::int64_t, std::int64_t> cell(std::int64_t index) const {
        return {index % columns, rows - 1 - index / columns};
    }
    // The cell's centre as fractions of the frame.
    std::pair<double, double> centre(std::int64_t column, std::int64_t row) const {
        return {(static_cast<double>(column) + 0.5) / static_cast<double>(columns),
                (static_cast<double>(row) + 0.5) / static_cast<double>(rows)};
    }
    bool operator==(const Grid&) const = default;
};

struct Steps {
    std::int64_t steps = 0;
    double carry = 0;
    bool operator==(const Steps&) const = default;
};

// Square cells of `divisor` reference pixels over a width × height frame.
Grid grid(std::int64_t width, std::int64_t height, double divisor);
// A square's side in pixels.
double side(double size, double scale, std::int64_t height);
// Whole feedback steps for `elapsed` seconds; a backlog beyond `limit` is dropped.
Steps steps(double elapsed, double carry, std::int64_t limit);
// The normalised depth (0 far … 1 near) below which the person mask counts as background:
// the person's tenth percentile less `margin`; none with 40 values or fewer.
std::optional<float> depthCut(std::span<const float> depths, float margin);
// How much the squares grow as the person takes a larger share of the picture.
double distanceScale(double share, double strength, double reference, double lower, double upper);
// The level of a trail that keeps `opacity` of itself and gains at most 1 a step.
double ceiling(double opacity);

}  // namespace CollageTrail

// The life of the picture in one grid cell: birth, growing in, holding, shrinking out and
// dust specks. The select kernel of the collage effect applies the same rules per cell.
namespace CollageLife {

// No speck is born below this side, and a shrinking picture vanishes below it (or dust).
inline constexpr double invisible = 0.35;
// A picture is born only when its cell asks for at least birth × dust.
inline constexpr double birth = 1.25;

struct Cell {
    double shown = 0;
    double hold = 0;
    double turn = 1;
    double peak = 0;
    bool operator==(const Cell&) const = default;
};

struct Timing {
    static constexpr double speckDefault = 0.3;
    double appear;
    double hold;
    double disappear;
    double dust;
    double speck;
};

// The cell after one step; `side` is signed (negative: turned over), `wins` says whether the
// cell is claimed in this step.
Cell step(Cell cell, double side, bool wins, double elapsed, const Timing& timing);

}  // namespace CollageLife

}  // namespace orvane
