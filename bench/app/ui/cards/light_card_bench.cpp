// Each light card state of the gallery built and painted once at one pixel per point (every
// card must stay under 10 ms), beside the kit's plain switch row as a peer.
#include <benchmark/benchmark.h>

#include <QApplication>

#include "app/ui/cards/light_card.h"
#include "app/ui/kit/offscreen_renderer.h"
#include "app/ui/kit/rows.h"
#include "platform/screens/offscreen_application.h"

namespace orvane {
namespace {

void BM_LightCard(benchmark::State& state) {
    offscreenApplication();
    const LightCardRules::Sample sample = LightCardRules::samples()[static_cast<std::size_t>(state.range(0))];
    for (auto _ : state) {
        LightCard card({[l = sample.light] { return l; }, [](LightSettings) {}}, sample.note);
        benchmark::DoNotOptimize(renderOffscreen(card));
    }
}
BENCHMARK(BM_LightCard)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// The peer: one kit row of the card alone.
void BM_LightCardPeerSwitchRow(benchmark::State& state) {
    offscreenApplication();
    for (auto _ : state) {
        SwitchRow row(QStringLiteral("Свет"), QStringLiteral("Тёплый · кольцо"), Binding<bool>::stored(true));
        row.setFixedWidth(320);
        benchmark::DoNotOptimize(renderOffscreen(row));
    }
}
BENCHMARK(BM_LightCardPeerSwitchRow)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvane
