/*
 * Turns a map of environment variables into typed settings and hands them to the areas that use
 * them. `read` works from the map it is given, through small lookup helpers that keep an absent
 * variable apart from an empty one. Some values are judged here, others go as raw text or a
 * pointer to the area's own parser. Nothing takes effect until `install` passes the parts on.
 */
#include "app/shell/configuration.h"

#include <string_view>

#include "app/shell/relaunch.h"
#include "app/sources/frame_reducer.h"
#include "app/sources/vision_services.h"
#include "app/stage/glass_blur.h"
#include "app/stage/layer_look.h"
#include "app/stage/layer_timing.h"
#include "app/stage/window_stage.h"
#include "platform/log/log.h"

namespace orvane {

namespace {

// A variable's value in the form the areas' parsers take: null when absent.
const char* valueOf(const EnvironmentVariables& environment, std::string_view name) {
    // The pointer leads into the map's own string, so it holds only while that entry lives
    // unchanged. `viewOf` shares this limit; `textOf` copies, which is why values kept in the
    // configuration go through it.
    const auto found = environment.find(name);
    return found == environment.end() ? nullptr : found->second.c_str();
}

std::optional<std::string> textOf(const EnvironmentVariables& environment, std::string_view name) {
    const char* value = valueOf(environment, name);
    if (!value) return std::nullopt;
    return std::string(value);
}

std::optional<std::string_view> viewOf(const EnvironmentVariables& environment, std::string_view name) {
    const char* value = valueOf(environment, name);
    if (!value) return std::nullopt;
    return std::string_view(value);
}

bool is(const EnvironmentVariables& environment, std::string_view name, std::string_view value) {
    // The null test must come first, since a `string_view` cannot be compared with a null pointer.
    // An absent variable therefore matches no value, not even an empty one.
    const char* v = valueOf(environment, name);
    return v && value == v;
}

StageConfig stageConfig(const EnvironmentVariables& env) {
    StageConfig c;
    c.fadeSteps = WindowStage::fadeStepsOverride(valueOf(env, "ORVANE_FADE_STEPS"));
    c.lagScale = layerLagScale(valueOf(env, "ORVANE_LAG_SCALE"));
    // A switch that is on by default: only the exact text `0` turns it off. Absent, empty or
    // `false` all leave it on.
    c.groupOpacity = !is(env, "ORVANE_LAYERS_GROUP", "0");
    c.lookFromCacheOnly = is(env, "ORVANE_LAYERS_LOOK", "cache");
    c.titleLines = LookSwitches::switchOn(valueOf(env, "ORVANE_LAYERS_LINES"));
    c.titleTint = LookSwitches::switchOn(valueOf(env, "ORVANE_LAYERS_TINT"));
    c.cornerRadius = LookSwitches::number(valueOf(env, "ORVANE_LAYERS_RADIUS"));
    c.titleShift = LookSwitches::number(valueOf(env, "ORVANE_LAYERS_TITLE_DX"));
    c.titleLift = LookSwitches::number(valueOf(env, "ORVANE_LAYERS_TITLE_DY"));
    c.lightDiameter = LookSwitches::number(valueOf(env, "ORVANE_LAYERS_LIGHT_D"));
    c.titleFontWeight = textOf(env, "ORVANE_LAYERS_TITLE_WEIGHT");
    c.glassBlur = !is(env, "ORVANE_GLASS_BLUR", "0");
    c.glassBlurRate = GlassBlur::rateFrom(valueOf(env, "ORVANE_GLASS_BLUR_RATE"));
    // Any other text, or none, keeps the default style of `StageConfig`.
    if (is(env, "ORVANE_STRETCH", "zoom")) c.stretchStyle = WindowGeometry::StretchStyle::zoom;
    if (is(env, "ORVANE_STRETCH", "wide")) c.stretchStyle = WindowGeometry::StretchStyle::wide;
    c.stretchEffects = !is(env, "ORVANE_STRETCH_FX", "off");
    // Presence alone decides, so even an empty value or `0` turns this on.
    c.allScreen = valueOf(env, "ORVANE_ALL_SCREEN") != nullptr;
    return c;
}

SourcesConfig sourcesConfig(const EnvironmentVariables& env) {
    SourcesConfig c;
    c.reduceOnGpu = FrameReducer::enabledBy(viewOf(env, "ORVANE_CPU_REDUCE"));
    c.cameraFps = textOf(env, "ORVANE_CAMERA_FPS");
    c.sceneRate = positiveRate(viewOf(env, "ORVANE_SCENE_RATE"));
    c.maskRate = positiveRate(viewOf(env, "ORVANE_MASK_RATE"));
    c.smoothParts = !is(env, "ORVANE_SMOOTH", "off");
    c.home = textOf(env, "HOME");
    c.modelsUrl = textOf(env, "ORVANE_MODELS_URL");
    return c;
}

}  // namespace

Configuration Configuration::read(const EnvironmentVariables& environment) {
    Configuration c;
    c.logVariable = valueOf(environment, "ORVANE_LOG") != nullptr;
    c.paths = Paths::resolve(Paths::Environment::system(
        [&environment](const char* name) { return textOf(environment, name); }));
    c.model.screen = textOf(environment, "ORVANE_SCREEN");
    c.model.windowTheme = textOf(environment, "ORVANE_WINDOW_THEME");
    c.model.glassLook = textOf(environment, "ORVANE_GLASS_LOOK");
    c.sources = sourcesConfig(environment);
    c.stage = stageConfig(environment);
    c.effects.depthRate = positiveRate(viewOf(environment, "ORVANE_DEPTH_RATE"));
    c.lab.snapshotSmall = valueOf(environment, "ORVANE_SNAPSHOT_SMALL") != nullptr;
    c.lab.probeLoad = textOf(environment, "ORVANE_PROBE_LOAD");
    c.lab.probeFades = textOf(environment, "ORVANE_PROBE_FADES");
    c.wallpaper.override = textOf(environment, "ORVANE_WALLPAPER");
    c.stickers.stickersUrl = textOf(environment, "ORVANE_STICKERS_URL");
    c.stickers.telegramToken = textOf(environment, "ORVANE_TELEGRAM_TOKEN");
    // An absent variable gives an empty optional, which is unequal to `1`, so the result is false.
    c.wallpaper.iconsBench = textOf(environment, "ORVANE_ICONS_BENCH") == "1";
    // The first variable with text wins, in this order. An empty one counts as unset: with
    // `LC_ALL` empty, `LC_MESSAGES` absent and `LANG` set to `de_DE.UTF-8`, the locale is
    // `de_DE.UTF-8`. If none has text, the field keeps its default.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const auto value = textOf(environment, name);
        if (!value || value->empty()) continue;
        c.wallpaper.messagesLocale = *value;
        break;
    }
    c.recording.mapLag = RecordingConfig::mapLagFrom(valueOf(environment, "ORVANE_MAP_LAG"));
    c.relaunchAfter = textOf(environment, Relaunch::waitVariable);
    c.runtimeFolder = textOf(environment, "XDG_RUNTIME_DIR");
    return c;
}

// `options`, `runtimeFolder` and `relaunchAfter` are not handed over here; whoever needs them
// reads them from this object.
void Configuration::install() const {
    Log::setLogVariable(logVariable);
    Paths::install(paths);
    ModelConfig::install(model);
    SourcesConfig::install(sources);
    StageConfig::install(stage);
    EffectsConfig::install(effects);
    LabConfig::install(lab);
    WallpaperConfig::install(wallpaper);
    StickerConfig::install(stickers);
    RecordingConfig::install(recording);
}

}  // namespace orvane
