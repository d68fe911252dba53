#include "app/ui/panel/sections.h"

namespace orvane::panel {

std::unique_ptr<PanelSection> makePartsSection(AppModel& model, PanelServices& services) {
    return emptySection(model, services, "parts", "PartsSection");
}

}  // namespace orvane::panel
