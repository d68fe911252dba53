/*
 * Checks that the CPU and GPU reducers turn a frame into the right 160 × 90 grid of luma bytes,
 * and that half-size copies keep their size rule, colour and colour space. Synthetic frames go
 * through cpuGrid or gpuGrid, and the grids are compared with values known beforehand or with each
 * other. The GPU tests share one context, which has to be current on the calling thread before a
 * reducer is made or used, so the fixture's SetUp takes it first. Where the GPU is switched off or
 * has no context, those tests skip and the CPU ones still run.
 */
#include "app/sources/frame_reducer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/sources/cpu_luma_reducer.h"
#include "app/sources/frame.h"
#include "app/sources/half_frame_pool.h"
#include "app/sources/vision_kit.h"
#include "platform/gpu/gpu_context.h"

namespace orvane {
namespace {

// At 1920 × 1080 a cell covers exactly 12 × 12 pixels.
constexpr int kW = 160;
constexpr int kH = 90;

Frame uniformFrame(int width, int height, std::uint8_t blue, std::uint8_t green, std::uint8_t red,
                   ColorSpace colorSpace = ColorSpace::srgb) {
    auto buffer = PixelBuffer::create(width, height, colorSpace);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Four bytes a pixel: blue, green, red, alpha. Asking for each row by number keeps
            // this independent of any padding between rows.
            std::uint8_t* p = buffer->row(y) + 4 * x;
            p[0] = blue;
            p[1] = green;
            p[2] = red;
            p[3] = 255;
        }
    return Frame(buffer);
}

// Noise over gradients, so every cell holds many different pixels.
Frame texturedFrame(int width, int height, unsigned seed) {
    auto buffer = PixelBuffer::create(width, height);
    // A fixed seed gives the same picture on each run with the same standard library, so a failure
    // can be repeated.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(0, 96);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = buffer->row(y) + 4 * x;
            // The modulo wraps sums that do not fit a byte: near the right edge 254 + 96 = 350
            // becomes 94.
            p[0] = static_cast<std::uint8_t>((x * 255 / width + noise(random)) % 256);
            p[1] = static_cast<std::uint8_t>((y * 255 / height + noise(random)) % 256);
            p[2] = static_cast<std::uint8_t>(((x + y) * 7 + noise(random)) % 256);
            p[3] = 255;
        }
    return Frame(buffer);
}

// The grid starts at 0xAB, which is no luma in kUniforms, so a cell the reducer left unwritten
// shows up in the comparison.
std::vector<std::uint8_t> cpuGrid(const Frame& frame) {
    CpuLumaReducer reducer;
    std::vector<std::uint8_t> grid(kW * kH, 0xAB);
    EXPECT_TRUE(reducer.reduce(*frame.pixelBuffer, grid, kW, kH));
    return grid;
}

// One context for the whole file; each test makes it current on its own thread.
GpuContext* sharedGpu() {
    // Made on the first call. A failure is kept too, as null, so later tests skip without trying
    // again.
    static std::unique_ptr<GpuContext> gpu = [] {
        auto created = GpuContext::create();
        return created.ok() ? std::move(created).value() : nullptr;
    }();
    if (gpu) gpu->makeCurrent();
    return gpu.get();
}

class GpuReducerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip or a failed ASSERT in SetUp keeps the test body from running, so the bodies use
        // reducer without a null check.
        if (!FrameReducer::enabled()) GTEST_SKIP() << "ORVANE_CPU_REDUCE=1";
        GpuContext* gpu = sharedGpu();
        if (!gpu) GTEST_SKIP() << "no OpenGL 4.3 context on this machine";
        // The grid's size is fixed here; reduce later gets no dimensions, so gpuGrid must pass
        // exactly kW * kH bytes.
        reducer = FrameReducer::create(*gpu, kW, kH);
        ASSERT_NE(reducer, nullptr);
    }

    std::vector<std::uint8_t> gpuGrid(const Frame& frame) {
        std::vector<std::uint8_t> grid(kW * kH, 0xAB);
        EXPECT_TRUE(reducer->reduce(frame, grid, false).ok);
        return grid;
    }

    // Goes away with the fixture after each test, while the context it was made from lives on in
    // sharedGpu.
    std::unique_ptr<FrameReducer> reducer;
};

struct Uniform {
    const char* name;
    std::uint8_t blue, green, red;
    std::uint8_t luma;
};

// The lumas fit weights of 77, 150 and 29 out of 256, rounded down: blue is 29 × 255 / 256 = 28.9,
// so 28. Rounding to nearest would give 29 and fail.
constexpr Uniform kUniforms[] = {
    {"white", 255, 255, 255, 255}, {"red", 0, 0, 255, 76}, {"green", 0, 255, 0, 149},
    {"blue", 255, 0, 0, 28},       {"black", 0, 0, 0, 0},
};

