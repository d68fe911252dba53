#include "app/ui/panel/effect_groups.h"

namespace orvane::panel {

std::vector<Row> blobRows(AppModel&, PanelServices&) { return {}; }
std::vector<Row> blobSceneRows(AppModel&, PanelServices&, std::vector<Row> patchBay) { return patchBay; }

}  // namespace orvane::panel
