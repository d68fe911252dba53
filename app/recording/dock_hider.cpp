#include "app/recording/dock_hider.h"

#include "platform/log/log.h"

namespace orvane {

std::optional<std::string> DockHider::unreachable(std::string_view) { return std::nullopt; }

bool DockHider::hide(UserDefaults& defaults, const Runner& run) {
    if (defaults.getBool(kChangedKey) == true) return true;
    const std::optional<std::string> now = run(kGet);
    if (!now) {
        if (Log::enabled()) Log::print("record: the Dock's setting is not reachable (no permission for System Events)");
        return false;
    }
    // The user lets it hide already: leave the key unset, so `restore` leaves it alone.
    if (*now == "true") return true;
    if (!run(kSetOn)) return false;
    defaults.set(kChangedKey, true);
    return true;
}

void DockHider::restore(UserDefaults& defaults, const Runner& run) {
    if (defaults.getBool(kChangedKey) != true) return;
    // A failed switch back keeps the key, and the next call tries again.
    if (!run(kSetOff)) return;
    defaults.remove(kChangedKey);
}

}  // namespace orvane
