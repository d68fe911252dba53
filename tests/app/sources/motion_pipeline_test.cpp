/*
 * Feeds MotionPipeline pairs of synthetic frames: the first frame after construction or a reset
 * only becomes the reference, and the next gives boxes where the two differ. The parameterised
 * tests hold the CPU and GPU paths to the same expectations, with a fake part finder whose results
 * the tests set and whose calls they count. The plain tests at the end cover a pipeline without a
 * finder, a context handed to another thread, a context that arrives late, and a child process
 * told to reduce on the CPU. Tests that need a GPU context skip themselves when none can be made.
 */
#include "app/sources/motion_pipeline.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "app/sources/frame.h"
#include "app/sources/frame_reducer.h"
#include "app/sources/sources_config.h"
#include "app/sources/part_finding.h"
#include "app/sources/vision_kit.h"
#include "platform/clock/clock.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/gpu/gpu_context.h"

namespace orvane {
namespace {

using Kind = WindowLifecycle::Kind;

// A dark frame with a light square, its side a share of the frame's height.
Frame squareFrame(int width, int height, double left, double top, double side) {
    auto buffer = PixelBuffer::create(width, height);
    // Shares become whole pixels by cutting off the fraction: at 640 × 360, left 0.10, top 0.20
    // and side 0.25 give x0 = 64, y0 = 72 and n = 90. The square thus ends at 154 / 640, about
    // 0.24 of the width, because its side is measured by the height.
    const int x0 = static_cast<int>(left * width), y0 = static_cast<int>(top * height);
    const int n = static_cast<int>(side * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Half-open ranges make the square exactly n pixels wide; a square reaching past the
            // frame is simply cut, since the loops visit no pixel outside it.
            const bool inside = x >= x0 && x < x0 + n && y >= y0 && y < y0 + n;
            std::uint8_t* p = buffer->row(y) + 4 * x;
            p[0] = p[1] = p[2] = inside ? 230 : 20;
            p[3] = 255;
        }
    return Frame(buffer);
}

Frame redFrame(int width, int height) {
    auto buffer = PixelBuffer::create(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Sets red and alpha alone. Blue and green keep what PixelBuffer::create left there,
            // and the half-size test expects to read them as 0.
            std::uint8_t* p = buffer->row(y) + 4 * x;
            p[2] = p[3] = 255;
        }
    return Frame(buffer);
}

// Stands in for real detection: a test sets `wants` and `latest` beforehand, then reads the
// counters and the submitted frames. The fixture and the pipeline hold the same object, so changes
// made between two frames are seen at the next one.
class FakePartFinder : public PartFinding {
public:
    bool wantsFrame() override {
        ++asked;
        return wants;
    }
    void submit(Frame half) override { submitted.push_back(std::move(half)); }
    Latest takeLatest() override {
        ++taken;
        // The copy is taken before the time is cleared, so a detection time is handed out once
        // while faces and parts remain for later calls.
        Latest out = latest;
        latest.seconds = 0;
        return out;
    }
    void reset() override { ++resets; }