struct Dimensions {
    int width, height;
};

// The test picture's size, a frame smaller than the grid (cells share pixels) and one whose
// cells are uneven in both directions.
constexpr Dimensions kSizes[] = {{1920, 1080}, {100, 50}, {1283, 725}};

// The average of equal pixels is that pixel's luma wherever a cell's bounds fall, so the match
// must be exact at each size.
TEST(CpuLumaReducerTest, UniformFramesGiveTheirLumaInEveryCell) {
    for (const Dimensions& size : kSizes)
        for (const Uniform& u : kUniforms) {
            const auto grid = cpuGrid(uniformFrame(size.width, size.height, u.blue, u.green, u.red));
            EXPECT_EQ(grid, std::vector<std::uint8_t>(kW * kH, u.luma))
                << u.name << " at " << size.width << "x" << size.height;
        }
}

// The same table as for the CPU, with no tolerance: on flat colour the GPU must round the same
// way.
TEST_F(GpuReducerTest, UniformFramesGiveTheirLumaInEveryCell) {
    for (const Dimensions& size : kSizes)
        for (const Uniform& u : kUniforms) {
            const auto grid = gpuGrid(uniformFrame(size.width, size.height, u.blue, u.green, u.red));
            EXPECT_EQ(grid, std::vector<std::uint8_t>(kW * kH, u.luma))
                << u.name << " at " << size.width << "x" << size.height;
        }
}

// Each 2 × 2 block of a 320 × 180 frame is one cell: a grey level per cell shows whether rows
// and columns land in the right place.
Frame cellPatternFrame(std::vector<std::uint8_t>& expected) {
    auto buffer = PixelBuffer::create(2 * kW, 2 * kH);
    expected.assign(kW * kH, 0);
    for (int gy = 0; gy < kH; ++gy)
        for (int gx = 0; gx < kW; ++gx) {
            // Neighbours differ by 7 across and 3 down, so a grid shifted by one column or row no
            // longer matches. A grid with its rows flipped would start with 89 × 3 = 267, wrapped
            // to 11, instead of 0.
            const auto level = static_cast<std::uint8_t>((gx * 7 + gy * 3) % 256);
            expected[gy * kW + gx] = level;
            for (int y = 2 * gy; y < 2 * gy + 2; ++y)
                for (int x = 2 * gx; x < 2 * gx + 2; ++x) {
                    std::uint8_t* p = buffer->row(y) + 4 * x;
                    // Equal channels make the luma the level itself, since the weights add up to
                    // one whole.
                    p[0] = p[1] = p[2] = level;
                    p[3] = 255;
                }
        }
    return Frame(buffer);
}

TEST(CpuLumaReducerTest, EachCellAveragesItsOwnPixels) {
    std::vector<std::uint8_t> expected;
    const Frame frame = cellPatternFrame(expected);
    EXPECT_EQ(cpuGrid(frame), expected);
}

TEST_F(GpuReducerTest, EachCellAveragesItsOwnPixels) {
    std::vector<std::uint8_t> expected;
    const Frame frame = cellPatternFrame(expected);
    EXPECT_EQ(gpuGrid(frame), expected);
}

TEST_F(GpuReducerTest, AgreesWithTheCpuWithinOneLevelOnTexture) {
    // One size with whole cells, one with uneven cells and two smaller than the grid, where cells
    // share pixels. The width also serves as the seed.
    for (const Dimensions& size : {Dimensions{1920, 1080}, {641, 359}, {97, 61}, {4, 3}}) {
        const Frame frame = texturedFrame(size.width, size.height, static_cast<unsigned>(size.width));
        const auto gpu = gpuGrid(frame);
        const auto cpu = cpuGrid(frame);
        int worst = 0;
        // The bytes become int before the subtraction, so 3 - 5 is -2 and not a wrapped 254.
        for (std::size_t i = 0; i < gpu.size(); ++i) worst = std::max(worst, std::abs(gpu[i] - cpu[i]));
        EXPECT_LE(worst, 1) << size.width << "x" << size.height;
    }
}

