/*
 * Keeps one configuration for the whole process in a function-local static, which install
 * overwrites in place.
 */
#include "app/model/model_config.h"

#include <utility>

namespace orvane {

namespace {

ModelConfig& installed() {
    static ModelConfig config;
    return config;
}

}  // namespace

const ModelConfig& ModelConfig::current() { return installed(); }

void ModelConfig::install(ModelConfig config) { installed() = std::move(config); }

}  // namespace orvane
