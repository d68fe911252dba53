/*
 * Answers the vision workers from the model library and the current optimisation settings, and
 * reads rates given as text.
 */
#include "app/sources/vision_services.h"

#include <array>
#include <cmath>
#include <utility>

#include "app/model/optimization_settings.h"
#include "app/sources/model_library.h"
#include "core/base/format.h"

namespace orvane {

std::optional<VisionModelFiles> installedVisionModel(VisionModel model) { return installedModelFiles(model); }

bool slowNetsEnabled() {
    return OptimizationSettings::current().inEffect(OptimizationSettings::Item::slowNets);
}

std::optional<double> positiveRate(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    const auto rate = parseDecimal(*text);
    // A parsed 0, -5 or infinity gives none; 2.5 comes back unchanged.
    if (!rate || !std::isfinite(*rate) || !(*rate > 0)) return std::nullopt;
    return rate;
}

}  // namespace orvane
