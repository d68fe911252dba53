// What one refresh of the performance display costs at one pixel per point: a report's new
// reading laid out again and the whole view painted, graphs included (under 1 ms), at each
// shown level side by side.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <memory>

#include "app/model/hud_data.h"
#include "app/ui/hud/hud_view.h"
#include "platform/defaults/in_memory_defaults.h"
#include "platform/screens/offscreen_application.h"

namespace orvane {
namespace {

void refreshAt(benchmark::State& state, HUDData::Level level) {
    offscreenApplication();
    HUDData data(std::make_shared<InMemoryDefaults>(),
                 HUDData::Probes{[] { return 0.0; }, [] { return 0.0; }, [] { return 300.0; },
                                 [] { return HUDData::ThermalState::nominal; }});
    data.setLevel(level);
    // Full histories: the graphs draw their most.
    for (int i = 0; i < 300; ++i) data.recordFrame(i % 40 == 0 ? 30 : 16.6);
    HUDData::Reading r;
    r.gauges.effectMs = 1.5;
    r.screenFps = 60;
    for (int i = 0; i < 30; ++i) {
        r.gauges.cameraFps = 20 + i % 12;
        data.update(r);
    }
    hud::HUDView view(data);
    QImage image(view.sizeHint().expandedTo(QSize(1, 1)) + QSize(0, 40), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(1);
    int step = 0;
    for (auto _ : state) {
        r.gauges.displayFps = 55 + step % 7;
        r.gauges.cameraFps = 25 + step % 5;
        r.gauges.windows = step % 50;
        ++step;
        data.update(r);
        image.fill(Qt::transparent);
        view.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_HUDRefreshMinimal(benchmark::State& state) { refreshAt(state, HUDData::Level::minimal); }
void BM_HUDRefreshCompact(benchmark::State& state) { refreshAt(state, HUDData::Level::compact); }
void BM_HUDRefreshDetailed(benchmark::State& state) { refreshAt(state, HUDData::Level::detailed); }

BENCHMARK(BM_HUDRefreshMinimal)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HUDRefreshCompact)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HUDRefreshDetailed)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orvane
