#include "app/ui/panel/sections.h"

namespace orvane::panel {

std::unique_ptr<PanelSection> makeFaceSection(AppModel& model, PanelServices& services) {
    return emptySection(model, services, "face", "FaceSection");
}

}  // namespace orvane::panel
