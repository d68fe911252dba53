/*
 * Keeps one process-wide configuration in a function-local static; install overwrites it in place,
 * so references from current see new values.
 */
#include "app/desktop/wallpaper_config.h"

#include <utility>

namespace orvane {

namespace {

WallpaperConfig& installed() {
    static WallpaperConfig config;
    return config;
}

}  // namespace

const WallpaperConfig& WallpaperConfig::current() { return installed(); }

void WallpaperConfig::install(WallpaperConfig config) { installed() = std::move(config); }

}  // namespace orvane
