/*
 * Hands out ORVANE_VERSION as a view, so callers own nothing.
 */
#include "app/shell/app_info.h"

namespace orvane {

std::string_view appVersion() { return ORVANE_VERSION; }

}  // namespace orvane
