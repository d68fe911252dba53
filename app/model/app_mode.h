#pragma once

#include <array>

#include "core/base/choice.h"

namespace orvane {

// What the program does while it runs; chosen on the command line and held by the model.
enum class AppMode { motion, preview, stress, glyphs, collage, sound, lab };

template <>
struct Choice<AppMode> {
    static constexpr std::array<ChoiceCase<AppMode>, 7> cases{{{AppMode::motion, "motion"},
                                                               {AppMode::preview, "preview"},
                                                               {AppMode::stress, "stress"},
                                                               {AppMode::glyphs, "glyphs"},
                                                               {AppMode::collage, "collage"},
                                                               {AppMode::sound, "sound"},
                                                               {AppMode::lab, "lab"}}};
    static constexpr AppMode fallback = AppMode::motion;
};

}  // namespace orvane
