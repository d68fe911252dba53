#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace orvane {

// What the stage shows its windows as: real panels of the window server, or windows drawn as
// layers on one overlay panel per screen.
enum class WindowKind { real, layers };

inline constexpr std::array<WindowKind, 2> kAllWindowKinds = {WindowKind::real, WindowKind::layers};

std::string_view toString(WindowKind kind);
// Exactly "real" or "layers"; anything else is no kind.
std::optional<WindowKind> parseWindowKind(std::string_view s);

}  // namespace orvane
