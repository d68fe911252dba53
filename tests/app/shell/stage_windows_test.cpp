// The stage windows following the window theme and the window kind chosen in the settings.

#include <gtest/gtest.h>

#include <memory>

#include "app/model/desk_style.h"
#include "app/model/optimization_settings.h"
#include "app/model/window_theme.h"
#include "app/stage/emulated_desk.h"
#include "app/stage/emulated_window.h"
#include "app/ui/settings/settings_actions.h"
#include "app/ui/settings/settings_state.h"
#include "app/ui/settings/settings_window.h"
#include "tests/app/shell/lab_shell_fixture.h"

namespace orvane {
namespace {

class StageWindows : public testing::LabShellFixture {
protected:
    void SetUp() override {
        LabShellFixture::SetUp();
        DeskStyle::persists = false;
        controller->makeStage(stage);
    }
    void TearDown() override {
        LabShellFixture::TearDown();
        DeskStyle::persists = true;
    }

    WindowStage& windows() { return controller->director()->stage(); }

    // How light a layer window's title bar is drawn, from 0 to 1.
    static double titleBarLightness(EmulatedWindow& window) {
        return window.body()->backgroundColor().lightnessF();
    }
};

TEST_F(StageWindows, ChoosingAThemeRedressesTheLayerWindowsAtOnce) {
    model().setWindowTheme(WindowTheme::dark);
    const std::shared_ptr<EmulatedDesk> desk = EmulatedDesk::shared();
    const std::shared_ptr<EmulatedWindow> shown = desk->makeEmulatedWindow();
    const Rect frame(100, 100, 320, 240);
    shown->setFrame(frame, false);
    shown->showOnTop();
    const std::shared_ptr<EmulatedOverlay> before = shown->overlay();
    ASSERT_TRUE(before);
    ASSERT_TRUE(before->panel().panelVisible());
    const double dark = titleBarLightness(*shown);

    model().setWindowTheme(WindowTheme::light);
    // The old look is gone from the screen; the window takes the new one with its next frame.
    EXPECT_FALSE(before->panel().panelVisible());
    shown->setFrame(frame, false);
    EXPECT_NE(shown->overlay(), before);
    const double light = titleBarLightness(*shown);
    EXPECT_GT(light, dark + 0.3);

    // The stage's own windows are made anew, in the light look.
    ASSERT_FALSE(windows().pool().empty());
    for (const StageWindowRef& pooled : windows().pool()) {
        auto* layer = dynamic_cast<EmulatedWindow*>(pooled.get());
        ASSERT_NE(layer, nullptr);
        layer->setFrame(frame, false);
        EXPECT_NEAR(titleBarLightness(*layer), light, 0.01);
    }

    // Back to dark: the same again the other way.
    model().setWindowTheme(WindowTheme::dark);
    shown->setFrame(frame, false);
    EXPECT_NEAR(titleBarLightness(*shown), dark, 0.01);
}

// An era's skin is drawn on layer windows: "Настоящие" chosen meanwhile waits for a style
// without one, and the settings keep showing the kind the stage really has.
TEST_F(StageWindows, RealWindowsWaitWhileAnEraSkinIsOn) {
    model().setStyle(DeskStyle::ID::office98);
    ASSERT_EQ(windows().kind(), WindowKind::layers);
    const settings::SettingsActions actions = controller->settingsActions();
    actions.setWindowKind(WindowKind::real);
    EXPECT_EQ(windows().kind(), WindowKind::layers);
    EXPECT_EQ(actions.windowKind(), WindowKind::layers);
    EXPECT_EQ(controller->settingsWindow().state().windowKind(), WindowKind::layers);

    // The layers key only alternates the timing meanwhile.
    windows().setTiming(LayerTiming::likeReal);
    for (const LayerTiming timing : {LayerTiming::exact, LayerTiming::likeReal, LayerTiming::exact}) {
        controller->toggleLayers();
        EXPECT_EQ(windows().kind(), WindowKind::layers);
        EXPECT_EQ(windows().timing(), timing);
    }

    model().setStyle(DeskStyle::ID::today);
    EXPECT_EQ(windows().kind(), WindowKind::real);
    EXPECT_EQ(controller->settingsWindow().state().windowKind(), WindowKind::real);

    // Without a skin the choice acts at once.
    actions.setWindowKind(WindowKind::layers);
    EXPECT_EQ(windows().kind(), WindowKind::layers);
    actions.setWindowKind(WindowKind::real);
    EXPECT_EQ(windows().kind(), WindowKind::real);
}

// The optimisation's light windows are no choice of the user's: when they stop being forced,
// by the master switch or by their own item, the stage goes back to the real windows chosen.
TEST_F(StageWindows, TheOptimisationGivesBackTheChosenWindowKind) {
    OptimizationSettings& optimization = OptimizationSettings::shared();
    optimization.setPersists(false);
    optimization.setEnabled(false);
    optimization.setItems({OptimizationSettings::all.begin(), OptimizationSettings::all.end()});
    controller->wireOptimization();
    const settings::SettingsActions actions = controller->settingsActions();
    actions.setWindowKind(WindowKind::real);
    ASSERT_EQ(windows().kind(), WindowKind::real);

    enum class Off { masterSwitch, item };
    for (const Off off : {Off::masterSwitch, Off::item, Off::masterSwitch}) {
        SCOPED_TRACE(static_cast<int>(off));
        optimization.setEnabled(true);
        optimization.set(OptimizationSettings::Item::lightWindows, true);
        EXPECT_EQ(windows().kind(), WindowKind::layers);
        EXPECT_EQ(controller->settingsWindow().state().windowKind(), WindowKind::layers);
        if (off == Off::masterSwitch)
            optimization.setEnabled(false);
        else
            optimization.set(OptimizationSettings::Item::lightWindows, false);
        EXPECT_EQ(windows().kind(), WindowKind::real);
        EXPECT_EQ(controller->settingsWindow().state().windowKind(), WindowKind::real);
        EXPECT_EQ(model().settings().windowKind, WindowKind::real);
    }
    optimization.onChange = nullptr;
    optimization.setPersists(true);
}

}  // namespace
}  // namespace orvane