    bool wants = false;
    Latest latest;
    int asked = 0;
    int taken = 0;
    int resets = 0;
    std::vector<Frame> submitted;
};

// Moves on by 4 ms at every reading.
class SteppingClock final : public Clock {
public:
    double mediaTime() const override {
        std::lock_guard lock(mutex_);
        // Steps before returning, so the first reading is 100.004 and the second 100.008; work
        // enclosed by two readings therefore measures 4 ms, however long it really took.
        now_ += 0.004;
        return now_;
    }
    std::chrono::system_clock::time_point wallTime() const override { return {}; }

private:
    mutable std::mutex mutex_;
    mutable double now_ = 100;
};

// Creates the context at the first call and shares it with the whole test process. A failure is
// kept as null too, so later tests skip without trying again. Whoever uses it must first make it
// current on their own thread.
std::shared_ptr<GpuContext> pipelineGpu() {
    static std::shared_ptr<GpuContext> gpu = [] {
        auto created = GpuContext::create();
        return created.ok() ? std::shared_ptr<GpuContext>(std::move(created).value()) : nullptr;
    }();
    return gpu;
}

enum class Path { cpu, gpu };

class MotionPipelineTest : public ::testing::TestWithParam<Path> {
protected:
    void SetUp() override {
        // The half copies on the CPU come once the vision module is open.
        ASSERT_TRUE(VisionKit::open());
        if (GetParam() == Path::gpu) {
            // Checked before pipelineGpu, so no context is created when reduction on the GPU is
            // turned off. A skip here also leaves the test body unrun; on the CPU path `gpu` stays
            // null and is passed on as such.
            if (!FrameReducer::enabled()) GTEST_SKIP() << "ORVANE_CPU_REDUCE=1";
            gpu = pipelineGpu();
            if (!gpu) GTEST_SKIP() << "no OpenGL 4.3 context on this machine";
            ASSERT_TRUE(gpu->makeCurrent());
        }
        finder = std::make_shared<FakePartFinder>();
        pipeline = std::make_unique<MotionPipeline>(MotionDetector::Settings{}, gpu, finder);
    }

    // Call it after a frame has been processed, as its callers do: with a late context the choice
    // of path is not made before then.
    void expectPath() { EXPECT_EQ(pipeline->usesGpu(), GetParam() == Path::gpu); }

