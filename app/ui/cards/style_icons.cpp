// Kept apart from the card: the desktop's headers bring the layer tree's names, which clash
// with the interface's motion helpers.
#include "app/ui/cards/style_icons.h"

#include "app/desktop/desktop_icons.h"

namespace orvane {

std::optional<std::filesystem::path> styleIconsFolder() { return DesktopIcons::folder(); }

int styleIconsCount(const std::filesystem::path& folder) {
    return static_cast<int>(DesktopIcons::load(folder, 32).size());
}

}  // namespace orvane
