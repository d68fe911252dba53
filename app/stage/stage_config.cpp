/*
 * Keeps one StageConfig per process; `install` assigns in place, so references from `current` see
 * the new values.
 */
#include "app/stage/stage_config.h"

#include <utility>

namespace orvane {

namespace {

StageConfig& installed() {
    static StageConfig config;
    return config;
}

}  // namespace

const StageConfig& StageConfig::current() { return installed(); }

void StageConfig::install(StageConfig config) { installed() = std::move(config); }

}  // namespace orvane
