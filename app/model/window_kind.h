#pragma once

#include <array>

#include "core/base/choice.h"

namespace orvane {

// What the stage shows its windows as: real panels of the window server, or windows drawn as
// layers on one overlay panel per screen.
enum class WindowKind { real, layers };

template <>
struct Choice<WindowKind> {
    static constexpr std::array<ChoiceCase<WindowKind>, 2> cases{
        {{WindowKind::real, "real"}, {WindowKind::layers, "layers"}}};
    static constexpr WindowKind fallback = WindowKind::real;
};

}  // namespace orvane
