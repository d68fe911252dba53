#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "app/collage/sticker_config.h"
#include "app/desktop/wallpaper_config.h"
#include "app/effects/effects_config.h"
#include "app/lab/lab_config.h"
#include "app/model/model_config.h"
#include "app/recording/recording_config.h"
#include "app/shell/options.h"
#include "app/sources/sources_config.h"
#include "app/stage/stage_config.h"
#include "platform/paths/paths.h"

namespace orvane {

// The process's environment variables, as read once at launch.
using EnvironmentVariables = std::map<std::string, std::string, std::less<>>;

// Everything the command line and the environment ask of the program, read once at launch;
// each area gets its own part.
struct Configuration {
    // The command line, once parsed.
    Options options;
    // ORVANE_LOG, whatever its value, turns the log on.
    bool logVariable = false;
    // The user's folders after HOME and the XDG variables.
    Paths paths;
    ModelConfig model;
    SourcesConfig sources;
    StageConfig stage;
    EffectsConfig effects;
    LabConfig lab;
    WallpaperConfig wallpaper;
    StickerConfig stickers;
    RecordingConfig recording;
    // $XDG_RUNTIME_DIR: where the display's instance lock lives.
    std::optional<std::string> runtimeFolder;
    // The process a relaunched instance waits for (`Relaunch::waitVariable`).
    std::optional<std::string> relaunchAfter;

    // The environment's parts; `options` stay the defaults.
    static Configuration read(const EnvironmentVariables& environment);

    // Hands the parts every area reads on its own (log, folders, model, sources, stage,
    // effects, developer tools) to their areas; at launch, before anything reads them.
    void install() const;
};

}  // namespace orvane
