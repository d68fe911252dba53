// Drawing the light for one screen: a new look on a 1080p screen (1x) and the same screen at 2x
// (4K pixels). A burst of look changes redraws up to fifteen times a second on the main thread,
// so one drawing should stay well under 66 ms.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QGuiApplication>

#include "app/light/light_view.h"

namespace orvane {
namespace {

void ensureGuiApplication() {
    if (QCoreApplication::instance()) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "orvane_bench_app_light";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
}

void BM_LightView(benchmark::State& state) {
    ensureGuiApplication();
    LightSettings settings;
    settings.on = true;
    settings.colour = true;  // a two-colour gradient
    settings.shape = state.range(0) ? LightSettings::Shape::ring : LightSettings::Shape::fill;
    const double scale = double(state.range(1));
    for (auto _ : state) benchmark::DoNotOptimize(LightView::render(settings, Size{1920, 1080}, scale));
    state.SetLabel(std::string(state.range(0) ? "ring" : "fill") + (scale > 1 ? " 2x" : " 1x"));
}
BENCHMARK(BM_LightView)->ArgsProduct({{0, 1}, {1, 2}})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvane
