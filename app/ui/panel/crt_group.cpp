#include "app/ui/panel/effect_groups.h"

namespace orvane::panel {

std::vector<Row> crtRows(AppModel&, PanelServices&) { return {}; }

}  // namespace orvane::panel
