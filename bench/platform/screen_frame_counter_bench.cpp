// What counting the screen's frames costs: the process's CPU time per second of a private
// 1920 x 1080 X server (Xvfb) that a second client repaints 60 times a second, as a running
// stage does. `painter_only` is the floor; `counter` adds the screen frame counter (up to 240
// checks a second, nothing copied); `grabs` adds, as its peer, a capture at the same rate that
// copies every changed frame of the screen. `cpu_percent` (of one core) and `frames_per_s`
// are the figures; compare each with `painter_only` of the same run.
#include <benchmark/benchmark.h>
#include <time.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/capture/screen_capture.h"
#include "platform/capture/screen_frame_counter.h"
#include "tests/support/display_server.h"

namespace orvane {
namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

class PaintedScreen {
public:
    static PaintedScreen& shared() {
        static PaintedScreen screen;
        return screen;
    }
    bool ok() const { return server_.ok() && ok_; }

private:
    PaintedScreen() : server_(kWidth, kHeight) {
        if (!server_.ok()) return;
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_)) return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        const std::uint32_t values[] = {0x336699, 1};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 200, 200, 640, 360, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(connection_, window_);
        xcb_flush(connection_);
        ok_ = true;
        painter_ = std::thread([this] {
            std::uint32_t colour = 0;
            auto next = std::chrono::steady_clock::now();
            while (!stop_) {
                colour = (colour + 0x010305) & 0xffffff;
                xcb_change_window_attributes(connection_, window_, XCB_CW_BACK_PIXEL, &colour);
                xcb_clear_area(connection_, 0, window_, 0, 0, 0, 0);
                xcb_flush(connection_);
                next += std::chrono::microseconds(16667);
                std::this_thread::sleep_until(next);
            }
        });
    }
    ~PaintedScreen() {
        stop_ = true;
        if (painter_.joinable()) painter_.join();
        if (connection_) xcb_disconnect(connection_);
    }

    testing::XvfbServer server_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = 0;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::thread painter_;
};

double processSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

enum class Way { painterOnly, counter, grabs };

void BM_ScreenFrames(benchmark::State& state, Way way) {
    if (!PaintedScreen::shared().ok()) {
        state.SkipWithError("no virtual display (Xvfb) could be started");
        return;
    }
    std::unique_ptr<ScreenFrameCounter> counter;
    std::unique_ptr<ScreenCapture> capture;
    std::mutex mutex;
    std::int64_t grabbed = 0;
    if (way == Way::counter) {
        counter = std::make_unique<ScreenFrameCounter>();
        ScreenInfo screen;
        screen.frame = Rect(0, 0, kWidth, kHeight);
        counter->start(screen, ScreenSpace{Rect(0, 0, kWidth, kHeight)});
    } else if (way == Way::grabs) {
        capture = ScreenCapture::x11();
        ScreenCapture::Request request;
        request.area = {0, 0, kWidth, kHeight};
        request.interval = 1.0 / 240;
        const auto failed = capture->start(request, [&](const CaptureFrame& f) {
            if (f.status != CaptureFrame::Status::complete) return;
            std::lock_guard lock(mutex);
            ++grabbed;
        });
        if (failed) {
            state.SkipWithError(failed->c_str());
            return;
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (counter) counter->take();
    {
        std::lock_guard lock(mutex);
        grabbed = 0;
    }
    double cpu = 0, wall = 0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        const double cpuFrom = processSeconds();
        const auto from = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
        cpu += processSeconds() - cpuFrom;
        wall += took;
        state.SetIterationTime(took);
    }
    if (counter) frames = counter->take();
    if (capture) {
        capture->stop();
        frames = grabbed;
    }
    state.counters["cpu_percent"] = wall > 0 ? cpu / wall * 100 : 0;
    state.counters["frames_per_s"] = wall > 0 ? double(frames) / wall : 0;
}

const bool registered = [] {
    for (const auto& [name, way] :
         {std::pair{"BM_ScreenFrames/painter_only", Way::painterOnly},
          std::pair{"BM_ScreenFrames/counter", Way::counter}, std::pair{"BM_ScreenFrames/grabs", Way::grabs}})
        benchmark::RegisterBenchmark(name, BM_ScreenFrames, way)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(5);
    return true;
}();

}  // namespace
}  // namespace orvane
