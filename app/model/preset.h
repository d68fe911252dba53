#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "app/model/motion_settings.h"

namespace orvane {

// A named look: one of the built-in ones, or a user preset read from its file.
struct Preset {
    // Shown to the user; the preset's identity.
    std::string name;
    MotionSettings settings;
    bool builtIn = false;
    // The file a user preset was read from; none for built-in presets.
    std::optional<std::filesystem::path> file;

    bool operator==(const Preset&) const = default;
};

}  // namespace orvane
