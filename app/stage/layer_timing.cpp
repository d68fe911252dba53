#include "app/stage/layer_timing.h"

#include <cstdlib>

#include "core/base/format.h"

namespace orvane {

std::string_view toString(LayerTiming timing) {
    switch (timing) {
        case LayerTiming::likeReal:
            return "real";
        case LayerTiming::exact:
            return "exact";
    }
    return "exact";
}

std::optional<LayerTiming> parseLayerTiming(std::string_view s) {
    for (LayerTiming t : kAllLayerTimings)
        if (toString(t) == s) return t;
    return std::nullopt;
}

double layerLagScale(const char* variable) {
    if (variable == nullptr) return 1.0;
    return parseDecimal(variable).value_or(1.0);
}

double layerLagScale() {
    static const double scale = layerLagScale(std::getenv("ORVANE_LAG_SCALE"));
    return scale;
}

}  // namespace orvane
