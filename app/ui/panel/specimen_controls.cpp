#include "app/ui/panel/sections.h"

namespace orvane::panel {

std::vector<Row> specimenControls(AppModel&) { return {}; }

}  // namespace orvane::panel
