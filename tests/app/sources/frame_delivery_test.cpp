/*
 * Follows frames through FrameDelivery: submitted on any thread, analysed and perhaps rendered on
 * a processing queue, then handed to a callback on the main queue. The fakes let a test hold a
 * frame inside the analysis, hold a render open, or leave the main queue undrained, and so fix the
 * order of events. A generation number travels with each frame and separates the old source from
 * the new. Most tests submit, wait for the processing and then drain the main queue, in that
 * order. The last two run real sources through the real motion pipeline.
 */
#include "app/sources/frame_delivery.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/sources/test_pattern_source.h"
#include "app/sources/video_file_source.h"
#include "platform/clock/fake_clock.h"
#include "platform/dispatch/fake_main_queue.h"
#include "platform/dispatch/serial_queue.h"

namespace orvane {
namespace {

// The pixels do not matter to the fakes, so one is enough. Each call makes a buffer of its own.
Frame tinyFrame() { return Frame(PixelBuffer::create(1, 1)); }

// The two boxes differ, so a test can tell whether motion and faces were swapped on the way to the
// renderer.
const Rect kMotionBox{0.1, 0.1, 0.2, 0.2};
const Rect kFaceBox{0.5, 0.5, 0.1, 0.1};

// Records what it analyses; with the gate closed, each frame waits inside `process`.
class FakeAnalysis final : public FrameAnalysis {
public:
    MotionPipeline::Result process(const Frame& frame) override {
        std::unique_lock lock(mutex_);
        // Recorded before the wait at the gate, so a test can learn that a frame is inside the
        // analysis while it is still held there.
        processed_.push_back(frame);
        changed_.notify_all();
        // Waiting gives up the mutex, which lets `setOpen` and `sequence` in while a frame is
        // held. With the gate open the call passes straight through.
        changed_.wait(lock, [&] { return open_; });
        MotionPipeline::Result result;
        result.boxes = {kMotionBox};
        result.faces = {kFaceBox};
        return result;
    }
    void reset() override {
        std::lock_guard lock(mutex_);
        processed_.push_back(Frame());  // a reset shows as an empty frame in the sequence
    }

    void setOpen(bool open) {
        std::lock_guard lock(mutex_);
        open_ = open;
        changed_.notify_all();
    }
    bool waitProcessed(std::size_t frames) {
        std::unique_lock lock(mutex_);
        // Gives up after ten seconds and returns false, so a frame that never arrives fails the
        // test.
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return frameCount() >= frames; });
    }
    std::vector<Frame> sequence() {
        std::lock_guard lock(mutex_);
        return processed_;
    }

private:
    // Expects the caller to hold the mutex, which cannot be locked twice by one thread. Empty
    // frames stand for resets and are left out, so waiting for one frame is not satisfied by a
    // reset.
    std::size_t frameCount() const {
        std::size_t n = 0;
        for (const Frame& f : processed_) n += f ? 1 : 0;
        return n;
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Frame> processed_;
    bool open_ = true;
};

// Completes at once (no active effect) or holds completions until the test finishes them.
class FakeRenderer final : public EffectRenderer {
public:
    explicit FakeRenderer(bool immediate) : immediate_(immediate) {}

    void render(const Frame& frame, const std::vector<Rect>& regions, const std::vector<Rect>&,
                const std::vector<Rect>& faces, const std::map<WindowLifecycle::Kind, std::vector<Rect>>&,
                const std::vector<Rect>& motion, SerialQueue&, Completion completion) override {
        std::lock_guard lock(mutex_);
        rendered.push_back(frame);
        lastRegions = regions;
        lastFaces = faces;
        lastMotion = motion;
        if (immediate_) {
            // The mutex is held during this call, so a completion must not call back into this
            // renderer on the same thread.
            completion(EffectOutput{});
        } else {
            // A held completion has the same index as its frame in `rendered`, and `finish` relies
            // on that.
            held.push_back(std::move(completion));
        }
    }
    void resetEffects() override {
        std::lock_guard lock(mutex_);
        ++resets;
    }
    // Finishes the held render number `i` with an output tagged by its milliseconds.
    void finish(std::size_t i, double ms) {
        Completion c;
        {
            std::lock_guard lock(mutex_);
            // Moves the completion out but leaves its slot, so the indexes of later renders do not
            // shift. An index that was never rendered makes `at` throw.
            c = std::move(held.at(i));
        }
        EffectOutput out;
        out.milliseconds = ms;
        // Called after the lock is released, because a finished render may lead to the next call
        // of `render`, which takes the same mutex.
        c(out);
    }

