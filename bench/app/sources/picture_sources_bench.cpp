#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QGuiApplication>

#include "app/sources/frame_delivery.h"
#include "app/sources/test_pattern_source.h"
#include "app/sources/video_file_source.h"
#include "platform/dispatch/fake_main_queue.h"

#include "gui_application.h"

namespace orvane {
namespace {

// The whole picture, background included; the running source draws the background once and
// only the moving parts per frame. Must stay well inside the 33 ms tick.
void BM_TestPatternFullPicture(benchmark::State& state) {
    ensureGuiApplication();
    PixelBufferRef buffer = PixelBuffer::create(TestPatternSource::kWidth, TestPatternSource::kHeight);
    std::int64_t index = 0;
    for (auto _ : state) benchmark::DoNotOptimize(TestPatternSource::draw(*buffer, index++, true));
}
BENCHMARK(BM_TestPatternFullPicture)->Unit(benchmark::kMillisecond);

// Turning a decoded 1080p portrait recording upright, once per video frame.
void BM_TurnUpright1080p(benchmark::State& state) {
    PixelBufferRef source = PixelBuffer::create(1920, 1080);
    PixelBufferRef target = PixelBuffer::create(1080, 1920);
    const VideoFileSource::Orientation clockwise{0, 1, -1, 0};
    for (auto _ : state) benchmark::DoNotOptimize(clockwise.apply(*source, *target));
}
BENCHMARK(BM_TurnUpright1080p)->Unit(benchmark::kMillisecond);

class NoAnalysis final : public FrameAnalysis {
public:
    MotionPipeline::Result process(const Frame&) override { return {}; }
    void reset() override {}
};

// The hand-off a source pays per frame: one clock read and one lock.
void BM_FrameDeliverySubmit(benchmark::State& state) {
    FakeMainQueue mainQueue;
    MainQueue* previous = MainQueue::setShared(&mainQueue);
    {
        FrameDelivery delivery(std::make_shared<NoAnalysis>(), nullptr,
                               [](const FrameDelivery::Delivery&) {});
        const Frame frame(PixelBuffer::create(16, 16));
        for (auto _ : state) delivery.submit(frame, 0);
        delivery.waitForProcessing();
    }
    mainQueue.drain();
    MainQueue::setShared(previous);
}
BENCHMARK(BM_FrameDeliverySubmit);

}  // namespace
}  // namespace orvane
