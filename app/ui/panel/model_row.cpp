#include "app/ui/panel/effect_groups.h"

namespace orvane::panel {

std::vector<Row> modelRow(PanelServices&, ModelLibrary::Model) { return {}; }

}  // namespace orvane::panel
