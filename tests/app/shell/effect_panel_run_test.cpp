#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>

#include "app/model/look_store.h"
#include "app/ui/control_bar_actions.h"
#include "app/ui/panel/control_panel.h"
#include "app/ui/panel/panel_window.h"
#include "app/ui/panel/section_form.h"
#include "lab_shell_fixture.h"

namespace orvane {
namespace effect_panel_run_test {

class EffectPanelRun : public testing::LabShellFixture {};

// The effect menu of the fine-tuning window: the choice is the look's, saved within a second,
// and it is the kind the effect engine renders for the windows.
TEST_F(EffectPanelRun, ChoosingAnEffectInTheMenuStoresItForTheEffectEngine) {
    model().setMode(AppMode::motion);
    controller->barActions().openFineTuning();
    panel::PanelWindow* window = controller->panelWindow();
    ASSERT_NE(window, nullptr);
    QCoreApplication::sendPostedEvents();
    panel::ControlPanel* panel = &window->panel();
    panel->evaluate();
    auto* menu = qobject_cast<QComboBox*>(panel->form().control("effect.effect"));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->count(), 15);
    EXPECT_EQ(menu->itemText(0), "Без эффекта");
    EXPECT_EQ(menu->itemText(1), "Night Vision");
    EXPECT_EQ(menu->currentIndex(), 0);

    menu->setCurrentIndex(1);
    emit menu->activated(1);
    EXPECT_EQ(model().motion().effects.effect, "nightVision");
    EXPECT_EQ(model().motion().effects.active(false), std::vector<EffectKind>{EffectKind::nightVision});

    clock.advance(1);
    queue.drain();
    const MotionSettings saved = LookStore::load(*defaults);
    EXPECT_EQ(saved.effects.effect, "nightVision");
}

}  // namespace effect_panel_run_test
}  // namespace orvane
