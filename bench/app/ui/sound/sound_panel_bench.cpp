// One refresh of the sound panel with every block (accuracy, ten seconds of busy samples at 94
// hops a second, instruments, plans), painted at one pixel per point: under 3 ms. The panel as it
// runs live is the figure: every refresh moves the ten seconds on by three samples (and the plans
// of that time), and the plots draw only what the new data changes. Side by side: the same data
// painted again unchanged, every plot drawn whole (a change of scale or source does that once),
// and the panel before the first refresh, the floor of a paint.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <cmath>
#include <memory>

#include "app/ui/sound/sound_panel_blocks.h"
#include "app/ui/sound/sound_panel_view.h"
#include "platform/screens/offscreen_application.h"

namespace orvane {
namespace {

// A repeatable value in -1…1 for sample `i` of trace `k`.
double noise(int i, int k) {
    const unsigned h = (unsigned(i) * 2654435761u) ^ (unsigned(k) * 40503u);
    return double((h >> 8) % 2001) / 1000.0 - 1;
}

struct Full {
    std::vector<SoundListener::Sample> samples;
    std::vector<double> bands = std::vector<double>(32, -120.0);
    SoundReactor::State state;
    SoundScope::Accuracy accuracy;
    std::vector<SoundListener::Label> classes = {{"Drum", 0.6}, {"Music", 0.4}};
    std::vector<SoundScope::Plan> plans;
    bool filled = true;
    // How far on the live panel is: refreshes since the start.
    int refresh = 0;
    static constexpr int kRefreshes = 3000;

    Full() {
        for (int i = 0; i < 940 + 3 * kRefreshes; ++i) {
            SoundListener::Sample s;
            s.time = 90 + i / 94.0;
            s.level = 0.5 + 0.4 * std::sin(i / 20.0);
            s.open = (i / 100) % 2;
            // Every trace as busy as a live drum signal's: no line is straight for long.
            s.bass = 0.4 + 0.3 * noise(i, 1);
            s.voice = 0.3 + 0.2 * noise(i, 2);
            s.high = 0.5 + 0.3 * noise(i, 3);
            s.flux = i % 47 == 0 ? 0.8 : 0.1 + 0.05 * noise(i, 4);
            s.fluxThreshold = 0.2 + 0.05 * noise(i, 5);
            s.trend = 0.5 * noise(i, 6);
            s.brightness = 0.5 + 0.3 * noise(i, 7);
            s.noisiness = 0.4 + 0.3 * noise(i, 8);
            s.onset = i % 47 == 0;
            s.pitch = i % 3 ? 220 : 0;
            if (s.onset) s.zoneHits = {SoundZone::bass, SoundZone::mid};
            samples.push_back(s);
        }
        for (int i = 0; i < 32; ++i) bands[std::size_t(i)] = -90 + 60 * std::exp(-i / 8.0);
        state.open = true;
        state.chroma.fill(0.3);
        state.chord = Harmony::Chord{9, true};
        state.tempo = 120;
        state.instruments = {{Instrument::drums, 0.8}, {Instrument::keys, 0.3}};
        accuracy.hits.played = 20;
        accuracy.hits.found = 19;
        accuracy.hits.latencies = {0.01, 0.02, 0.015};
        accuracy.seconds = 10;
        for (int i = 0; i < 20 + 2 * kRefreshes / 30; ++i) accuracy.played.push_back(90 + i * 0.5);
        for (int i = 0; i < 600 + 2 * kRefreshes; ++i) {
            SoundScope::Plan p;
            p.time = 90 + i / 60.0;
            p.drive = 0.5 + 0.4 * noise(i, 9);
            p.rate = i % 12;
            p.scale = 1.2 + 0.5 * noise(i, 10);
            plans.push_back(p);
        }
    }

    SoundPanelModel model() const {
        SoundPanelModel m;
        const int on = refresh % kRefreshes;
        m.now = 100 + on * 3 / 94.0;
        m.bands = bands;
        m.state = &state;
        m.sourceName = "Тестовый сигнал";
        if (!filled) return m;
        m.samples = std::span(samples).subspan(std::size_t(on) * 3, 940);
        m.firstIndex = on * 3;
        m.accuracy = &accuracy;
        m.classes = classes;
        // Plans come 60 a second: as many as the same time holds.
        m.plans = std::span(plans).subspan(std::size_t(std::lround(on * 3 * 60 / 94.0)), 600);
        return m;
    }
};

void BM_SoundPanelRefresh(benchmark::State& bench) {
    offscreenApplication();
    Full full;
    full.filled = bench.range(0) >= 1;
    const bool changed = bench.range(0) == 4;
    const bool live = bench.range(0) == 2 || changed;
    const bool whole = bench.range(0) == 3;
    auto view = std::make_unique<SoundPanelView>([&full] { return full.model(); });
    view->refit();
    QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : bench) {
        if (live || whole) ++full.refresh;
        if (whole) {
            // A new view keeps no picture of its plots: every plot is drawn whole, as after a change
            // of scale or source.
            bench.PauseTiming();
            view = std::make_unique<SoundPanelView>([&full] { return full.model(); });
            bench.ResumeTiming();
        }
        if (changed) {
            // As the live window does: find what changed and repaint only that.
            const QRegion region = view->changedRegion();
            view->render(&image, region.boundingRect().topLeft(), region, QWidget::DrawChildren);
        } else {
            image.fill(Qt::black);
            view->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        }
        benchmark::DoNotOptimize(image.bits());
    }
    bench.SetLabel(changed       ? "all blocks, live, only the changed sections repainted"
                   : whole       ? "all blocks, every plot drawn whole"
                   : live        ? "all blocks, live: the data moves on every refresh"
                   : full.filled ? "all blocks, 10 s of samples"
                                 : "before the first refresh");
}
BENCHMARK(BM_SoundPanelRefresh)->Arg(1)->Arg(2)->Arg(4)->Arg(3)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvane
