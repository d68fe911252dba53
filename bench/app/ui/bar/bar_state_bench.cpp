// One frame of the bar's state at full width: the pointer moves over a row of every normal control,
// the glow target is found and the springs step (one frame of the canvas, under 2 ms together with
// the paint). Side by side: a glow at rest, the floor of a frame, and the longest permitted step.
// Also the chips' share of the paint: a full row of chips drawn at one pixel per point.
#include <benchmark/benchmark.h>

#include <QWidget>

#include "app/ui/bar/bar_chip.h"
#include "app/ui/bar/bar_state.h"
#include "app/ui/kit/chrome.h"
#include "app/ui/kit/offscreen_renderer.h"
#include "platform/screens/offscreen_application.h"

namespace orvane {
namespace {

using Control = ControlBarState::Control;

// The normal row at full width: close, four modes, ink, effect, clap, camera, light, style,
// preset, record, settings, each 48 tall with the titles of step 0.
double fullRow(ControlBarState& state) {
    double x = 8;
    for (const Control c :
         {Control::close, Control::windows, Control::sound, Control::glyphs, Control::collage, Control::ink,
          Control::effect, Control::clap, Control::camera, Control::light, Control::style, Control::preset,
          Control::record, Control::settings}) {
        const double width = 36 + state.size().title(c).value_or(0);
        state.frames[c] = QRectF(x, 8, width, 48);
        x += width + 4;
    }
    return x;
}

void BM_BarStateStepMoving(benchmark::State& bench) {
    const double dt = bench.range(0) == 30 ? 1.0 / 30 : 1.0 / 60;
    ControlBarState state;
    const double width = fullRow(state);
    double x = 0;
    for (auto _ : bench) {
        // The pointer sweeps the bar, so the target changes often and the springs never rest.
        x += 7;
        if (x > width) x = 0;
        state.pointer(QPointF(x, 30));
        benchmark::DoNotOptimize(state.lit());
        benchmark::DoNotOptimize(state.step(dt));
    }
    bench.SetLabel(dt < 0.02 ? "1/60 s" : "1/30 s (8 substeps)");
}
BENCHMARK(BM_BarStateStepMoving)->Arg(60)->Arg(30)->Unit(benchmark::kMicrosecond);

void BM_BarStateStepAtRest(benchmark::State& bench) {
    ControlBarState state;
    fullRow(state);
    state.pointer(QPointF(100, 30));
    while (state.step(1.0 / 60)) {
    }
    for (auto _ : bench) benchmark::DoNotOptimize(state.step(1.0 / 60));
}
BENCHMARK(BM_BarStateStepAtRest)->Unit(benchmark::kMicrosecond);

void BM_BarChipsPaint(benchmark::State& bench) {
    offscreenApplication();
    ControlBarState state;
    QWidget row;
    forceScheme(row, Scheme::dark);
    std::vector<ControlChip*> chips;
    for (const auto& [control, icon, title] : std::vector<std::tuple<Control, QString, QString>>{
             {Control::windows, "macwindow.on.rectangle", "Окна"},
             {Control::sound, "waveform", "Окна + звук"},
             {Control::glyphs, "character.textbox", "Символы"},
             {Control::collage, "person.crop.square.fill", "Коллаж"},
             {Control::effect, "sparkles", "Без эффекта"},
             {Control::camera, "web.camera", "FaceTime HD Камера"},
             {Control::preset, "slider.horizontal.3", "Свой пресет"},
             {Control::settings, "gearshape", "Настройки"},
         }) {
        chips.push_back(chip(
            state, control, icon, title, std::nullopt, [] {}, &row));
    }
    int x = 0;
    for (ControlChip* c : chips) {
        c->setGeometry(x, 0, c->sizeHint().width(), c->sizeHint().height());
        x += c->width();
    }
    row.setFixedSize(x, 48);
    state.setActive(Control::effect);
    for (auto _ : bench) benchmark::DoNotOptimize(renderOffscreen(row));
    bench.SetLabel(std::to_string(x) + " pt wide");
}
BENCHMARK(BM_BarChipsPaint)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvane
