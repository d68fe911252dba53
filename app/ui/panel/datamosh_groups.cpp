#include "app/ui/panel/effect_groups.h"

namespace orvane::panel {

std::vector<Row> datamosh2Rows(AppModel&, PanelServices&) { return {}; }
std::vector<Row> datamoshRows(AppModel&, PanelServices&) { return {}; }

}  // namespace orvane::panel
