#include "app/sources/vision_services.h"

#include <array>
#include <cmath>
#include <mutex>
#include <utility>

#include <opencv2/core/utility.hpp>

#include "app/model/optimization_settings.h"
#include "app/sources/model_library.h"
#include "core/base/format.h"

namespace orvane {

std::optional<VisionModelFiles> installedVisionModel(VisionModel model) { return installedModelFiles(model); }

bool slowNetsEnabled() {
    return OptimizationSettings::current().inEffect(OptimizationSettings::Item::slowNets);
}

void boundVisionThreads() {
    static std::once_flag once;
    std::call_once(once, [] { cv::setNumThreads(kVisionThreads); });
}

std::optional<double> positiveRate(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    const auto rate = parseDecimal(*text);
    if (!rate || !std::isfinite(*rate) || !(*rate > 0)) return std::nullopt;
    return rate;
}

}  // namespace orvane
