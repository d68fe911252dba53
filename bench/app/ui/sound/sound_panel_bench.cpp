// One refresh of the sound panel with every block (accuracy, ten seconds of samples at 94 hops a
// second, instruments, plans), painted at one pixel per point: under 3 ms. Side by side: the same
// panel before the first refresh, the floor of a paint.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <cmath>

#include "app/ui/sound/sound_panel_blocks.h"
#include "app/ui/sound/sound_panel_view.h"
#include "platform/screens/offscreen_application.h"

namespace orvane {
namespace {

struct Full {
    std::vector<SoundListener::Sample> samples;
    std::vector<double> bands = std::vector<double>(32, -120.0);
    SoundReactor::State state;
    SoundScope::Accuracy accuracy;
    std::vector<SoundListener::Label> classes = {{"Drum", 0.6}, {"Music", 0.4}};
    std::vector<SoundScope::Plan> plans;
    bool filled = true;

    Full() {
        for (int i = 0; i < 940; ++i) {
            SoundListener::Sample s;
            s.time = 90 + i / 94.0;
            s.level = 0.5 + 0.4 * std::sin(i / 20.0);
            s.open = (i / 100) % 2;
            s.bass = s.voice = s.high = 0.4;
            s.flux = i % 47 == 0 ? 0.8 : 0.1;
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
        for (int i = 0; i < 20; ++i) accuracy.played.push_back(90 + i * 0.5);
        for (int i = 0; i < 600; ++i) {
            SoundScope::Plan p;
            p.time = 90 + i / 60.0;
            p.drive = 0.5;
            p.rate = i % 12;
            plans.push_back(p);
        }
    }

    SoundPanelModel model() const {
        SoundPanelModel m;
        m.now = 100;
        m.bands = bands;
        m.state = &state;
        m.sourceName = "Тестовый сигнал";
        if (!filled) return m;
        m.samples = samples;
        m.accuracy = &accuracy;
        m.classes = classes;
        m.plans = plans;
        return m;
    }
};

void BM_SoundPanelRefresh(benchmark::State& bench) {
    offscreenApplication();
    Full full;
    full.filled = bench.range(0) == 1;
    SoundPanelView view([&full] { return full.model(); });
    view.refit();
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : bench) {
        image.fill(Qt::black);
        view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        benchmark::DoNotOptimize(image.bits());
    }
    bench.SetLabel(full.filled ? "all blocks, 10 s of samples" : "before the first refresh");
}
BENCHMARK(BM_SoundPanelRefresh)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvane
