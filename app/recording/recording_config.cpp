/*
 * Keeps one configuration for the whole process in a function-local static, built with its
 * defaults on first use. `install` overwrites that same object, so a reference taken earlier from
 * `current` shows the new values.
 */
#include "app/recording/recording_config.h"

#include <cmath>
#include <utility>

#include "core/base/format.h"

namespace orvane {

namespace {

RecordingConfig& installed() {
    static RecordingConfig config;
    return config;
}

}  // namespace

std::optional<double> RecordingConfig::mapLagFrom(const char* text) {
    if (!text) return std::nullopt;
    const auto value = parseDecimal(text);
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

const RecordingConfig& RecordingConfig::current() { return installed(); }

void RecordingConfig::install(RecordingConfig config) { installed() = std::move(config); }

}  // namespace orvane
