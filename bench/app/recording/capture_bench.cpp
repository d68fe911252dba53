// Capture cost per frame: xcb-shm grabs of a 1920 x 1080 and a 1280 x 720 area of a private
// X server (Xvfb) whose picture changes all the time. A second client repaints a window over
// the area as fast as the server takes it, so every grab is a complete frame; the capture runs
// with no pause between grabs and the time between complete frames is its cost (the repaints
// share the server, so this is an upper bound). `opaque_copy:1` adds the copy into a pixel
// buffer with alpha set that the recorder makes of every grab. `ms_per_frame` is the figure.
// BM_FirstGrab: what a fresh capture's first frame costs.
#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "app/recording/grab_copy.h"
#include "platform/capture/screen_capture.h"
#include "platform/clock/clock.h"
#include "platform/pixels/pixel_buffer_pool.h"
#include "tests/support/painted_screen.h"

namespace orvane {
namespace {

// One private 1920 x 1080 server for the whole run, and a client that keeps it drawing.
testing::PaintedScreen& busyScreen() {
    static testing::PaintedScreen screen(1920, 1080, {0, 0, 1920, 1080, {}});
    return screen;
}

void BM_Capture(benchmark::State& state, int width, int height, bool copy) {
    if (!busyScreen().ok()) {
        state.SkipWithError("no virtual display (Xvfb) could be started");
        return;
    }
    PixelBufferPool pool(width, height);

    std::mutex mutex;
    std::condition_variable changed;
    std::int64_t complete = 0;
    auto capture = ScreenCapture::x11();
    ScreenCapture::Request request;
    request.area = {0, 0, width, height};
    request.interval = 1e-6;
    const auto failed = capture->start(request, [&](const CaptureFrame& f) {
        if (f.status != CaptureFrame::Status::complete) return;
        if (copy) {
            PixelBufferRef out = pool.take();
            for (int y = 0; y < f.height; ++y) {
                const auto* from =
                    reinterpret_cast<const std::uint32_t*>(f.pixels + std::size_t(y) * f.bytesPerRow);
                auto* to = reinterpret_cast<std::uint32_t*>(out->row(y));
                for (int x = 0; x < f.width; ++x) to[x] = from[x] | 0xff000000u;
            }
            benchmark::DoNotOptimize(out->data());
        }
        std::lock_guard lock(mutex);
        ++complete;
        changed.notify_all();
    });
    if (failed) {
        state.SkipWithError(failed->c_str());
        return;
    }
    constexpr int kFrames = 20;
    std::int64_t total = 0;
    double seconds = 0;
    for (auto _ : state) {
        std::unique_lock lock(mutex);
        const std::int64_t from = complete;
        const auto started = std::chrono::steady_clock::now();
        changed.wait(lock, [&] { return complete >= from + kFrames; });
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        state.SetIterationTime(took);
        seconds += took;
        total += kFrames;
    }
    capture->stop();
    state.counters["ms_per_frame"] = total > 0 ? seconds * 1e3 / static_cast<double>(total) : 0;
    state.SetItemsProcessed(total);
}

// A capture's first frame, as a take's first slot sees it: from the end of `start` to the first
// complete frame (`first_frame_ms`), a new capture each time, its shared memory fresh. What a
// capture prepares before its first slot shows in `start_ms` instead.
void BM_FirstGrab(benchmark::State& state) {
    if (!busyScreen().ok()) {
        state.SkipWithError("no virtual display (Xvfb) could be started");
        return;
    }
    using Clock = std::chrono::steady_clock;
    double starting = 0;
    double first = 0;
    std::int64_t n = 0;
    for (auto _ : state) {
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<Clock::time_point> came;
        auto capture = ScreenCapture::x11();
        ScreenCapture::Request request;
        request.area = {0, 0, 1920, 1080};
        request.interval = 1.0 / 30;
        const auto called = Clock::now();
        const auto failed = capture->start(request, [&](const CaptureFrame& f) {
            if (f.status != CaptureFrame::Status::complete) return;
            std::lock_guard lock(mutex);
            if (!came) came = Clock::now();
            changed.notify_all();
        });
        const auto started = Clock::now();
        if (failed) {
            state.SkipWithError(failed->c_str());
            return;
        }
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return came.has_value(); });
            first += std::chrono::duration<double>(*came - started).count();
        }
        capture->stop();
        starting += std::chrono::duration<double>(started - called).count();
        ++n;
    }
    state.counters["start_ms"] = n ? starting * 1e3 / static_cast<double>(n) : 0;
    state.counters["first_frame_ms"] = n ? first * 1e3 / static_cast<double>(n) : 0;
}
BENCHMARK(BM_FirstGrab)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// What a 60 fps take's capture sees of a screen that changes 60 times a second: the complete
// frames a second (`new_a_second`) of a capture at 1/60 s grabbing the whole 1920 x 1080
// screen, each frame copied as a take copies it; beside it the ticks that ran a second and how
// long after its due time a tick's grab came back (`late_ms`): fewer new frames than ticks is a
// screen that changed less often, fewer ticks a capture that could not keep up.
void BM_NewPicturesAt60(benchmark::State& state) {
    static testing::PaintedScreen screen(1920, 1080, {0, 0, 1920, 1080, std::chrono::microseconds(16667)});
    if (!screen.ok()) {
        state.SkipWithError("no virtual display (Xvfb) could be started");
        return;
    }
    PixelBufferPool pool(1920, 1080);
    std::atomic<std::int64_t> complete{0};
    std::atomic<std::int64_t> ticks{0};
    std::atomic<double> late{0};
    auto capture = ScreenCapture::x11();
    ScreenCapture::Request request;
    request.area = {0, 0, 1920, 1080};
    request.interval = 1.0 / 60;
    const auto failed = capture->start(request, [&](const CaptureFrame& f) {
        ++ticks;
        late = late + (mediaTime() - f.time);
        if (f.status != CaptureFrame::Status::complete) return;
        benchmark::DoNotOptimize(copyGrab(f, pool));
        ++complete;
    });
    if (failed) {
        state.SkipWithError(failed->c_str());
        return;
    }
    double seconds = 0;
    std::int64_t counted = 0;
    for (auto _ : state) {
        const std::int64_t from = complete;
        const auto started = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        counted += complete - from;
    }
    capture->stop();
    state.counters["new_a_second"] = seconds > 0 ? static_cast<double>(counted) / seconds : 0;
    // The capture's ticks that ran, and how long after its due time a tick's grab came back.
    state.counters["ticks_a_second"] = seconds > 0 ? static_cast<double>(ticks) / seconds : 0;
    state.counters["late_ms"] = ticks ? late * 1e3 / static_cast<double>(ticks) : 0;
}
BENCHMARK(BM_NewPicturesAt60)->Unit(benchmark::kMillisecond)->Iterations(3);

// "opaque_copy": each captured frame also copied with its alpha made opaque, as a take does.
const bool registered = [] {
    for (const auto& [w, h] : {std::pair{1920, 1080}, std::pair{1280, 720}})
        for (const bool copy : {false, true}) {
            const std::string name =
                "BM_Capture/" + std::to_string(w) + "x" + std::to_string(h) + (copy ? "/opaque_copy" : "");
            benchmark::RegisterBenchmark(name.c_str(), BM_Capture, w, h, copy)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->MinTime(2.0);
        }
    return true;
}();

}  // namespace
}  // namespace orvane
