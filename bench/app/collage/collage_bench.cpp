#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include "../effects/bench_support.h"
#include "app/collage/collage_effect.h"
#include "app/effects/effect_engine.h"
#include "platform/clock/fake_clock.h"
#include "platform/dispatch/serial_queue.h"

// One collage frame through the whole engine as the program runs it: the frame brought to the
// working size, uploaded, the effect's passes (noise, trail, grid, select, tiles, compose) and
// read-back, with the built-in pictures loaded and a person box walking across the frame so
// that the trail is full of squares. "cpu_ms" is the process's CPU time a frame: the software
// renderer's threads do the work, and on a busy machine it holds better than the wall time.

namespace orvane {
namespace {

namespace fs = std::filesystem;

// Person coverage from a box that the bench moves.
class BoxSegmentation final : public PersonSegmentation {
public:
    std::optional<Coverage> segment(const PixelBuffer&) override {
        const int w = 160;
        const int h = 90;
        Coverage c{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h, 0)};
        const int left = (step_++ * 3) % (w - 40);
        for (int y = 20; y < 80; ++y)
            for (int x = left; x < left + 40; ++x) c.values[static_cast<std::size_t>(y) * w + x] = 255;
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
    PixelBufferRef last;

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

    // Seconds of media time between two frames.
    double pace = 1.0 / 60;

    void frame(const Frame& f) {
        time += pace;
        clock.setMediaTime(time);
        maskClock.advance(1);
        last = nullptr;
        engine->render(f, {}, {}, {}, {}, {}, queue, [this](EffectOutput o) {
            if (const auto found = o.frames.find(EffectKind::collage); found != o.frames.end())
                last = found->second.pixelBuffer;
        });
    }
};

Rig& rig() {
    static Rig r;
    return r;
}

double processMilliseconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Whether the picture has more than one colour: a frame that failed to draw is uniform.
bool drawn(const PixelBuffer& b) {
    const std::uint32_t first = *reinterpret_cast<const std::uint32_t*>(b.row(0));
    for (int y = 0; y < b.height(); y += 7)
        for (int x = 0; x < b.width(); x += 7)
            if (reinterpret_cast<const std::uint32_t*>(b.row(y))[x] != first) return true;
    return false;
}

// `workingSide` 0 renders at the frame's own size, as the engine does on a graphics card.
// `pace` is the media time between frames: the trail owes a step for every 1/60 s of it.
void BM_Collage(benchmark::State& state, int width, int height, int workingSide, double pace) {
    Rig& r = rig();
    if (!r.engine) {
        state.SkipWithError("no OpenGL 4.3");
        return;
    }
    const Frame& frame = bench::picture(width, height);
    if (!frame || !drawn(*frame.pixelBuffer)) {
        state.SkipWithError("the test picture could not be drawn");
        return;
    }
    const int side =
        workingSide < 0 ? EffectEngine::softwareRenderer(r.engine->renderer()) ? 960 : 0 : workingSide;
    r.engine->setWorkingSide(side);
    EffectSettings s;
    s.effect = "collage";
    s.collage.folder = r.folder.string();
    r.engine->setSettings(s, true, {});
    r.pace = pace;
    r.engine->resetEffects();
    // A second of frames first, so the trail and the squares are up.
    for (int i = 0; i < static_cast<int>(std::ceil(1 / pace)); ++i) r.frame(frame);
    const TextureSet::Size working = EffectEngine::workingSize(width, height, side);
    if (!r.last || r.last->width() != working.width || r.last->height() != working.height ||
        !drawn(*r.last)) {
        state.SkipWithError("the collage drew no picture");
        return;
    }
    const double cpu = processMilliseconds();
    for (auto _ : state) r.frame(frame);
    state.counters["cpu_ms"] = (processMilliseconds() - cpu) / static_cast<double>(state.iterations());
    state.counters["working_width"] = working.width;
    state.counters["working_height"] = working.height;
}

// As the program runs on this machine (the working size of its renderer), then the whole
// 1080p frame a graphics card's engine renders. Frames come at the rate each size is to keep
// (33 ms at 640x360, 100 ms at 1080p), so each runs the trail steps such a frame owes: 2 and 4.
const bool registered = [] {
    struct Case {
        const char* name;
        int width, height, workingSide;
        double pace;
    };
    for (const Case& c : {Case{"BM_Collage/640x360", 640, 360, -1, 1.0 / 30},
                          Case{"BM_Collage/1920x1080", 1920, 1080, -1, 0.1},
                          Case{"BM_Collage/1920x1080/full_size", 1920, 1080, 0, 0.1}})
        benchmark::RegisterBenchmark(c.name, BM_Collage, c.width, c.height, c.workingSide, c.pace)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    return true;
}();

}  // namespace
}  // namespace orvane
