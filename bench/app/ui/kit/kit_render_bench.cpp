// Building and drawing the kit at one pixel per point: a card of a dozen controls (the cards
// must build and paint in under 10 ms each), and one symbol tinted at a text size, which every
// icon of the interface costs on each paint.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QVBoxLayout>

#include "app/ui/kit/glass.h"
#include "app/ui/kit/kit_label.h"
#include "app/ui/kit/notices.h"
#include "app/ui/kit/offscreen_renderer.h"
#include "app/ui/kit/rows.h"
#include "app/ui/kit/segment.h"
#include "app/ui/kit/sliders.h"
#include "app/ui/kit/symbols.h"
#include "platform/screens/offscreen_application.h"

namespace orvane {
namespace {

// Measures the kit at two scales: a whole card assembled from its controls and rendered offscreen,
// and a single tinted symbol. The card benchmark rebuilds the widget tree on each pass, so
// allocation, layout, painting and destruction all enter its figure. The symbol benchmark makes no
// widget and just repeats one image request.
void BM_KitCard(benchmark::State& state) {
    offscreenApplication();
    for (auto _ : state) {
        QWidget card;
        // The plate is a child of the card but is not added to the column, so it takes up no row.
        // It is made before the controls because Qt stacks later siblings higher; created last, it
        // would lie over them.
        new GlassPlate(16, false, &card);
        auto* column = new QVBoxLayout(&card);
        column->setContentsMargins(14, 14, 14, 14);
        column->addWidget(new CardHeader(QStringLiteral("Запись"), QStringLiteral("1920 × 1080")));
        column->addWidget(
            new ChoiceRow(true, {QStringLiteral("Как на экране"), QStringLiteral("Со значками")}, {}));
        column->addWidget(
            new ChoiceRow(false, {QStringLiteral("Прозрачно"), QStringLiteral("Только окна")}, {}));
        column->addWidget(new SwitchRow(QStringLiteral("Звук компьютера"), QStringLiteral("Всё, что играет"),
                                        Binding<bool>::stored(true)));
        column->addWidget(new SwitchRow(QStringLiteral("Микрофон"), QStringLiteral("Встроенный"),
                                        Binding<bool>::stored(false)));
        column->addWidget(new ToggleTile(QStringLiteral("Микрофон"), QStringLiteral("mic"),
                                         Binding<bool>::stored(true), {std::nullopt, 0.5, true}));
        column->addWidget(
            new CapsuleSegment({{QStringLiteral("Весь"), {}, {}}, {QStringLiteral("9:16"), {}, {}}},
                               Binding<int>::stored(0), {24, 0, std::nullopt}));
        column->addWidget(new CapsuleSlider(Binding<double>::stored(0.5), QStringLiteral("sun.max"), 24));
        column->addWidget(new ProgressLine(QStringLiteral("Загрузка"), 0.4));
        column->addWidget(new SetupField(QStringLiteral("Название"), Binding<QString>::stored({})));
        // The width is fixed before rendering, so the column is laid out at 320 and the height
        // follows from the rows.
        card.setFixedWidth(320);
        benchmark::DoNotOptimize(renderOffscreen(card));
    }
}
BENCHMARK(BM_KitCard)->Unit(benchmark::kMillisecond);

// Name, size and colour are the same on every pass and nothing is reset in between, so this is the
// cost of a repeated request, not of a first one.
void BM_Symbol(benchmark::State& state) {
    offscreenApplication();
    for (auto _ : state)
        benchmark::DoNotOptimize(Symbols::image(QStringLiteral("speaker.wave.2.fill"), 13, Qt::white));
}
BENCHMARK(BM_Symbol)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orvane
