/*
 * Keeps one process-wide configuration, default-built on first use; `install` overwrites it in
 * place, so references from `current` see the new values.
 */
#include "app/effects/effects_config.h"

#include <utility>

namespace orvane {

namespace {

EffectsConfig& installed() {
    static EffectsConfig config;
    return config;
}

}  // namespace

const EffectsConfig& EffectsConfig::current() { return installed(); }

void EffectsConfig::install(EffectsConfig config) { installed() = std::move(config); }

}  // namespace orvane
