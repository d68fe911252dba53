// The style card built and painted at one pixel per point (every card under 10 ms), an era
// picture drawn from the era scene at 640 × 360 (under 30 ms), and the same picture again from
// the cache (under 0.1 ms), side by side in one run with the reading of the wallpaper alone.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cstdlib>

#include "app/desktop/built_in_wallpaper.h"
#include "app/model/app_model.h"
#include "app/ui/cards/style_card.h"
#include "app/ui/cards/style_thumbnails.h"
#include "app/ui/kit/offscreen_renderer.h"
#include "platform/defaults/in_memory_defaults.h"
#include "platform/screens/offscreen_application.h"

namespace orvane {
namespace {

void ensureStyleApplication() {
    if (QCoreApplication::instance()) return;
    // The built-in wallpapers are drawn into a scratch cache, not the user's.
    static QTemporaryDir cache;
    ::setenv("XDG_CACHE_HOME", cache.path().toLocal8Bit().constData(), 1);
    offscreenApplication();
}

struct StyleScratch {
    QTemporaryDir folder;
    std::shared_ptr<InMemoryDefaults> defaults = std::make_shared<InMemoryDefaults>();
    std::unique_ptr<AppModel> model;
    std::unique_ptr<OwnWallpapers> own;
    StyleScratch() {
        AppModel::Environment e;
        e.defaults = defaults;
        e.presetFolder = std::filesystem::path(folder.path().toStdString()) / "presets";
        model = std::make_unique<AppModel>(std::move(e));
        const bool persisted = DeskStyle::persists;
        DeskStyle::persists = false;
        model->setStyle(DeskStyle::ID::office98);
        DeskStyle::persists = persisted;
        own = std::make_unique<OwnWallpapers>(
            std::nullopt, nullptr, std::filesystem::path(folder.path().toStdString()) / "Wallpapers");
    }
};

void BM_StyleCard(benchmark::State& state) {
    ensureStyleApplication();
    StyleScratch scratch;
    // The era pictures come later, from the cache; the card itself is what is timed.
    const DeskStyle& office = DeskStyle::named(DeskStyle::ID::office98);
    (void)StyleThumbnails::image(office, WallpaperChoice::builtIn(BuiltInWallpaper::teal), QSizeF(258, 144));
    for (auto _ : state) {
        StyleCard card(*scratch.model, {}, {}, *scratch.own, scratch.defaults);
        benchmark::DoNotOptimize(renderOffscreen(card));
    }
}
BENCHMARK(BM_StyleCard)->Unit(benchmark::kMillisecond);

void BM_StyleThumbnail(benchmark::State& state) {
    ensureStyleApplication();
    const DeskStyle& era = DeskStyle::named(DeskStyle::ID::noughties);
    const auto hill = WallpaperChoice::builtIn(BuiltInWallpaper::hill);
    // The wallpaper's file is drawn once before; the picture is what is timed.
    (void)StyleThumbnails::image(era, hill, QSizeF(640, 360));
    for (auto _ : state) {
        StyleThumbnails::forget();
        benchmark::DoNotOptimize(StyleThumbnails::image(era, hill, QSizeF(640, 360)));
    }
}
BENCHMARK(BM_StyleThumbnail)->Unit(benchmark::kMillisecond);

void BM_StyleThumbnailCached(benchmark::State& state) {
    ensureStyleApplication();
    const DeskStyle& era = DeskStyle::named(DeskStyle::ID::noughties);
    const auto hill = WallpaperChoice::builtIn(BuiltInWallpaper::hill);
    (void)StyleThumbnails::image(era, hill, QSizeF(640, 360));
    for (auto _ : state) benchmark::DoNotOptimize(StyleThumbnails::image(era, hill, QSizeF(640, 360)));
}
BENCHMARK(BM_StyleThumbnailCached)->Unit(benchmark::kMicrosecond);

// The peer of the picture: reading its wallpaper's file alone, most of a first drawing.
void BM_StyleWallpaperRead(benchmark::State& state) {
    ensureStyleApplication();
    (void)BuiltInWallpapers::image(BuiltInWallpaper::hill, QSizeF(640, 360), 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(BuiltInWallpapers::image(BuiltInWallpaper::hill, QSizeF(640, 360), 1));
}
BENCHMARK(BM_StyleWallpaperRead)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvane
