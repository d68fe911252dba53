#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/screens/screens.h"

namespace orvane {

// The desktop's own wallpaper of a screen and how it is laid out on it. It is found, in this
// order, in the file named by ORVANE_WALLPAPER, in GNOME's background setting (when gsettings
// knows its schema and the picture can be read), and in the X root window's background pixmap;
// else there is none.
struct Wallpaper {
    // How a picture fills the screen.
    enum class Gravity { resize, resizeAspect, resizeAspectFill, center };

    struct Layout {
        Gravity gravity = Gravity::resizeAspectFill;
        QColor fill = Qt::black;
        bool operator==(const Layout&) const = default;
    };

    struct Picture {
        QImage image;
        Layout layout;
    };

    // Where the picture is looked for. `system()` gives the process's own; tests give theirs.
    struct Sources {
        std::optional<std::string> override;
        // The value of a key of org.gnome.desktop.background as gsettings prints it; none when
        // the setting cannot be read (no gsettings, or no such schema).
        std::function<std::optional<std::string>(std::string_view key)> gnomeSetting;
        // The root window's background under a screen.
        std::function<std::optional<QImage>(const ScreenInfo& screen)> rootPixmap;

        static Sources system();
        // The system's sources with the layout of `screen` read now, on the main thread, so
        // the picture can then be read on any thread (the settings tool may take seconds).
        static Sources forScreen(const ScreenInfo& screen);
    };

    // The picture and its layout; none when no source has a readable picture. A movie gives its
    // first frame, waiting at most 2 seconds for it, so this may block that long.
    static std::optional<Picture> read(const ScreenInfo& screen, const Sources& sources = Sources::system());

    static std::optional<QImage> image(const ScreenInfo& screen, const Sources& sources = Sources::system());
    // The layout of the picture `read` finds; aspect fill on black when there is none.
    static Layout layout(const ScreenInfo& screen, const Sources& sources = Sources::system());

    // A picture file, or a movie's first frame; none when it cannot be read or the frame does
    // not come within `movieWait`.
    static std::optional<QImage> readFile(const std::string& path,
                                          std::chrono::milliseconds movieWait = std::chrono::seconds(2));

    // GNOME's "picture-options" word as a layout gravity; none for "none" or an unknown word.
    static std::optional<Gravity> gnomeGravity(std::string_view option);
    // A value as gsettings prints a string: the text inside the quotes, escapes undone.
    static std::optional<std::string> gsettingsString(std::string_view printed);
};

}  // namespace orvane
