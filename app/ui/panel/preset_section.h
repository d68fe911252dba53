#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/model/motion_settings.h"

namespace orvane::panel {

// One stored key of the look and how the user calls it.
struct SettingTitle {
    std::string_view key;
    std::string title;
};

// Every key of the look with its display title. The order counts: a change label sorts by
// the first entry whose title begins it.
const std::vector<SettingTitle>& settingTitles();

// The display labels of what differs between `current` and `preset`, each once, grouped by
// the title table and then in text order. Lists compare as sets; an effect's own settings
// name the effect.
std::vector<std::string> changedSettings(const MotionSettings& current, const MotionSettings& preset);

}  // namespace orvane::panel
