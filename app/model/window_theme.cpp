/*
 * Decides which theme the stage windows use and whether that theme is dark. The overloads that
 * take a variable and a store hold the rules; the short ones feed them the current configuration
 * and the standard defaults.
 */
#include "app/model/window_theme.h"

#include <QGuiApplication>
#include <QPalette>
#include <string>

#include "app/model/model_config.h"
#include "platform/defaults/user_defaults.h"

namespace orvane {

namespace {

constexpr std::string_view kThemeKey = "windowTheme";

}  // namespace

std::string_view title(WindowTheme theme) {
    switch (theme) {
        case WindowTheme::system:
            return "Как в системе";
        case WindowTheme::light:
            return "Светлые";
        case WindowTheme::dark:
            return "Тёмные";
    }
    return "Как в системе";
}

WindowTheme currentWindowTheme(const char* variable, const UserDefaults& defaults) {
    if (variable != nullptr) return choiceOrFallback<WindowTheme>(variable);
    if (auto stored = defaults.getString(kThemeKey)) return choiceOrFallback<WindowTheme>(*stored);
    return WindowTheme::system;
}

WindowTheme currentWindowTheme() {
    const auto& variable = ModelConfig::current().windowTheme;
    // Null stands for an unset variable. One that is set but empty is passed on as an empty word
    // and still wins over the stored choice.
    return currentWindowTheme(variable ? variable->c_str() : nullptr, *UserDefaults::standard());
}

void setCurrentWindowTheme(WindowTheme theme, UserDefaults& defaults) {
    defaults.set(kThemeKey, DefaultsValue(std::string(toString(theme))));
}

void setCurrentWindowTheme(WindowTheme theme) { setCurrentWindowTheme(theme, *UserDefaults::standard()); }

bool windowThemeIsDark(WindowTheme theme) {
    switch (theme) {
        case WindowTheme::light:
            return false;
        case WindowTheme::dark:
            return true;
        case WindowTheme::system:
            break;
    }
    // Without a running GUI application there is no palette to ask, so `system` counts as light.
    if (qGuiApp == nullptr) return false;
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    // Lightness runs from 0 to 255 and is split at the middle: a grey of 30 is dark, white at 255
    // is not.
    return window.lightness() < 128;
}

bool windowThemeIsDark() { return windowThemeIsDark(currentWindowTheme()); }

}  // namespace orvane
