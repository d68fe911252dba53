#pragma once

#include <optional>
#include <string>

namespace orvane {

// What the environment asks of the model, read once at launch.
struct ModelConfig {
    // ORVANE_SCREEN: the stage screen's choice, before the command line's.
    std::optional<std::string> screen;
    // ORVANE_WINDOW_THEME: the window theme's word, over the stored one.
    std::optional<std::string> windowTheme;
    // ORVANE_GLASS_LOOK: the look of the bar's and cards' glass, where the platform glass is on.
    std::optional<std::string> glassLook;

    // The value installed at launch; the defaults before that.
    static const ModelConfig& current();
    // Installed by process entry before anything reads it (and by tests).
    static void install(ModelConfig config);
};

}  // namespace orvane