    std::mutex mutex_;
    bool immediate_;
    std::vector<Frame> rendered;
    std::vector<Completion> held;
    std::vector<Rect> lastRegions, lastFaces, lastMotion;
    int resets = 0;
};

class FrameDeliveryTest : public ::testing::Test {
protected:
    void SetUp() override { previous_ = MainQueue::setShared(&mainQueue); }
    void TearDown() override {
        // The delivery ends while the fake is still the shared main queue. Restoring the old queue
        // first could send late work to the wrong one.
        delivery.reset();
        MainQueue::setShared(previous_);
    }

    void make(std::shared_ptr<EffectRenderer> renderer) {
        delivery = std::make_unique<FrameDelivery>(
            analysis, std::move(renderer),
            [this](const FrameDelivery::Delivery& d) { delivered.push_back(d); }, clock);
    }
    void settle() {
        // The processing comes first because it is what posts to the main queue. Draining before
        // it has finished could find nothing to run.
        delivery->waitForProcessing();
        mainQueue.drain();
    }

    // Stands at 5 seconds, the arrival time that the first test expects. It is declared before the
    // main queue, which is built from it.
    FakeClock clock{5.0};
    FakeMainQueue mainQueue{clock};
    std::shared_ptr<FakeAnalysis> analysis = std::make_shared<FakeAnalysis>();
    std::unique_ptr<FrameDelivery> delivery;
    std::vector<FrameDelivery::Delivery> delivered;

private:
    MainQueue* previous_ = nullptr;
};

TEST_F(FrameDeliveryTest, WithoutRendererDeliversAnalysisOnTheMainQueue) {
    make(nullptr);
    const Frame frame = tinyFrame();
    delivery->submit(frame, 0);
    delivery->waitForProcessing();
    EXPECT_TRUE(delivered.empty()) << "delivery happens only on the main queue";
    mainQueue.drain();

    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].frame, frame);
    EXPECT_EQ(delivered[0].motion.boxes, std::vector<Rect>{kMotionBox});
    // Without a renderer the effects are absent altogether, not an empty output.
    EXPECT_FALSE(delivered[0].effects.has_value());
    EXPECT_DOUBLE_EQ(delivered[0].arrived, 5.0);
    EXPECT_EQ(delivery->takeDropped(), 0);
}

TEST_F(FrameDeliveryTest, NewestFrameAndNewestResultWinAndDropsAreCounted) {
    make(nullptr);
    const Frame a = tinyFrame(), b = tinyFrame(), c = tinyFrame();
    analysis->setOpen(false);
    delivery->submit(a, 0);
    // Makes sure that `a` is inside the analysis. Otherwise `b` could replace it while it was
    // still waiting, and the sequence below would differ.
    ASSERT_TRUE(analysis->waitProcessed(1));
    delivery->submit(b, 0);
    delivery->submit(c, 0);  // b is replaced while a is analysed
    analysis->setOpen(true);
    delivery->waitForProcessing();
    // Both results were published before the main thread ran: a's is replaced by c's.
    mainQueue.drain();

    EXPECT_EQ(analysis->sequence(), (std::vector<Frame>{a, c}));
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].frame, c);
    // One drop is `b`, replaced before its analysis, and the other is the result of `a`, replaced
    // before its delivery. Taking the count also clears it, so the second call gives 0.
    EXPECT_EQ(delivery->takeDropped(), 2);
    EXPECT_EQ(delivery->takeDropped(), 0);
}

TEST_F(FrameDeliveryTest, OldGenerationsAreDiscardedWithoutCounting) {
    make(nullptr);
    const Frame running = tinyFrame(), waiting = tinyFrame(), stale = tinyFrame(), fresh = tinyFrame();
    analysis->setOpen(false);
    delivery->submit(running, 0);
    ASSERT_TRUE(analysis->waitProcessed(1));
    delivery->submit(waiting, 0);

    const std::int64_t next = delivery->beginGeneration();
    // A new delivery starts in generation 0, so the first switch gives 1. Frames submitted with 0
    // are stale from here on.
    EXPECT_EQ(next, 1);
    delivery->submit(stale, 0);  // a late frame of the old source
    analysis->setOpen(true);
    settle();
    // The frame under analysis finished but its result was of the old generation; the
    // waiting frame was released unanalysed.
    EXPECT_TRUE(delivered.empty());
    EXPECT_EQ(analysis->sequence(), std::vector<Frame>{running});

    delivery->submit(fresh, next);
    settle();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].frame, fresh);
    // Four frames were submitted and one was delivered, yet none counts as dropped, because the
    // others went with the change of source and not for lack of time.
    EXPECT_EQ(delivery->takeDropped(), 0);
}

