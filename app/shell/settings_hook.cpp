/*
 * Makes the settings window at first need and passes each page request on.
 */
#include "app/shell/settings_hook.h"

#include "platform/log/log.h"

namespace orvane {

void SettingsHook::open(std::optional<std::string> page) {
    // A maker that gave null is asked again next time.
    if (!window_ && make_) window_ = make_();
    if (!window_) {
        if (Log::enabled()) Log::print("settings window is not available in this build");
        return;
    }
    window_->show(std::move(page));
}

}  // namespace orvane
