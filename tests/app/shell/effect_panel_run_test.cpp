/*
 * Drives the fine-tuning window's controls inside the test process and checks what reaches the
 * model and the stored defaults. Both tests open the window through the bar's actions, deliver
 * Qt's posted events and evaluate the panel before reading its controls or rows. Saving runs on
 * the fixture's clock and queue, so a test advances the clock and then drains the queue before it
 * looks at the defaults.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <functional>

#include "app/model/look_store.h"
#include "app/ui/control_bar_actions.h"
#include "app/ui/panel/control_panel.h"
#include "app/ui/panel/panel_window.h"
#include "app/ui/panel/section_form.h"
#include "core/base/json.h"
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

    // setCurrentIndex does not emit activated, which QComboBox keeps for a user's choice, so the
    // test emits it itself.
    menu->setCurrentIndex(1);
    emit menu->activated(1);
    EXPECT_EQ(model().motion().effects.effect, "nightVision");
    EXPECT_EQ(model().motion().effects.active(false), std::vector<EffectKind>{EffectKind::nightVision});

    clock.advance(1);
    queue.drain();
    const MotionSettings saved = LookStore::load(*defaults);
    EXPECT_EQ(saved.effects.effect, "nightVision");
}

// Opening every effect group of the fine-tuning window, over a stored look whose numbers are off
// every slider's steps, leaves the stored settings as they were.
TEST_F(EffectPanelRun, OpeningEveryEffectGroupWritesNothing) {
    model().setMode(AppMode::motion);
    Json look = model().motion().encode();
    // Walks objects and arrays recursively and moves only floating-point numbers: 0.5 becomes
    // 0.5123457, while integers, booleans and strings stay as they are.
    std::function<void(Json&)> shift = [&](Json& j) {
        if (j.is_number_float())
            j = j.get<double>() + 0.0123457;
        else if (j.is_object() || j.is_array())
            for (auto& item : j) shift(item);
    };
    shift(look);
    auto shifted = MotionSettings::decode(look);
    ASSERT_TRUE(shifted.ok());
    model().setMotion(*shifted);
    // The shifted look's own save has to land before the snapshot, or it would later count as a
    // write made by opening the groups.
    clock.advance(1);
    queue.drain();
    const auto stored = defaults->allValues();

    controller->barActions().openFineTuning();
    panel::ControlPanel& panel = controller->panelWindow()->panel();
    QCoreApplication::sendPostedEvents();
    panel.evaluate();
    // A copy of the rows, so the loop does not walk the panel's own list while setOn acts on it.
    const std::vector<panel::Row> rows = panel::findSection(panel.sections(), "effectSettings")->rows;
    for (const panel::Row& r : rows)
        if (r.kind == panel::RowKind::disclosure && !r.on) r.setOn(true);
    QCoreApplication::sendPostedEvents();
    panel.evaluate();
    // The sections are fetched afresh because the copied rows keep their old state; only
    // unindented disclosures count as groups.
    int open = 0;
    for (const panel::Row& r : panel::findSection(panel.sections(), "effectSettings")->rows)
        if (r.kind == panel::RowKind::disclosure && r.indent == 0 && r.on) ++open;
    EXPECT_EQ(open, 15);
    QCoreApplication::processEvents();
    // Gives a delayed save time to run, so an unwanted write would show in the comparison.
    clock.advance(2);
    queue.drain();
    EXPECT_EQ(defaults->allValues(), stored);
    EXPECT_EQ(model().motion(), *shifted);
}

}  // namespace effect_panel_run_test
}  // namespace orvane
