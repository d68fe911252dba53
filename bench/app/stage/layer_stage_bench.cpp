// A stage of 300 layer windows (titled, with shadows, 80 to 240 by 60 to 180 points, placed
// at random), each showing its own rectangle of one 1920 × 1080 frame, presented and drawn
// into a 1920 × 1080 picture once per tick: on one thread, and in bands on every core as the
// overlay panels draw.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <cstdlib>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "app/stage/emulated_desk.h"
#include "app/stage/emulated_window.h"
#include "platform/layers/layer_tree.h"
#include "platform/pixels/pixel_buffer.h"

using namespace orvane;

namespace {

// Built on the first call and never deleted. The platform variable is set before the constructor,
// which reads it; argc and argv are static because QApplication refers to them for its whole life.
QApplication& app() {
    static int argc = 1;
    static char name[] = "layer_stage_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* a = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QApplication(argc, argv);
    }();
    return *a;
}

// Red follows x and green follows y, both wrapping at 256. The shade shifts the red ramp and sets
// blue: at x 200 with shade 128, red is 328 & 255 = 72.
PixelBufferRef makeFrame(int shade) {
    PixelBufferRef b = PixelBuffer::create(1920, 1080);
    for (int y = 0; y < 1080; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(b->row(y));
        for (int x = 0; x < 1920; ++x)
            row[x] = 0xff000000u | (std::uint32_t((x + shade) & 255) << 16) | (std::uint32_t(y & 255) << 8) |
                     std::uint32_t(shade & 255);
    }
    return b;
}

struct Stage {
    std::shared_ptr<EmulatedDesk> desk;
    std::vector<std::shared_ptr<EmulatedWindow>> windows;
    // Entry i belongs to windows[i]; present() relies on both lists keeping the same order.
    std::vector<Rect> pictureRects;
    PixelBufferRef frames[2];

    Stage() {
        app();
        EmulatedDesk::Environment env;
        env.screens = [] {
            return std::vector<DeskScreen>{{Rect(0, 0, 1920, 1080), 1, "bench", std::nullopt}};
        };
        env.lookSources = [] { return LayerLook::Sources{}; };
        desk = std::make_shared<EmulatedDesk>(env);
        // The fixed seed repeats the same layout, so separate runs of one build time the same
        // stage.
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> w(80, 240), h(60, 180), ux(0, 1), uy(0, 1);
        for (int i = 0; i < 300; ++i) {
            auto win = desk->makeEmulatedWindow();
            const double ww = w(rng), hh = h(rng);
            // Taking the size off the range keeps the window on the screen: one 200 wide starts at
            // x 1720 at most.
            const Rect f(ux(rng) * (1920 - ww), uy(rng) * (1080 - hh), ww, hh);
            win->setTitle("motion#" + std::to_string(i + 1));
            win->setFrame(f, false);
            win->showOnTop();
            windows.push_back(win);
            const Rect c = win->contentRect(f);
            // Fractions of the picture, with y counted from the opposite edge. Content with minX
            // 480, maxY 270 and size 192 by 135 becomes 0.25, 0.75, 0.1, 0.125.
            pictureRects.push_back(
                Rect(c.minX() / 1920, (1080 - c.maxY()) / 1080, c.width() / 1920, c.height() / 1080));
        }
        frames[0] = makeFrame(0);
        frames[1] = makeFrame(128);
    }

    void present(int tick) {
        // Lives until the function returns, so the changes to all 300 windows fall within one
        // transaction.
        LayerTransaction batch;
        const PixelBufferRef& frame = frames[tick & 1];
        for (std::size_t i = 0; i < windows.size(); ++i) {
            windows[i]->setImageContents(frame);
            windows[i]->showImageRect(pictureRects[i]);
        }
    }
};

// Both benchmarks share this stage. runTicks() asks for it before its loop, so building it is not
// timed.
Stage& stage() {
    static Stage s;
    return s;
}

void runTicks(benchmark::State& state, int threads) {
    Stage& s = stage();
    QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    const LayerRef root = s.desk->overlays().front()->root();
    LayerBands bands;  // kept as the overlay widget keeps its own
    int tick = 0;
    for (auto _ : state) {
        s.present(tick++);
        LayerRenderer::renderBanded(target, *root, 1, 0, threads, true, &bands);
        benchmark::DoNotOptimize(target.constBits());
    }
    state.counters["windows"] = double(s.windows.size());
}

void BM_LayerStageTick(benchmark::State& state) { runTicks(state, 1); }
void BM_LayerStageTickBanded(benchmark::State& state) {
    // hardware_concurrency() may return 0 when the count is unknown; drawing then gets one thread.
    runTicks(state, int(std::max(1u, std::thread::hardware_concurrency())));
}

}  // namespace

BENCHMARK(BM_LayerStageTick)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_LayerStageTickBanded)->Unit(benchmark::kMillisecond)->MinTime(2);
