#pragma once

#include <cstdint>

namespace orvane::CCTV {

// Which fine cells of a patch's block grid are filled and which blocks are drawn out of
// place (three fine cells to a coarse cell). A GPU kernel computes the same field and must
// agree bit for bit, so everything here is single precision with 32-bit wrapping integers,
// evaluated in exactly the order written (the library is built without contraction). The
// kernel has to mirror each step: mix(a, b, t) = a·(1 − t) + b·t, smoothstep f·f·(3 − 2f),
// divisions by 5, 1.8, 3 and 2^32 as divisions.
struct Field {
    // The first component of the pcg3d hash of (x + 4096, y + 4096, s), in [0, 1].
    static float hash(std::int32_t x, std::int32_t y, std::uint32_t s);
    // Value noise over the integer lattice, smoothstep-blended along x, then y.
    static float noise(float px, float py, std::uint32_t s);
    // Soft blobs that thin out towards the patch's edges; p and cells in coarse cells.
    static float value(float px, float py, float cellsX, float cellsY, std::uint32_t s);

    // Nearly solid (about 1 % holes) where the field passes 1 − density, sparse specks along
    // the fringe. Cell coordinates wrap to 32 bits.
    static bool filled(std::int32_t x, std::int32_t y, float cellsX, float cellsY, std::uint32_t seed,
                       float density);
    // Blocks of 6 × 6 fine cells are out of place together, each with chance `share`.
    static bool misplaced(std::int32_t x, std::int32_t y, std::uint32_t seed, float share);
};

}  // namespace orvane::CCTV
