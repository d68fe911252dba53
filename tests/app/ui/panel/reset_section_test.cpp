/*
 * Checks the reset button, which is enabled while the look differs from the default one. A press
 * puts the default look into the model at once and into the stored defaults with a later save, and
 * leaves the preset selection alone.
 */
#include <QCoreApplication>

#include "app/model/look_store.h"
#include "app/ui/panel/sections.h"
#include "tests/app/ui/panel/panel_testing.h"
#include "tests/support/eventually.h"

namespace orvane {
namespace {

class ResetSectionTest : public testing::PanelTest {
protected:
    // The sections are kept in `rows` because the returned reference points into them; the next
    // call replaces them, so don't hold on to an earlier result.
    const panel::Row& button() {
        rows = section->build();
        return row(rows, "reset.all");
    }

    std::unique_ptr<panel::PanelSection> section = panel::makeResetSection(*model, services);
    std::vector<panel::FormSection> rows;
};

TEST_F(ResetSectionTest, AnyChangeEnablesItAndThePressStoresTheDefaultLook) {
    EXPECT_EQ(button().options, std::vector<std::string>{"Сбросить все настройки"});
    EXPECT_FALSE(button().enabled);

    const std::function<void(MotionSettings&)> changes[] = {
        [](MotionSettings& m) { m.maxWindows = 50; },
        [](MotionSettings& m) { m.effects.specimen.boil = 3; },
        [](MotionSettings& m) { m.sound.triggers.insert("beat"); },
    };
    for (const auto& change : changes) {
        panel::editLook(*model, change);
        EXPECT_TRUE(button().enabled);
    }

    // The preset selection is not the look: it stays.
    ASSERT_TRUE(model->presets().choose("Хаос", *model));
    panel::editLook(*model, [](MotionSettings& m) { m.fade = 0.9; });
    button().choose(0);
    EXPECT_EQ(model->motion(), MotionSettings());
    EXPECT_FALSE(button().enabled);
    EXPECT_EQ(model->presets().selectedName(), "Хаос");
    // The save finishes later, so events are processed until none is pending; loading sooner could
    // read an older look.
    ASSERT_TRUE(testing::eventually([&] {
        QCoreApplication::processEvents();
        return !model->isSavePending();
    }));
    EXPECT_EQ(LookStore::load(*defaults), MotionSettings());

    // Brought back by hand: disabled just the same.
    panel::editLook(*model, [](MotionSettings& m) { m.titleBar = false; });
    EXPECT_TRUE(button().enabled);
    panel::editLook(*model, [](MotionSettings& m) { m.titleBar = true; });
    EXPECT_FALSE(button().enabled);
}

}  // namespace
}  // namespace orvane
