#include "app/ui/panel/sections.h"

namespace orvane::panel {

std::unique_ptr<PanelSection> makeSoundSection(AppModel& model, PanelServices& services) {
    return emptySection(model, services, "sound", "SoundSection");
}

}  // namespace orvane::panel
