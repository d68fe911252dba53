/*
 * Gives the lag factor from a variable's text, 1.0 when unparsable, or from the installed
 * StageConfig.
 */
#include "app/stage/layer_timing.h"

#include <cstdlib>

#include "app/stage/stage_config.h"
#include "core/base/format.h"

namespace orvane {

double layerLagScale(const char* variable) {
    if (variable == nullptr) return 1.0;
    return parseDecimal(variable).value_or(1.0);
}

double layerLagScale() { return StageConfig::current().lagScale; }

}  // namespace orvane