TEST_F(FrameDeliveryTest, ResultPublishedBeforeASwitchIsNotDelivered) {
    make(nullptr);
    delivery->submit(tinyFrame(), 0);
    delivery->waitForProcessing();  // published; the main-queue hand-over is still queued
    // The result was current when it was published, so a check at that point is not enough. The
    // generation must be compared again when the main queue runs the hand-over.
    delivery->beginGeneration();
    mainQueue.drain();
    EXPECT_TRUE(delivered.empty());
    EXPECT_EQ(delivery->takeDropped(), 0);
}

TEST_F(FrameDeliveryTest, FirstFrameOfEachNewGenerationResetsOnce) {
    auto renderer = std::make_shared<FakeRenderer>(true);
    make(renderer);
    const Frame a = tinyFrame(), b = tinyFrame(), c = tinyFrame(), d = tinyFrame();
    delivery->submit(a, 0);
    settle();
    const std::int64_t g = delivery->beginGeneration();
    delivery->submit(b, g);
    settle();
    // Belongs to the same generation as `b`, so no reset may come between the two.
    delivery->submit(c, g);
    settle();
    const std::int64_t h = delivery->beginGeneration();
    delivery->submit(d, h);
    settle();

    // Generation 0 is the one the pipeline starts in; each later one resets before its first frame.
    EXPECT_EQ(analysis->sequence(), (std::vector<Frame>{a, Frame(), b, c, Frame(), d}));
    // The renderer is reset along with the analysis: once before `b` and once before `d`.
    EXPECT_EQ(renderer->resets, 2);
}

TEST_F(FrameDeliveryTest, RendererGetsTheAnalysisAndItsOutputIsDelivered) {
    auto renderer = std::make_shared<FakeRenderer>(true);
    make(renderer);
    delivery->submit(tinyFrame(), 0);
    settle();
    // The regions are the motion boxes followed by the faces, and this comparison depends on that
    // order.
    EXPECT_EQ(renderer->lastRegions, (std::vector<Rect>{kMotionBox, kFaceBox}));
    EXPECT_EQ(renderer->lastFaces, std::vector<Rect>{kFaceBox});
    EXPECT_EQ(renderer->lastMotion, std::vector<Rect>{kMotionBox});
    ASSERT_EQ(delivered.size(), 1u);
    ASSERT_TRUE(delivered[0].effects.has_value());
    EXPECT_TRUE(delivered[0].effects->frames.empty());
    // The renderer returned a default output. It is still delivered, as a present value with no
    // frames and 0 ms.
    EXPECT_EQ(delivered[0].effects->milliseconds, 0);
}

TEST_F(FrameDeliveryTest, AtMostTwoRendersInFlightAndTheNewestFrameWaits) {
    auto renderer = std::make_shared<FakeRenderer>(false);
    make(renderer);
    const Frame a = tinyFrame(), b = tinyFrame(), c = tinyFrame(), d = tinyFrame();
    delivery->submit(a, 0);
    delivery->waitForProcessing();
    delivery->submit(b, 0);
    delivery->waitForProcessing();
    delivery->submit(c, 0);
    delivery->waitForProcessing();
    delivery->submit(d, 0);  // replaces c, which never reached the analysis
    delivery->waitForProcessing();
    // The renders of `a` and `b` are both unfinished and fill the two places. The next frame is
    // therefore held back before the analysis, as both sequences show.
    EXPECT_EQ(renderer->rendered, (std::vector<Frame>{a, b}));
    EXPECT_EQ(analysis->sequence(), (std::vector<Frame>{a, b}));

    // Completions come from another thread here; they are moved onto the processing queue.
    renderer->finish(1, 2.0);  // the GPU may finish out of order
    settle();
    // Finishing `b` freed one place, which `d` took at once although `a` was still being rendered.
    EXPECT_EQ(renderer->rendered, (std::vector<Frame>{a, b, d}));
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].frame, b);
    // The value 2.0 was given to the render of `b`, so the output has stayed with its own frame
    // though a later render finished first.
    EXPECT_EQ(delivered[0].effects->milliseconds, 2.0);

    renderer->finish(0, 1.0);
    // Index 2 is `d`, the third frame to reach the renderer, since `c` never got there.
    renderer->finish(2, 3.0);
    settle();
    // a's result was replaced by d's before the main thread took it.
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[1].frame, d);
    // The two drops are `c`, replaced while it waited, and the result of `a`, replaced before the
    // main thread took it.
    EXPECT_EQ(delivery->takeDropped(), 2);
}

