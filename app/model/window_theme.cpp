#include "app/model/window_theme.h"

#include <QGuiApplication>
#include <QPalette>
#include <cstdlib>
#include <string>

#include "platform/defaults/user_defaults.h"

namespace orvane {

namespace {

constexpr std::string_view kThemeKey = "windowTheme";

WindowTheme themeOfWord(std::string_view word) {
    if (word == "light") return WindowTheme::light;
    if (word == "dark") return WindowTheme::dark;
    return WindowTheme::system;
}

}  // namespace

std::string_view toString(WindowTheme theme) {
    switch (theme) {
        case WindowTheme::system:
            return "system";
        case WindowTheme::light:
            return "light";
        case WindowTheme::dark:
            return "dark";
    }
    return "system";
}

std::optional<WindowTheme> parseWindowTheme(std::string_view s) {
    for (WindowTheme t : kAllWindowThemes)
        if (toString(t) == s) return t;
    return std::nullopt;
}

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
    if (variable != nullptr) return themeOfWord(variable);
    if (auto stored = defaults.getString(kThemeKey)) return themeOfWord(*stored);
    return WindowTheme::system;
}

WindowTheme currentWindowTheme() {
    return currentWindowTheme(std::getenv("ORVANE_WINDOW_THEME"), *UserDefaults::standard());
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
    if (qGuiApp == nullptr) return false;
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    return window.lightness() < 128;
}

bool windowThemeIsDark() { return windowThemeIsDark(currentWindowTheme()); }

}  // namespace orvane
