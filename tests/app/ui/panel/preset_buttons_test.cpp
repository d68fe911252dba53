/*
 * Checks the custom row that draws the preset actions as real Qt buttons. One view is kept while
 * the section is built again, and each new row's updateView() has to be run on it before the
 * buttons show the new state. Clicks reach the panel services, which answer from the fixture's
 * fields.
 */
#include "app/ui/panel/preset_buttons.h"

#include <QAbstractButton>
#include <memory>

#include "app/ui/panel/sections.h"
#include "tests/app/ui/panel/panel_testing.h"

namespace orvane {
namespace {

using PresetButtonsTest = testing::PanelTest;

TEST_F(PresetButtonsTest, TheDrawnRowFollowsEachEvaluation) {
    auto section = panel::makePresetSection(*model, services);
    auto r = row(section->build(), "presets.buttons");
    ASSERT_EQ(r.kind, panel::RowKind::custom);
    // Made without a parent, so the test owns and deletes it.
    std::unique_ptr<QWidget> view(r.makeView());
    r.updateView(view.get());
    auto* buttons = dynamic_cast<panel::PresetButtons*>(view.get());
    ASSERT_NE(buttons, nullptr);
    EXPECT_EQ(buttons->button(1)->text(), "Сохранить как…");
    EXPECT_EQ(buttons->button(3)->accessibleName(), "Папка");
    EXPECT_FALSE(buttons->button(0)->isEnabled());

    answer = "Тест";
    buttons->button(1)->click();
    ASSERT_EQ(asked.size(), 1u);
    r = row(section->build(), "presets.buttons");
    r.updateView(view.get());
    EXPECT_TRUE(buttons->button(2)->isEnabled());  // a stored preset is selected now
    confirmAnswer = false;
    buttons->button(2)->click();
    EXPECT_EQ(confirmed, std::vector<std::string>{"Удалить пресет «Тест»?"});
}

}  // namespace
}  // namespace orvane
