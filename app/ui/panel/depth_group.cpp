#include "app/ui/panel/effect_groups.h"

namespace orvane::panel {

std::vector<Row> depthRows(AppModel&, PanelServices& services) {
    return modelRow(services, ModelLibrary::Model::depth);
}

}  // namespace orvane::panel
