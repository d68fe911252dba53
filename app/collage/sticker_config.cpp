/*
 * Keeps one settings value for the process; install overwrites it in place, so references from
 * current see the change.
 */
#include "app/collage/sticker_config.h"

#include <utility>

namespace orvane {

namespace {

StickerConfig& installed() {
    static StickerConfig config;
    return config;
}

}  // namespace

const StickerConfig& StickerConfig::current() { return installed(); }

void StickerConfig::install(StickerConfig config) { installed() = std::move(config); }

}  // namespace orvane
