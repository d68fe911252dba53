/*
 * Feeds small hand-made sets of environment variables to Configuration::read and checks the typed
 * settings that come back, grouped by the area of the program that uses them. Because the
 * variables are passed in as an argument, a case need not change the environment of the test
 * process. The first tests look only at the returned value: defaults, parsing, rejected input and
 * precedence between variables. The last one calls install, which changes state that the areas
 * read through static or free functions, so it ends by installing an empty configuration.
 */
#include "app/shell/configuration.h"

#include <gtest/gtest.h>

#include "app/shell/relaunch.h"
#include "app/sources/frame_reducer.h"
#include "app/stage/glass_blur.h"
#include "app/stage/layer_look.h"
#include "app/stage/layer_timing.h"
#include "app/stage/window_stage.h"
#include "platform/log/log.h"

namespace orvane {
namespace {

using Style = WindowGeometry::StretchStyle;

TEST(ConfigurationTest, NoVariablesGiveTheDefaults) {
    const Configuration c = Configuration::read({{"HOME", "/home/ada"}});
    EXPECT_FALSE(c.logVariable);
    EXPECT_EQ(c.paths.home, "/home/ada");
    // Derived from HOME when XDG_CACHE_HOME is absent; in the next test that variable replaces the
    // whole path, with nothing appended.
    EXPECT_EQ(c.paths.caches, "/home/ada/.cache");
    // An empty optional means "not set", which keeps it apart from any value a variable could have
    // given.
    EXPECT_EQ(c.model.screen, std::nullopt);
    EXPECT_EQ(c.model.windowTheme, std::nullopt);
    EXPECT_EQ(c.model.glassLook, std::nullopt);
    EXPECT_TRUE(c.sources.reduceOnGpu);
    EXPECT_TRUE(c.sources.smoothParts);
    EXPECT_EQ(c.sources.cameraFps, std::nullopt);
    EXPECT_EQ(c.sources.sceneRate, std::nullopt);
    EXPECT_EQ(c.sources.home, "/home/ada");
    EXPECT_EQ(c.sources.modelsUrl, std::nullopt);
    EXPECT_EQ(c.stage.fadeSteps, std::nullopt);
    EXPECT_EQ(c.stage.lagScale, 1.0);
    EXPECT_TRUE(c.stage.groupOpacity && c.stage.titleLines && c.stage.titleTint && c.stage.glassBlur);
    EXPECT_FALSE(c.stage.lookFromCacheOnly);
    EXPECT_EQ(c.stage.glassBlurRate, 10);
    EXPECT_EQ(c.stage.stretchStyle, std::nullopt);
    EXPECT_TRUE(c.stage.stretchEffects);
    EXPECT_EQ(c.effects.depthRate, std::nullopt);
    EXPECT_FALSE(c.lab.snapshotSmall);
    EXPECT_EQ(c.relaunchAfter, std::nullopt);
}

// The rates get different numbers (24, 12.5, 4, 7.5), so a value landing in another rate's field
// fails here.
TEST(ConfigurationTest, EachVariableReachesItsArea) {
    const Configuration c = Configuration::read({
        {"ORVANE_LOG", ""},
        {"HOME", "/home/ada"},
        {"XDG_CACHE_HOME", "/var/cache/ada"},
        {"ORVANE_SCREEN", "2"},
        {"ORVANE_WINDOW_THEME", "dark"},
        {"ORVANE_GLASS_LOOK", "dark"},
        {"ORVANE_CPU_REDUCE", "1"},
        {"ORVANE_CAMERA_FPS", "24"},
        {"ORVANE_SCENE_RATE", "0"},
        {"ORVANE_MASK_RATE", "12.5"},
        {"ORVANE_SMOOTH", "off"},
        {"ORVANE_MODELS_URL", "http://127.0.0.1:8123/models"},
        {"ORVANE_FADE_STEPS", "1"},
        {"ORVANE_LAG_SCALE", "0.5"},
        {"ORVANE_LAYERS_GROUP", "0"},
        {"ORVANE_LAYERS_LOOK", "cache"},
        {"ORVANE_LAYERS_LINES", "0"},
        {"ORVANE_LAYERS_TINT", "00"},
        {"ORVANE_LAYERS_RADIUS", "9"},
        {"ORVANE_LAYERS_TITLE_DX", "wide"},
        {"ORVANE_LAYERS_TITLE_WEIGHT", "bold"},
        {"ORVANE_GLASS_BLUR", "0"},
        {"ORVANE_GLASS_BLUR_RATE", "4"},
        {"ORVANE_STRETCH", "zoom"},
        {"ORVANE_STRETCH_FX", "off"},
        {"ORVANE_DEPTH_RATE", "7.5"},
        {"ORVANE_SNAPSHOT_SMALL", ""},
        {"ORVANE_WALLPAPER", "/pictures/sea.png"},
        {Relaunch::waitVariable, "4242"},
    });
    EXPECT_TRUE(c.logVariable) << "any value counts, also empty";
    EXPECT_EQ(c.paths.caches, "/var/cache/ada");
    // Kept as text, like the camera rate below, while the mask rate is parsed to a number.
    EXPECT_EQ(c.model.screen, "2");
    EXPECT_EQ(c.model.windowTheme, "dark");
    EXPECT_EQ(c.model.glassLook, "dark");
    // The sense is inverted: the variable asks for the CPU, the field says whether the GPU is
    // used.
    EXPECT_FALSE(c.sources.reduceOnGpu);
    EXPECT_EQ(c.sources.cameraFps, "24");
    EXPECT_EQ(c.sources.sceneRate, std::nullopt) << "a rate must be above 0";
    EXPECT_EQ(c.sources.maskRate, 12.5);
    EXPECT_FALSE(c.sources.smoothParts);
    EXPECT_EQ(c.sources.modelsUrl, "http://127.0.0.1:8123/models");
    // Out of range is handled in two ways: a scene rate of 0 is dropped as if unset, while 1 fade
    // step is raised to 2.
    EXPECT_EQ(c.stage.fadeSteps, 2.0) << "at least two steps";
    EXPECT_EQ(c.stage.lagScale, 0.5);
    EXPECT_FALSE(c.stage.groupOpacity);
    EXPECT_TRUE(c.stage.lookFromCacheOnly);
    EXPECT_FALSE(c.stage.titleLines);
    // The text is compared, not its numeric value: "00" would parse as zero, yet the tint stays
    // on.
    EXPECT_TRUE(c.stage.titleTint) << "only exactly 0 turns it off";
    EXPECT_EQ(c.stage.cornerRadius, 9.0);
    EXPECT_EQ(c.stage.titleShift, std::nullopt) << "not a number";
    EXPECT_EQ(c.stage.titleFontWeight, "bold");
    EXPECT_FALSE(c.stage.glassBlur);
    EXPECT_EQ(c.stage.glassBlurRate, 4);
    EXPECT_EQ(c.stage.stretchStyle, Style::zoom);
    EXPECT_FALSE(c.stage.stretchEffects);
    EXPECT_EQ(c.effects.depthRate, 7.5);
    EXPECT_TRUE(c.lab.snapshotSmall);
    EXPECT_EQ(c.wallpaper.override, "/pictures/sea.png");
    // The variable's name comes from Relaunch's own constant, so a rename there needs no change
    // here.
    EXPECT_EQ(c.relaunchAfter, "4242");
}

// A word that is not recognised falls back to the default: "Wide" gives no style, and "OFF" leaves
// the effects on because only the lower-case "off" in the test above turns them off.
TEST(ConfigurationTest, OnlyTheExactWordsCount) {
    struct Case {
        const char* stretch;
        const char* fx;
        std::optional<Style> style;
        bool effects;
    };
    for (const Case& k : {Case{"wide", "on", Style::wide, true}, Case{"Wide", "OFF", std::nullopt, true},
                          Case{"", "", std::nullopt, true}}) {
        const Configuration c = Configuration::read({{"ORVANE_STRETCH", k.stretch}, {"ORVANE_STRETCH_FX", k.fx}});
        EXPECT_EQ(c.stage.stretchStyle, k.style) << k.stretch;
        EXPECT_EQ(c.stage.stretchEffects, k.effects) << k.fx;
    }
}

// The locale of messages: LC_ALL over LC_MESSAGES over LANG, an empty one not counting.
TEST(ConfigurationTest, TheMessagesLocaleTakesTheFirstVariableSet) {
    // The second case has LC_ALL present but empty, so the search goes on to LC_MESSAGES and gives
    // "fr_FR". The value is kept whole, encoding suffix included, and with none of the three set
    // the locale is an empty string.
    const struct {
        EnvironmentVariables environment;
        std::string locale;
    } cases[] = {
        {{{"LC_ALL", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR"}, {"LANG", "ru_RU.UTF-8"}}, "de_DE.UTF-8"},
        {{{"LC_ALL", ""}, {"LC_MESSAGES", "fr_FR"}, {"LANG", "ru_RU.UTF-8"}}, "fr_FR"},
        {{{"LANG", "ru_RU.UTF-8"}}, "ru_RU.UTF-8"},
        {{}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Configuration::read(c.environment).wallpaper.messagesLocale, c.locale) << c.locale;
}

// Installing hands each area its part: what the areas read afterwards is the configuration.
TEST(ConfigurationTest, InstallHandsTheAreasTheirParts) {
    // Each value differs from the default that read gives, for example 0.25 against 1.0 and 3
    // against 10, so a part that install failed to hand over shows up.
    const Configuration c = Configuration::read({{"ORVANE_CPU_REDUCE", "1"},
                                                 {"ORVANE_LAG_SCALE", "0.25"},
                                                 {"ORVANE_GLASS_BLUR", "0"},
                                                 {"ORVANE_GLASS_BLUR_RATE", "3"},
                                                 {"ORVANE_FADE_STEPS", "6"},
                                                 {"ORVANE_LAYERS_LINES", "0"}});
    c.install();
    EXPECT_FALSE(FrameReducer::enabled());
    EXPECT_EQ(layerLagScale(), 0.25);
    EXPECT_FALSE(GlassBlur::enabled());
    EXPECT_EQ(GlassBlur::rate(), 3);
    EXPECT_EQ(WindowStage::fadeStepsOverride(), 6.0);
    EXPECT_FALSE(LookSwitches::lines());
    // Installing again replaces the earlier values, even where the new one is an empty optional:
    // the fade steps go from 6 back to none. It also keeps the overrides checked below from
    // reaching tests that run later in the same process.
    Configuration::read({}).install();
    EXPECT_TRUE(FrameReducer::enabled());
    EXPECT_EQ(layerLagScale(), 1.0);
    EXPECT_TRUE(GlassBlur::enabled());
    EXPECT_EQ(WindowStage::fadeStepsOverride(), std::nullopt);
}

}  // namespace
}  // namespace orvane