    std::shared_ptr<GpuContext> gpu;
    std::shared_ptr<FakePartFinder> finder;
    std::unique_ptr<MotionPipeline> pipeline;
};

INSTANTIATE_TEST_SUITE_P(Paths, MotionPipelineTest, ::testing::Values(Path::cpu, Path::gpu),
                         [](const auto& info) { return info.param == Path::gpu ? "Gpu" : "Cpu"; });

TEST_P(MotionPipelineTest, AMovedSquareGivesMotionBoxesWhereItWasAndIs) {
    const Frame before = squareFrame(640, 360, 0.10, 0.20, 0.25);
    const Frame after = squareFrame(640, 360, 0.55, 0.50, 0.25);
    EXPECT_TRUE(pipeline->process(before).boxes.empty());  // nothing to compare with yet
    expectPath();

    const auto boxes = pipeline->process(after).boxes;
    ASSERT_FALSE(boxes.empty());
    Rect all = Rect::null();
    for (const Rect& box : boxes) {
        // Boxes are shares of the frame, not pixels, so each must lie inside the unit square.
        EXPECT_TRUE(Rect(0, 0, 1, 1).contains(box)) << box.minX() << "," << box.minY();
        all = all.united(box);
    }
    // The old place (x 0.10…0.24, y 0.20…0.45) and the new one (x 0.55…0.69, y 0.50…0.75).
    EXPECT_TRUE(all.contains(Point{0.17, 0.32}));
    EXPECT_TRUE(all.contains(Point{0.62, 0.62}));
    // The limits are looser than the squares' outer edges, 0.10 and about 0.69, so the test does
    // not depend on how exactly the boxes fit. They still require the union to reach into both
    // places.
    EXPECT_LT(all.minX(), 0.2);
    EXPECT_GT(all.maxX(), 0.6);

    // The same picture again: no motion.
    EXPECT_TRUE(pipeline->process(after).boxes.empty());

    // After a reset the first frame only becomes the reference.
    pipeline->reset();
    EXPECT_EQ(finder->resets, 1);
    EXPECT_TRUE(pipeline->process(before).boxes.empty());
    EXPECT_FALSE(pipeline->process(after).boxes.empty());
}

TEST_P(MotionPipelineTest, DetectorSettingsAreReadAtEveryFrame) {
    MotionDetector::Settings deaf;
    deaf.threshold = 255;  // no difference is ever greater
    pipeline->setSettings(deaf);
    EXPECT_EQ(pipeline->settings(), deaf);
    pipeline->process(squareFrame(640, 360, 0.10, 0.20, 0.25));
    EXPECT_TRUE(pipeline->process(squareFrame(640, 360, 0.55, 0.50, 0.25)).boxes.empty());

    // The frame that gave no boxes must still have become the reference. Had the first frame
    // stayed the reference, this one, which shows the same picture, would give no motion.
    pipeline->setSettings(MotionDetector::Settings{});
    EXPECT_FALSE(pipeline->process(squareFrame(640, 360, 0.10, 0.20, 0.25)).boxes.empty());
}

TEST_P(MotionPipelineTest, UniformFramesGiveTheirLuma) {
    struct Case {
        std::uint8_t blue, green, red, luma;
    };
    // Integer weights 77, 150 and 29 over 256 for red, green and blue, with the fraction cut off,
    // reproduce these values: red 77 × 255 / 256 = 76.7 gives 76, and blue 29 × 255 / 256 = 28.9
    // gives 28. Rounding would break the match on both paths.
    for (const Case& c :
         {Case{255, 255, 255, 255}, Case{0, 0, 255, 76}, Case{0, 255, 0, 149}, Case{255, 0, 0, 28}}) {
        auto buffer = PixelBuffer::create(1920, 1080);
        for (int y = 0; y < 1080; ++y)
            for (int x = 0; x < 1920; ++x) {
                std::uint8_t* p = buffer->row(y) + 4 * x;
                p[0] = c.blue;
                p[1] = c.green;
                p[2] = c.red;
                p[3] = 255;
            }
        pipeline->process(Frame(buffer));
        const auto luma = pipeline->luma();
        // The grid has 160 × 90 cells, so a cell covers 12 × 12 pixels of this frame. Comparing
        // the full grid also catches cells that go wrong only at an edge.
        EXPECT_EQ(std::vector<std::uint8_t>(luma.begin(), luma.end()),
                  std::vector<std::uint8_t>(160 * 90, c.luma));
    }
    expectPath();
}

TEST_P(MotionPipelineTest, InterestPointsOnlyWhenAsked) {
    const Frame frame = squareFrame(640, 360, 0.3, 0.3, 0.3);
    EXPECT_TRUE(pipeline->process(frame).points.empty());
    pipeline->setTargets({.faces = false, .parts = {}, .points = true});
    // The same frame goes in again, so nothing has moved: points come from the picture itself and
    // do not depend on motion.
    const auto points = pipeline->process(frame).points;
    EXPECT_FALSE(points.empty());
    EXPECT_LE(points.size(), 60u);
}

TEST_P(MotionPipelineTest, HandsTheHalfSizeFrameOnlyWhenThePartFinderWantsOne) {
    pipeline->process(redFrame(640, 360));
    EXPECT_TRUE(finder->submitted.empty());

    finder->wants = true;
    pipeline->process(redFrame(640, 360));
    ASSERT_EQ(finder->submitted.size(), 1u);
    const Frame& half = finder->submitted.front();
    ASSERT_TRUE(half);
    EXPECT_EQ(half.width(), 320);
    EXPECT_EQ(half.height(), 180);
    // The middle pixel of the 320 × 180 half. Reading its four bytes shows that halving kept the
    // channel order, with red still at index 2, and the alpha.
    const std::uint8_t* p = half.pixelBuffer->row(90) + 4 * 160;
    EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{0, 0, 255, 255}));
}