TEST_F(GpuReducerTest, MakesTheHalfSizeCopyOnlyWhenAsked) {
    std::vector<std::uint8_t> grid(kW * kH);
    // Not the default colour space, so the check below shows that the copy took it from the frame.
    const Frame red = uniformFrame(1920, 1080, 0, 0, 255, ColorSpace::displayP3);
    EXPECT_FALSE(reducer->reduce(red, grid, false).half);

    const FrameReducer::Reduced reduced = reducer->reduce(red, grid, true);
    ASSERT_TRUE(reduced.ok);
    ASSERT_TRUE(reduced.half);
    const PixelBuffer& half = *reduced.half.pixelBuffer;
    EXPECT_EQ(half.width(), 960);
    EXPECT_EQ(half.height(), 540);
    EXPECT_EQ(half.colorSpace(), ColorSpace::displayP3);
    // Both far corners and the middle: (959, 539) is the last pixel of 960 × 540, so a copy that
    // stops short of an edge is noticed.
    for (auto [x, y] : {std::pair{0, 0}, std::pair{959, 539}, std::pair{480, 270}}) {
        const std::uint8_t* p = half.row(y) + 4 * x;
        EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{0, 0, 255, 255}))
            << x << "," << y;
    }

    // Half of 3 rounded down would be 1; the copy still gets 2 pixels a side.
    const FrameReducer::Reduced tiny = reducer->reduce(uniformFrame(3, 3, 10, 20, 30), grid, true);
    ASSERT_TRUE(tiny.half);
    EXPECT_EQ(tiny.half.width(), 2);
    EXPECT_EQ(tiny.half.height(), 2);
    // Red of the second pixel in the second row: 4 bytes skip the first pixel, 2 more skip blue
    // and green.
    EXPECT_EQ(tiny.half.pixelBuffer->row(1)[4 + 2], 30);
}

TEST_F(GpuReducerTest, AnEmptyFrameFails) {
    std::vector<std::uint8_t> grid(kW * kH);
    EXPECT_FALSE(reducer->reduce(Frame(), grid, true).ok);
}

TEST(HalfFramePoolTest, HalvesEachSideAndGivesTwoBelowFour) {
    struct Case {
        int width, height;
        HalfFramePool::Size half;
    };
    // Odd sides round down, 1283 to 641, and the result is at least 2: a side of 5 gets there by
    // halving, a side of 3 or 1 by the lower limit.
    for (const Case& c : {Case{1920, 1080, {960, 540}}, Case{3, 3, {2, 2}}, Case{5, 3, {2, 2}},
                          Case{4, 4, {2, 2}}, Case{1283, 723, {641, 361}}, Case{1, 1, {2, 2}}})
        EXPECT_EQ(HalfFramePool::halfSize(c.width, c.height), c.half) << c.width << "x" << c.height;
}

TEST(HalfFramePoolTest, CpuCopyKeepsColourAndColourSpace) {
    ASSERT_TRUE(VisionKit::open());
    HalfFramePool pool;
    const Frame half = pool.halve(uniformFrame(640, 360, 0, 255, 0, ColorSpace::linear));
    ASSERT_TRUE(half);
    EXPECT_EQ(half.width(), 320);
    EXPECT_EQ(half.height(), 180);
    EXPECT_EQ(half.pixelBuffer->colorSpace(), ColorSpace::linear);
    // The last pixel of the 320 × 180 copy.
    const std::uint8_t* p = half.pixelBuffer->row(179) + 4 * 319;
    EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{0, 255, 0, 255}));
    EXPECT_FALSE(pool.halve(Frame()));
}

TEST(CpuLumaReducerTest, RefusesGridsItCannotFill) {
    CpuLumaReducer reducer;
    const Frame frame = uniformFrame(8, 8, 1, 2, 3);
    // One byte too few. The 7s must survive, so the refusal has to come before the first write.
    std::vector<std::uint8_t> shortGrid(kW * kH - 1, 7);
    EXPECT_FALSE(reducer.reduce(*frame.pixelBuffer, shortGrid, kW, kH));
    EXPECT_EQ(shortGrid, std::vector<std::uint8_t>(kW * kH - 1, 7));
    std::vector<std::uint8_t> grid(4);
    // A width of 0 needs 0 cells, which would fit in 4 bytes, so a check of the length alone would
    // let it through.
    EXPECT_FALSE(reducer.reduce(*frame.pixelBuffer, grid, 0, 4));
}

TEST(FrameReducerTest, OnlyCpuReduceOneSwitchesTheGpuOff) {
    EXPECT_FALSE(FrameReducer::enabledBy("1"));
    // nullopt stands for a variable that is not set. The match is on the exact text: "1 " with its
    // trailing space leaves the GPU on.
    for (std::optional<std::string_view> value :
         {std::optional<std::string_view>{}, std::optional<std::string_view>{"0"},
          std::optional<std::string_view>{""}, std::optional<std::string_view>{"yes"},
          std::optional<std::string_view>{"1 "}})
        EXPECT_TRUE(FrameReducer::enabledBy(value)) << (value ? std::string(*value) : "unset");
}

}  // namespace
}  // namespace orvane