TEST_F(FrameDeliveryTest, PauseResetsAndDeliversNothingUntilTheNextSource) {
    auto renderer = std::make_shared<FakeRenderer>(true);
    make(renderer);
    delivery->submit(tinyFrame(), 0);
    delivery->waitForProcessing();  // a result waits for the main thread

    // The switch comes first, so the result that already waits for the main thread belongs to an
    // old generation and is discarded when the queue is drained.
    const std::int64_t paused = delivery->beginGeneration();
    delivery->release();
    settle();
    EXPECT_TRUE(delivered.empty());
    EXPECT_EQ(renderer->resets, 1);
    EXPECT_EQ(analysis->sequence().back(), Frame()) << "release resets the analysis";

    const std::int64_t resumed = delivery->beginGeneration();
    // Releasing does not touch the numbering: the next generation follows on from the paused one.
    EXPECT_EQ(resumed, paused + 1);
    const Frame frame = tinyFrame();
    delivery->submit(frame, resumed);
    settle();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].frame, frame);
}

// Runs `source` into a delivery over the real pipeline until a delivery with motion boxes
// reaches the main thread (or time runs out); returns every delivery seen.
std::vector<FrameDelivery::Delivery> deliverUntilMotion(std::unique_ptr<FrameSource> source) {
    FakeMainQueue mainQueue;
    MainQueue* previous = MainQueue::setShared(&mainQueue);
    std::vector<FrameDelivery::Delivery> delivered;
    {
        auto pipeline = std::make_shared<MotionPipeline>(MotionDetector::Settings{});
        FrameDelivery delivery(pipeline, nullptr,
                               [&](const FrameDelivery::Delivery& d) { delivered.push_back(d); });
        // The frames must carry the number returned here. After this call a frame marked 0 would
        // be discarded as old.
        const std::int64_t generation = delivery.beginGeneration();
        EXPECT_TRUE(
            source->start([&delivery, generation](Frame f) { delivery.submit(std::move(f), generation); })
                .ok());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        auto withBoxes = [&] {
            return std::any_of(delivered.begin(), delivered.end(),
                               [](const auto& d) { return !d.motion.boxes.empty(); });
        };
        while (!withBoxes() && std::chrono::steady_clock::now() < deadline) {
            // The callback runs on this thread, from within the drain, so the list of deliveries
            // needs no lock.
            mainQueue.drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // The source ends before the delivery, as in the application: a picture under way when
        // it is stopped still reaches `submit`, and letting the source go waits for it.
        source->stop();
        source.reset();
        delivery.waitForProcessing();
    }
    // Comes after the block in which the delivery lives, so the delivery never outlasts the fake
    // queue it posts to.
    MainQueue::setShared(previous);
    return delivered;
}

TEST(FrameDeliveryFlowTest, VideoFileReachesTheMainThreadWithMotionBoxes) {
    // The process number in the name keeps test runs that go on at the same time out of each
    // other's folder.
    const auto folder =
        std::filesystem::temp_directory_path() / ("orvane-flow-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto clip = (folder / "moving.mp4").string();
    const std::string make =
        "ffmpeg -nostdin -y -v error -f lavfi -i testsrc2=size=320x180:rate=30 -t 2 -pix_fmt yuv420p " + clip;
    // Needs ffmpeg on the path. The clip lasts 2 seconds at 30 frames a second, so the motion
    // detector has about 60 pictures in which to find movement.
    ASSERT_EQ(std::system(make.c_str()), 0);
    const auto delivered = deliverUntilMotion(std::make_unique<VideoFileSource>(clip));
    // The folder goes before the checks on the frames, so a failure there leaves nothing behind.
    std::filesystem::remove_all(folder);

    ASSERT_FALSE(delivered.empty());
    EXPECT_EQ(delivered[0].frame.width(), 320);
    EXPECT_TRUE(std::any_of(delivered.begin(), delivered.end(),
                            [](const auto& d) { return !d.motion.boxes.empty(); }));
}

TEST(FrameDeliveryFlowTest, TestPictureReachesTheMainThreadWithMotionBoxes) {
    const auto delivered = deliverUntilMotion(std::make_unique<TestPatternSource>());

    ASSERT_FALSE(delivered.empty());
    EXPECT_EQ(delivered[0].frame.width(), 1920);
    const auto moving = std::find_if(delivered.begin(), delivered.end(),
                                     [](const auto& d) { return !d.motion.boxes.empty(); });
    ASSERT_NE(moving, delivered.end());
    // Boxes are fractions of the picture, so the right edge may reach 1. The small margin covers
    // rounding when origin and width are added.
    for (const Rect& box : moving->motion.boxes) {
        EXPECT_GE(box.origin.x, 0);
        EXPECT_LE(box.origin.x + box.size.width, 1.0 + 1e-9);
    }
}

}  // namespace
}  // namespace orvane