TEST_P(MotionPipelineTest, CarriesThePartFindersNewestResultAndTimings) {
    SteppingClock clock;
    pipeline = std::make_unique<MotionPipeline>(MotionDetector::Settings{}, gpu, finder, clock);
    finder->latest.faces = {Rect(0.4, 0.1, 0.2, 0.3)};
    // The hand entry has no boxes. It must come through as an empty entry, not be dropped, for the
    // comparison of `parts` below to hold.
    finder->latest.parts = {{Kind::eye, {Rect(0.45, 0.2, 0.03, 0.02), Rect(0.52, 0.2, 0.03, 0.02)}},
                            {Kind::hand, {}}};
    finder->latest.seconds = 0.042;

    const auto first = pipeline->process(redFrame(320, 180));
    EXPECT_EQ(first.faces, finder->latest.faces);
    EXPECT_EQ(first.parts, finder->latest.parts);
    EXPECT_DOUBLE_EQ(first.faceMilliseconds, 42);
    // Two clock readings around the analysis.
    EXPECT_NEAR(first.milliseconds, 4, 1e-9);

    // The detection time is counted once; the faces stay until the finder replaces them.
    const auto second = pipeline->process(redFrame(320, 180));
    EXPECT_EQ(second.faceMilliseconds, 0);
    EXPECT_EQ(second.faces, finder->latest.faces);
    // The result is fetched once per frame even though `wants` is false here: taking results and
    // submitting frames are independent.
    EXPECT_EQ(finder->taken, 2);
}

TEST_P(MotionPipelineTest, AnEmptyFrameGivesNoAnalysisButTheFacesStill) {
    finder->latest.faces = {Rect(0.1, 0.1, 0.2, 0.2)};
    pipeline->setTargets({.faces = true, .parts = {}, .points = true});
    pipeline->process(squareFrame(320, 180, 0.1, 0.1, 0.3));
    const auto result = pipeline->process(Frame());
    EXPECT_TRUE(result.boxes.empty());
    EXPECT_TRUE(result.points.empty());
    EXPECT_EQ(result.faces, finder->latest.faces);
    EXPECT_GE(result.milliseconds, 0);
    // The empty frame did not replace the reference grid.
    EXPECT_FALSE(pipeline->process(squareFrame(320, 180, 0.6, 0.5, 0.3)).boxes.empty());
}

TEST(MotionPipelineWithoutPartsTest, WorksWithNoPartFinder) {
    MotionPipeline pipeline(MotionDetector::Settings{});
    pipeline.process(squareFrame(320, 180, 0.1, 0.1, 0.3));
    const auto result = pipeline.process(squareFrame(320, 180, 0.6, 0.5, 0.3));
    EXPECT_FALSE(result.boxes.empty());
    EXPECT_TRUE(result.faces.empty());
    EXPECT_TRUE(result.parts.empty());
    EXPECT_EQ(result.faceMilliseconds, 0);
    EXPECT_FALSE(pipeline.usesGpu());
}

TEST(MotionPipelineThreadTest, TakesTheContextOverOnItsProcessingThread) {
    if (!FrameReducer::enabled()) GTEST_SKIP() << "ORVANE_CPU_REDUCE=1";
    std::shared_ptr<GpuContext> gpu = pipelineGpu();
    if (!gpu) GTEST_SKIP() << "no OpenGL 4.3 context on this machine";
    // An OpenGL context can be current on just one thread at a time. It must be released here
    // before the processing thread can take it.
    gpu->makeCurrent();
    gpu->release();  // as the launch leaves it after building the engines

    MotionPipeline pipeline(MotionDetector::Settings{}, gpu);
    SerialQueue processing("orvane.processing");
    std::vector<Rect> boxes;
    bool used = false;
    // sync returns after the block has run, so capturing locals by reference works and `used` and
    // `boxes` can be read straight afterwards.
    processing.sync([&] {
        pipeline.process(squareFrame(320, 180, 0.1, 0.1, 0.3));
        boxes = pipeline.process(squareFrame(320, 180, 0.6, 0.5, 0.3)).boxes;
        used = pipeline.usesGpu();
        // Without this release the context would stay bound to the queue's thread, and makeCurrent
        // on the test thread below would fail.
        gpu->release();
    });
    EXPECT_TRUE(used);
    EXPECT_FALSE(boxes.empty());
    EXPECT_TRUE(gpu->makeCurrent());
}

