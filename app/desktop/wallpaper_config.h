#pragma once

#include <optional>
#include <string>

namespace orvane {

// What the environment asks of the desktop's wallpaper and icons, read once at launch.
struct WallpaperConfig {
    // ORVANE_WALLPAPER: a picture file shown in place of the desktop's own wallpaper.
    std::optional<std::string> override;
    // ORVANE_ICONS_BENCH=1: the era scene builds its icon grid once more first, for timing.
    bool iconsBench = false;
    // The locale of messages, as LC_ALL, else LC_MESSAGES, else LANG gives it (the first set
    // and not empty); it picks the language of an application entry's name.
    std::string messagesLocale;

    // The value installed at launch; the defaults before that.
    static const WallpaperConfig& current();
    // Installed by process entry before anything reads it (and by tests).
    static void install(WallpaperConfig config);
};

}  // namespace orvane
