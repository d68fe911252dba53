#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "core/base/choice.h"

namespace orvane {

class UserDefaults;

// The look of the stage windows: like the system, or always light or dark.
enum class WindowTheme { system, light, dark };

template <>
struct Choice<WindowTheme> {
    static constexpr std::array<ChoiceCase<WindowTheme>, 3> cases{
        {{WindowTheme::system, "system"}, {WindowTheme::light, "light"}, {WindowTheme::dark, "dark"}}};
    static constexpr WindowTheme fallback = WindowTheme::system;
};

// The display title (the localisation is keyed by the text itself).
std::string_view title(WindowTheme theme);

// The chosen theme: ORVANE_WINDOW_THEME when set ("light", "dark", anything else `system`),
// and then the stored "windowTheme" is not read; else the stored "windowTheme" the same way;
// `system` when neither is there.
WindowTheme currentWindowTheme();
// The rule of `currentWindowTheme` for a variable's value (null when absent) and a store.
WindowTheme currentWindowTheme(const char* variable, const UserDefaults& defaults);
// Stores the choice under "windowTheme"; the environment is not touched.
void setCurrentWindowTheme(WindowTheme theme);
void setCurrentWindowTheme(WindowTheme theme, UserDefaults& defaults);

// Whether stage windows are dark: `light` no, `dark` yes, `system` as the application's
// palette reads (a dark window background).
bool windowThemeIsDark();
bool windowThemeIsDark(WindowTheme theme);

}  // namespace orvane
