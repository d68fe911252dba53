#include "app/ui/panel/sections.h"

namespace orvane::panel {

std::unique_ptr<PanelSection> makePatchBay(AppModel& model, PanelServices& services) {
    return emptySection(model, services, "patchBay", "PatchBay");
}

}  // namespace orvane::panel
