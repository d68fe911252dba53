/*
 * Keeps the settings in one static that `install` overwrites in place without a lock, before
 * concurrent reads begin.
 */
#include "app/sources/sources_config.h"

#include <utility>

namespace orvane {

namespace {

SourcesConfig& installed() {
    static SourcesConfig config;
    return config;
}

}  // namespace

const SourcesConfig& SourcesConfig::current() { return installed(); }

void SourcesConfig::install(SourcesConfig config) { installed() = std::move(config); }

}  // namespace orvane
