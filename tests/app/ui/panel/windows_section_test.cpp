/*
 * Drives the windows section of the panel against a real model and checks both directions:
 * controls write settings, and settings decide what the rebuilt rows show. The section object
 * lives as long as the fixture, while its rows are built anew for each look at the state. Rows
 * from an earlier build still write to the current model, so one list can serve several edits, but
 * its texts and enabled flags are read from a new build.
 */
#include "app/ui/panel/sections.h"
#include "tests/app/ui/panel/panel_testing.h"

namespace orvane {
namespace {

class WindowsSectionTest : public testing::PanelTest {
protected:
    std::vector<panel::FormSection> build() { return section->build(); }
    const MotionSettings& look() const { return model->motion(); }
    void edit(const std::function<void(MotionSettings&)>& change) { panel::editLook(*model, change); }

    // Dereferences the model while the fixture is being constructed, so the base class must
    // already have created it by then.
    std::unique_ptr<panel::PanelSection> section = panel::makeWindowsSection(*model, services);
};

TEST_F(WindowsSectionTest, ControlsWriteTheirSettingsAndShowTheirValues) {
    auto rows = build();
    EXPECT_EQ(rows.front().header, "Окна");
    // A reference into rows, usable only until rows is assigned again further down.
    const auto& limit = row(rows, "windows.maxWindows");
    EXPECT_EQ(limit.options.front(), "25");
    EXPECT_EQ(limit.options.back(), "1000");
    EXPECT_EQ(limit.options[limit.selected], "100");
    // A cap is set first so that choosing a limit has something to clear. Choice 8 stores 750 and
    // must also leave the cap empty.
    model->setWindowCap(40);
    limit.choose(8);
    EXPECT_EQ(look().maxWindows, 750);
    EXPECT_EQ(model->windowCap(), std::nullopt);

    row(rows, "windows.fade").setValue(0.5);
    row(rows, "windows.minWindowWidth").setValue(100);
    row(rows, "windows.shadows").setOn(false);
    row(rows, "windows.windowTitles").choose(1);
    EXPECT_EQ(look().fade, 0.5);
    EXPECT_EQ(look().minWindowWidth, 100);
    EXPECT_FALSE(look().shadows);
    EXPECT_EQ(look().windowTitles, WindowLifecycle::TitleStyle::kind);

    rows = build();
    EXPECT_EQ(row(rows, "windows.fade").valueText, "0.50 с");
    // The height was not edited, so this is the default of 36, unlike the fade just above, which
    // shows the 0.5 written through its row.
    EXPECT_EQ(row(rows, "windows.minWindowHeight").valueText, "36 pt");
    EXPECT_NE(row(rows, "windows.windowTitles").hint.find("каждое 12-е окно показывает адрес orvane.app."),
              std::string::npos);

    // A stored limit that is no choice stays, and no item is marked.
    edit([](MotionSettings& m) { m.maxWindows = 123; });
    EXPECT_EQ(row(build(), "windows.maxWindows").selected, -1);
    // Read after the build, to show that making the rows does not push the stored 123 to a
    // neighbouring choice.
    EXPECT_EQ(look().maxWindows, 123);

    // Without a title bar the caption style keeps its choice but cannot be changed.
    row(build(), "windows.titleBar").setOn(false);
    // Copied, because the list returned by build() is gone at the end of this statement. Item 1 is
    // the choice made earlier in the test.
    const auto titles = row(build(), "windows.windowTitles");
    EXPECT_FALSE(titles.enabled);
    EXPECT_EQ(titles.selected, 1);
}

TEST_F(WindowsSectionTest, StretchRowsWakeWithTheStretch) {
    // Two conditions are combined here. A stretch of 0 disables and dims the style rows and the
    // effects row. With zoom the effects row is disabled too, but not dimmed. The last case,
    // 0.004, prints as "0%" yet counts as stretched, so the rows must test the stored value and
    // not the rounded text.
    struct State {
        double stretch;
        WindowGeometry::StretchStyle style;
        const char* shown;
        bool styleOn, effectsOn, effectsDimmed;
    } states[] = {
        {0, WindowGeometry::StretchStyle::wide, "0%", false, false, true},
        {0.5, WindowGeometry::StretchStyle::wide, "50%", true, true, false},
        {1, WindowGeometry::StretchStyle::zoom, "100%", true, false, false},
        {0.004, WindowGeometry::StretchStyle::zoom, "0%", true, false, false},
    };
    for (const auto& s : states) {
        edit([&](MotionSettings& m) {
            m.stretch = s.stretch;
            m.stretchStyle = s.style;
        });
        auto rows = build();
        EXPECT_EQ(row(rows, "windows.stretch").valueText, s.shown) << s.stretch;
        for (const char* id : {"windows.stretchStyle", "windows.stretchTargets", "windows.stretchButtons"}) {
            EXPECT_EQ(row(rows, id).enabled, s.styleOn) << id << " " << s.stretch;
            EXPECT_EQ(row(rows, id).dimmed, !s.styleOn) << id << " " << s.stretch;
        }
        EXPECT_EQ(row(rows, "windows.stretchEffects").enabled, s.effectsOn) << s.stretch;
        EXPECT_EQ(row(rows, "windows.stretchEffects").dimmed, s.effectsDimmed) << s.stretch;
        EXPECT_TRUE(row(rows, "windows.smoothParts").enabled);
    }

    // The loop leaves a stretch of 0.004 with zoom. Changing the style alone is therefore enough
    // to enable the effects row.
    row(build(), "windows.stretchStyle").choose(0);
    EXPECT_EQ(look().stretchStyle, WindowGeometry::StretchStyle::wide);
    EXPECT_TRUE(row(build(), "windows.stretchEffects").enabled);
    row(build(), "windows.stretch").setValue(0.25);
    EXPECT_EQ(look().stretch, 0.25);  // stored as the fraction
}

TEST_F(WindowsSectionTest, TargetButtonsReplaceTheWholeSetInOneChange) {
    edit([](MotionSettings& m) { m.stretch = 0.5; });
    int changes = 0;
    // Connected after the stretch was set, so that edit is not counted. Each of the three buttons
    // must then emit one change, not one per target.
    QObject::connect(model.get(), &AppModel::motionChanged, [&] { ++changes; });
    const auto buttons = row(build(), "windows.stretchButtons");
    EXPECT_EQ(buttons.options, (std::vector<std::string>{"Все", "Только части", "Ничего"}));

    buttons.choose(1);
    auto targets = row(build(), "windows.stretchTargets");
    // Thirteen kinds in all: the parts button leaves out the first two and checks the other 11.
    EXPECT_EQ(targets.checked, (std::vector<bool>{false, false, true, true, true, true, true, true, true,
                                                  true, true, true, true}));
    EXPECT_EQ(look().stretchTargets.size(), 11u);
    buttons.choose(2);
    EXPECT_TRUE(look().stretchTargets.empty());
    buttons.choose(0);
    EXPECT_EQ(look().stretchTargets, MotionSettings::allKindNames());
    EXPECT_EQ(changes, 3);

    // Starts from the full set restored by the last button, so clearing item 0, "motion", leaves
    // 13 - 1 = 12 names.
    row(build(), "windows.stretchTargets").setChecked(0, false);
    EXPECT_EQ(look().stretchTargets.count("motion"), 0u);
    EXPECT_EQ(look().stretchTargets.size(), 12u);
}

}  // namespace
}  // namespace orvane