// The engine's context comes once its kernels are ready: until then the CPU reduces; then the
// renderer decides, unless the source takes the GPU pass on any renderer.
TEST(MotionPipelineGpuSource, WaitsForTheContextThenChoosesByTheRenderer) {
    if (!FrameReducer::enabled()) GTEST_SKIP() << "ORVANE_CPU_REDUCE=1";
    std::shared_ptr<GpuContext> gpu = pipelineGpu();
    if (!gpu) GTEST_SKIP() << "no OpenGL 4.3 context on this machine";
    for (const bool byRenderer : {true, false}) {
        SCOPED_TRACE(byRenderer);
        bool ready = false;
        int asked = 0;
        MotionPipeline pipeline(MotionDetector::Settings{},
                                MotionPipeline::GpuSource{[&] {
                                                              ++asked;
                                                              return ready ? gpu : nullptr;
                                                          },
                                                          byRenderer},
                                nullptr);
        pipeline.process(squareFrame(320, 180, 0.1, 0.1, 0.3));
        EXPECT_FALSE(pipeline.way().has_value());
        EXPECT_FALSE(pipeline.process(squareFrame(320, 180, 0.6, 0.5, 0.3)).boxes.empty());
        ready = true;
        // The context arrives between two frames. Motion must still be found, so changing the path
        // may not lose the reference made on the CPU.
        EXPECT_FALSE(pipeline.process(squareFrame(320, 180, 0.1, 0.1, 0.3)).boxes.empty());
        // With `byRenderer` false this is false whatever the renderer, so the GPU way is expected
        // even where the CPU would be faster.
        const bool cpu = byRenderer && MotionPipeline::cpuFasterOn(gpu->renderer());
        ASSERT_TRUE(pipeline.way().has_value());
        EXPECT_EQ(*pipeline.way(), cpu ? MotionPipeline::Way::cpuByRenderer : MotionPipeline::Way::gpu);
        EXPECT_EQ(pipeline.usesGpu(), !cpu);
        pipeline.process(squareFrame(320, 180, 0.6, 0.5, 0.3));
        // Four frames were processed but the source was asked three times: twice it gave null, the
        // third time the context.
        EXPECT_EQ(asked, 3);  // kept once given
    }
    EXPECT_EQ(MotionPipeline::wayLine(MotionPipeline::Way::cpuByRenderer, "llvmpipe (LLVM 15)"),
              "motion: luma grid on the CPU, faster than the renderer llvmpipe (LLVM 15)");
}

// The child reports by exit code: 2 when motion was found without the GPU, 3 when it got no
// context, 4 for any other outcome. Installing the configuration there leaves this process's own
// settings alone.
TEST(MotionPipelineThreadTest, CpuReduceOneKeepsEveryFrameOnTheCpu) {
    if (!pipelineGpu()) GTEST_SKIP() << "no OpenGL 4.3 context on this machine";
    // In this style the child starts the test binary anew and runs up to the EXPECT_EXIT, instead
    // of carrying on from a fork of a process that may already have GPU threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A fresh process, so that its own GPU context stands apart from the shared one.
    EXPECT_EXIT(
        {
            SourcesConfig::install({.reduceOnGpu = false});
            auto created = GpuContext::create();
            if (!created) std::_Exit(3);
            MotionPipeline pipeline(MotionDetector::Settings{},
                                    std::shared_ptr<GpuContext>(std::move(created).value()));
            pipeline.process(squareFrame(320, 180, 0.1, 0.1, 0.3));
            const bool moved = !pipeline.process(squareFrame(320, 180, 0.6, 0.5, 0.3)).boxes.empty();
            std::_Exit(!pipeline.usesGpu() && moved ? 2 : 4);
        },
        ::testing::ExitedWithCode(2), "");
}

}  // namespace
}  // namespace orvane
