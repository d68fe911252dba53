// The sticker picker opening over a library of 50 sets: built, laid out and painted at one pixel
// per point with the thumbnail loads started (must stay under 100 ms; the piles arrive later,
// decoded off the main thread). The light card, built and painted the same way, runs beside it
// as the peer; the time until the shown piles have all arrived is given apart.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>
#include <filesystem>
#include <memory>

#include "app/collage/collage_library.h"
#include "app/model/app_model.h"
#include "app/ui/cards/light_card.h"
#include "app/ui/cards/light_rules.h"
#include "app/ui/cards/sticker_picker.h"
#include "app/ui/cards/sticker_thumbs.h"
#include "app/ui/kit/offscreen_renderer.h"
#include "platform/defaults/in_memory_defaults.h"
#include "platform/dispatch/background_pool.h"
#include "platform/keychain/keychain.h"
#include "platform/screens/offscreen_application.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// 50 sets of 6 pictures each (own pictures, folders and packs), a model and a scanned library.
struct Library {
    QTemporaryDir dir;
    fs::path root;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<CollageLibrary> library;

    Library() {
        root = fs::path(dir.path().toStdString()) / "Collage";
        QImage picture(320, 240, QImage::Format_RGB32);
        for (int s = 0; s < 50; ++s) {
            const std::string id = s == 0   ? "mine"
                                   : s < 25 ? "folder" + std::to_string(s)
                                            : "telegram/pack" + std::to_string(s);
            fs::create_directories(root / id);
            for (int i = 0; i < 6; ++i) {
                picture.fill(QColor::fromHsv((s * 37 + i * 11) % 360, 200, 220));
                picture.save(QString::fromStdString((root / id / (std::to_string(i) + ".png")).string()));
            }
        }
        AppModel::Environment env;
        env.defaults = std::make_shared<InMemoryDefaults>();
        env.presetFolder = fs::path(dir.path().toStdString()) / "presets";
        model = std::make_unique<AppModel>(std::move(env));
        model->setMode(AppModel::Mode::collage);
        CollageLibrary::Environment e;
        e.root = root;
        e.defaults = std::make_shared<InMemoryDefaults>();
        e.keychain = std::make_shared<FakeKeychain>();
        e.announce = [](const std::string&) {};
        library = std::make_unique<CollageLibrary>(std::move(e));
        library->refresh();
        while (library->sources().size() < 50) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    StickerPickerServices services(StickerThumbs& thumbs) {
        StickerPickerServices s;
        s.library = library.get();
        s.thumbs = &thumbs;
        s.libraryFolder = root;
        s.failedSources = [] { return std::set<std::string>{}; };
        return s;
    }
};

Library& library() {
    static Library* made = new Library;
    return *made;
}

// Opening: build, lay out and paint, with every thumbnail cache fresh so the loads start.
void BM_StickerPickerOpens50Sets(benchmark::State& state) {
    offscreenApplication();
    Library& lib = library();
    for (auto _ : state) {
        StickerThumbs thumbs(lib.root);
        StickerPicker picker(
            *lib.model, [] {}, lib.services(thumbs));
        benchmark::DoNotOptimize(renderOffscreen(picker));
        state.PauseTiming();
        // The loads run on after the picker is drawn; they are not part of the opening.
        backgroundPool().waitForDone();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StickerPickerOpens50Sets)->Unit(benchmark::kMillisecond);

// Until every pile in the first screenful has arrived on the main thread.
void BM_StickerPickerPilesArrive(benchmark::State& state) {
    offscreenApplication();
    Library& lib = library();
    for (auto _ : state) {
        StickerThumbs thumbs(lib.root);
        StickerPicker picker(
            *lib.model, [] {}, lib.services(thumbs));
        (void)renderOffscreen(picker);
        while (!picker.pilesReady()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}
BENCHMARK(BM_StickerPickerPilesArrive)->Unit(benchmark::kMillisecond);

// The peer: the light card built and painted the same way.
void BM_StickerPickerPeerLightCard(benchmark::State& state) {
    offscreenApplication();
    const LightCardRules::Sample sample = LightCardRules::samples().front();
    for (auto _ : state) {
        LightCard card({[l = sample.light] { return l; }, [](LightSettings) {}}, sample.note);
        benchmark::DoNotOptimize(renderOffscreen(card));
    }
}
BENCHMARK(BM_StickerPickerPeerLightCard)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvane
