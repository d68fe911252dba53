#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <string>

#include "app/collage/collage_effect.h"
#include "app/effects/effect_engine.h"
#include "app/sources/test_pattern_source.h"
#include "platform/clock/fake_clock.h"
#include "platform/dispatch/serial_queue.h"

// One collage frame through the whole engine: upload, the effect's passes (noise, trail
// steps, grid, select, tiles, compose) and read-back, with the built-in pictures loaded and a
// person box walking across the frame so that the trail is full of squares.

namespace orvane {
namespace {

namespace fs = std::filesystem;

void ensureGuiApplication() {
    if (QCoreApplication::instance()) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "orvane_bench_app_collage";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
}

// Person coverage from a box that the bench moves.
class BoxSegmentation final : public PersonSegmentation {
public:
    std::optional<Coverage> segment(const PixelBuffer& pixels) override {
        const int w = 160;
        const int h = 90;
        Coverage c{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h, 0)};
        const int left = (step_++ * 3) % (w - 40);
        for (int y = 20; y < 80; ++y)
            for (int x = left; x < left + 40; ++x) c.values[static_cast<std::size_t>(y) * w + x] = 255;
        (void)pixels;
        return c;
    }
    void unload() override {}

private:
    int step_ = 0;
};

struct Rig {
    FakeClock clock;
    FakeClock maskClock;
    fs::path folder = fs::temp_directory_path() / "orvane-collage-bench-empty";
    std::unique_ptr<PersonMasker> masker;
    std::unique_ptr<CollageImages> images;
    std::shared_ptr<EffectEngine> engine;
    SerialQueue queue{"orvane.collage.bench"};
    double time = 0;

    Rig() {
        ensureGuiApplication();
        fs::create_directories(folder);
        masker = std::make_unique<PersonMasker>(
            std::make_unique<BoxSegmentation>(), [] { return 1000.0; }, maskClock);
        images = std::make_unique<CollageImages>(folder, [this] { return clock.mediaTime(); });
        std::string reason;
        engine =
            EffectEngine::make(EffectSettings(), reason, {collageEffectType(*masker, *images, {})}, clock);
        if (engine) engine->makeCurrent();
        // The built-in pictures are drawn and loaded before timing starts.
        for (int i = 0; i < 3; ++i) {
            images->images({folder.string(), CollageSettings::Fit::keep, {}});
            images->drain();
        }
    }

    void frame(const Frame& f) {
        time += 1.0 / 60;
        clock.setMediaTime(time);
        maskClock.advance(1);
        engine->render(f, {}, {}, {}, {}, {}, queue, [](EffectOutput) {});
    }
};

Rig& rig() {
    static Rig r;
    return r;
}

// The test picture at the given size: drawn at its own 1920×1080 and scaled. Empty when it
// cannot be drawn, so the benchmark fails rather than timing a black frame.
const Frame& picture(int width, int height) {
    static std::map<std::pair<int, int>, Frame> pictures;
    Frame& f = pictures[{width, height}];
    if (!f) {
        const PixelBufferRef full = PixelBuffer::create(1920, 1080);
        const PixelBufferRef scaled = PixelBuffer::create(width, height);
        if (full && scaled && TestPatternSource::draw(*full, 120, false)) {
            QImage target = scaled->view();
            QPainter painter(&target);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(QRect(0, 0, width, height), full->view());
            painter.end();
            f = Frame(scaled);
        }
    }
    return f;
}

void BM_Collage(benchmark::State& state) {
    Rig& r = rig();
    if (!r.engine) {
        state.SkipWithError("no OpenGL 4.3");
        return;
    }
    const Frame& frame = picture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    if (!frame) {
        state.SkipWithError("the test picture could not be drawn");
        return;
    }
    EffectSettings s;
    s.effect = "collage";
    s.collage.folder = r.folder.string();
    r.engine->setSettings(s, true, {});
    r.engine->resetEffects();
    // A second of frames first, so the trail and the squares are up.
    for (int i = 0; i < 60; ++i) r.frame(frame);
    for (auto _ : state) r.frame(frame);
}

BENCHMARK(BM_Collage)->Args({640, 360})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace orvane
