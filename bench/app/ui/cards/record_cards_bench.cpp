// Building and drawing each take card once at one pixel per point: every card must build and
// paint in under 10 ms. The kit card of a dozen controls runs beside them as the peer.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "app/desktop/own_wallpapers.h"
#include "app/model/app_model.h"
#include "app/sound/mic_level.h"
#include "app/ui/cards/record_file_card.h"
#include "app/ui/cards/record_language_sample.h"
#include "app/ui/cards/record_sound_card.h"
#include "app/ui/cards/record_stage_card.h"
#include "app/ui/kit/kit_label.h"
#include "app/ui/kit/offscreen_renderer.h"
#include "app/ui/kit/rows.h"
#include "platform/audio/audio_system_fake.h"
#include "platform/defaults/in_memory_defaults.h"
#include "platform/screens/offscreen_application.h"

namespace orvane {
namespace {

// Times building and painting the record cards offscreen, one benchmark per card, with a card of
// plain kit widgets for comparison. The stage, file and sound benchmarks take their AppModel from
// Scratch, which sets it up over in-memory defaults and a temporary directory. That setup stays
// outside the timed loop, while the card is constructed, rendered and destroyed inside it, so
// teardown counts too. The application object must exist before the first widget, hence the call
// that opens each benchmark.
struct Scratch {
    QTemporaryDir dir;
    std::unique_ptr<AppModel> model() {
        AppModel::Environment env;
        env.defaults = std::make_shared<InMemoryDefaults>();
        // The presets path lies inside the temporary directory, which QTemporaryDir deletes with
        // the Scratch, so a model must not be used after its Scratch is gone.
        env.presetFolder = std::filesystem::path(dir.path().toStdString()) / "presets";
        auto m = std::make_unique<AppModel>(std::move(env));
        m->setRecordSetupScreen(AppModel::SetupScreen{{1920, 1080}, 1});
        // The settings are copied out, changed and set back whole, so the stage is the one field
        // that differs from what the model started with.
        RecordSettings s = m->recordSettings();
        s.stage = RecordSettings::Stage::backdrop;
        m->setRecordSettings(s);
        return m;
    }
};

void BM_RecordStageCard(benchmark::State& state) {
    offscreenApplication();
    Scratch scratch;
    auto m = scratch.model();
    // The card receives the address of this object, so it is declared outside the loop and
    // outlives every card; its construction is not timed.
    OwnWallpapers own(std::nullopt, nullptr, std::filesystem::path(scratch.dir.path().toStdString()) / "own");
    for (auto _ : state) {
        StageCard card(*m, {}, &own);
        benchmark::DoNotOptimize(renderOffscreen(card));
    }
}
BENCHMARK(BM_RecordStageCard)->Unit(benchmark::kMillisecond);

void BM_RecordFileCard(benchmark::State& state) {
    offscreenApplication();
    Scratch scratch;
    auto m = scratch.model();
    for (auto _ : state) {
        FileCard card(*m);
        benchmark::DoNotOptimize(renderOffscreen(card));
    }
}
BENCHMARK(BM_RecordFileCard)->Unit(benchmark::kMillisecond);

void BM_RecordSoundCard(benchmark::State& state) {
    offscreenApplication();
    Scratch scratch;
    auto m = scratch.model();
    const std::vector<MicDevices::Device> devices{{"built", "Built-in Audio", "laptopcomputer"},
                                                  {"pods", "AirPods Pro", "airpods.pro"},
                                                  {"virtual", "Virtual Micro", "waveform", true},
                                                  {"mv7", "Shure MV7", "mic"},
                                                  {"display", "Studio Display Microphone", "display"}};
    auto audio = std::make_shared<FakeAudioSystem>();
    for (auto _ : state) {
        // The card takes over the device list and the level through unique_ptr, so each pass has
        // to make new ones and their cost is part of the figure. The audio system is shared and
        // serves all passes.
        SoundCard card(*m, std::make_unique<MicDevices>(devices, devices.front().id),
                       std::make_unique<MicLevel>(0.4), audio);
        benchmark::DoNotOptimize(renderOffscreen(card));
    }
}
BENCHMARK(BM_RecordSoundCard)->Unit(benchmark::kMillisecond);

// The take-music sample holds two cards and the chip strip.
void BM_RecordLanguageSample(benchmark::State& state) {
    offscreenApplication();
    for (auto _ : state) {
        LanguageSample sample;
        benchmark::DoNotOptimize(renderOffscreen(sample));
    }
}
BENCHMARK(BM_RecordLanguageSample)->Unit(benchmark::kMillisecond);

// The peer: the kit's own card of a dozen controls.
void BM_RecordPeerKitCard(benchmark::State& state) {
    offscreenApplication();
    for (auto _ : state) {
        QWidget card;
        auto* column = new QVBoxLayout(&card);
        column->setContentsMargins(14, 14, 14, 14);
        // The layout hands each added widget to the card as its parent, so the bare new calls are
        // freed when the card leaves scope at the end of the pass.
        column->addWidget(new CardHeader(QStringLiteral("Запись"), QStringLiteral("1920 × 1080")));
        for (int k = 0; k < 4; ++k) {
            column->addWidget(
                new ChoiceRow(k == 0, {QStringLiteral("Как на экране"), QStringLiteral("Со значками")}, {}));
        }
        column->addWidget(new SwitchRow(QStringLiteral("Микрофон"), QStringLiteral("Встроенный"),
                                        Binding<bool>::stored(false)));
        card.setFixedWidth(320);
        benchmark::DoNotOptimize(renderOffscreen(card));
    }
}
BENCHMARK(BM_RecordPeerKitCard)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvane
