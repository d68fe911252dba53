#include "app/ui/panel/effect_groups.h"

namespace orvane::panel {

std::vector<Row> glyphControls(AppModel&, PanelServices&) { return {}; }

}  // namespace orvane::panel
