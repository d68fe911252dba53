/*
 * Pins down the noise field by value: the hash of a cell and a seed, the value at a position, and
 * the filled and misplaced decisions for fine cells. The functions take all their input as
 * arguments and keep no state, so the tests may walk the cells in any order. Small patches are
 * compared exactly; the extreme densities are judged by counts over a larger grid.
 */
#include "core/window/cctv_field.h"

#include <gtest/gtest.h>

#include <string>

using namespace orvane::CCTV;

// Reference values worked out independently in exact single-precision steps; the GPU kernel
// is held to the same bits.
TEST(CCTVField, HashAndValueMatchSinglePrecisionReference) {
    struct HashCase {
        std::int32_t x, y;
        std::uint32_t s;
        float expected;
    };
    // Besides small coordinates the cases cover negative ones, both ends of the 32-bit range and a
    // seed with all bits set. The lowest integer is written as -2147483647 - 1 because 2147483648
    // does not fit a 32-bit int.
    const HashCase hashes[] = {
        {0, 0, 0, 0x1.e8bf6cp-1f},
        {1, 2, 3, 0x1.30510ep-1f},
        {-4096, 7, 0xffffffffu, 0x1.16292ap-4f},
        {123456, -99, 2024, 0x1.c4dedep-1f},
        {2147483647, -2147483647 - 1, 77, 0x1.79f1b4p-5f},
    };
    // The hex literals name exact floats, so the comparison allows no tolerance; a step done in
    // double precision could already change the last bits.
    for (const HashCase& c : hashes) EXPECT_EQ(Field::hash(c.x, c.y, c.s), c.expected) << c.x << "," << c.y;

    struct ValueCase {
        float px, py, cellsX, cellsY;
        std::uint32_t s;
        float expected;
    };
    const ValueCase values[] = {
        {1.5f, 2.25f, 12, 8, 99, 0x1.1c4bd4p-1f},
        {0.1f, 0.1f, 4, 4, 5, 0x1.7b113cp-2f},
        {7.7f, 3.3f, 10, 6, 123456789, 0x1.758d48p-1f},
    };
    for (const ValueCase& c : values)
        EXPECT_EQ(Field::value(c.px, c.py, c.cellsX, c.cellsY, c.s), c.expected);
}

TEST(CCTVField, FilledCellsMatchReferencePatch) {
    // A 12 × 8 block patch (36 × 24 fine cells), seed 12345, density 0.6.
    const char* expected[24] = {
        "000000000000000000000000000000000000", "010000000000000000000000000000000000",
        "001001000000000000000000000000000000", "001100001111110000000100000000000000",
        "000111111111111111100000000000111000", "000111111111111111110110000001111000",
        "000001101111111111100000000011111000", "000000011111111110000000000011111000",
        "000000001111100000000000100011111000", "000000000111000000000000000011111000",
        "000000000010000000000000000011111000", "000000000000000000000000000111111000",
        "000000000100000000000000011111111000", "000000000000000000000000110111111000",
        "000000000000000000000111111111110000", "000000001000000000001111111111110000",
        "000001000000000000001111111111110000", "000010000000000000001111111111110010",
        "000000000000000000001111111111110000", "000000000000000000000111111111110000",
        "000000000000000000000000000000000000", "000000000000000000000000000000000000",
        "000000000000000000000000000000000000", "000000000000000000000000000000000000",
    };
    for (int y = 0; y < 24; ++y) {
        std::string row;
        // filled() takes the position in fine cells but the patch size in blocks of 3 × 3 fine
        // cells, hence 36 × 24 positions for 12 × 8. Building a row as text lets a failure show
        // its shape.
        for (int x = 0; x < 36; ++x) row += Field::filled(x, y, 12, 8, 12345, 0.6f) ? '1' : '0';
        EXPECT_EQ(row, expected[y]) << "row " << y;
    }

    struct CountCase {
        std::uint32_t seed;
        float density;
        int filled;
    };
    // The seed 4000000000 lies above the signed 32-bit range, so it has to stay unsigned on its
    // way. Density is not the filled share: 0.6 fills 291 of 864 cells here, about a third.
    const CountCase counts[] = {{12345, 0.45f, 14}, {4000000000u, 0.45f, 66}, {4000000000u, 0.6f, 291}};
    for (const CountCase& c : counts) {
        int n = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 36; ++x) n += Field::filled(x, y, 12, 8, c.seed, c.density);
        EXPECT_EQ(n, c.filled) << c.seed << " " << c.density;
    }
}

TEST(CCTVField, DensityExtremes) {
    int sparse = 0, dense = 0, cells = 0;
    // 60 × 40 blocks give 180 × 120 fine cells, 21600 in all, so the sparse bound of one in fifty
    // is 432 cells.
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 180; ++x) {
            ++cells;
            sparse += Field::filled(x, y, 60, 40, 99, 0.0f);
            dense += Field::filled(x, y, 60, 40, 99, 1.0f);
        }
    // Density 0 leaves only specks; density 1 fills all but about 1.2 % holes.
    EXPECT_LT(sparse, cells / 50);
    EXPECT_NEAR(static_cast<double>(dense) / cells, 0.988, 0.005);
}

TEST(CCTVField, MisplacedBlocksMoveTogether) {
    int misplaced = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 36; ++x) {
            // The decision belongs to the 6 × 6 block: x = 17 falls back to 17 / 6 * 6 = 12 in
            // integer arithmetic and must give the same answer.
            const bool m = Field::misplaced(x, y, 7, 0.3f);
            misplaced += m;
            // Every fine cell of a 6 × 6 block agrees with the block's first cell.
            EXPECT_EQ(m, Field::misplaced(x / 6 * 6, y / 6 * 6, 7, 0.3f));
            EXPECT_FALSE(Field::misplaced(x, y, 7, 0.0f));
        }
    // The patch holds 6 × 4 such blocks, and 324 cells are 9 whole blocks of 36.
    EXPECT_EQ(misplaced, 324);
    int all = 0;
    // Each step of 6 lands on the first cell of a new block, so this samples 1000 separate
    // decisions.
    for (int b = 0; b < 1000; ++b) all += Field::misplaced(b * 6, 0, 3, 1.0f);
    EXPECT_GE(all, 999);
}
