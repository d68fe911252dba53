#include <gtest/gtest.h>

#include "app/model/app_screen.h"
#include "lab_shell_fixture.h"

namespace orvane {
namespace {

using StageMoves = testing::LabShellFixture;

// A take being recorded or counted down keeps its screen: the move neither happens nor is
// remembered. Otherwise the screen is remembered even when the stage is already there.
TEST_F(StageMoves, MovesWaitForTheTakeAndRememberTheScreen) {
    ScreenInfo side = stage;
    side.frame = Rect(1440, 0, 1280, 800);
    side.visibleFrame = side.frame;
    side.identity = "side-display";
    side.name = "side";
    screens.screens.push_back(side);

    struct Case {
        const char* name;
        bool recording;
        std::int64_t countdown;
        bool remembered;
    };
    for (const Case& c : std::vector<Case>{
             {"recording", true, 0, false},
             {"counting down", false, 3, false},
             {"idle", false, 0, true},
         }) {
        defaults->remove(AppScreen::kStageDisplayKey);
        model().setRecording(c.recording);
        model().setCountdown(c.countdown);
        controller->moveStage(side);
        const auto stored = defaults->getString(AppScreen::kStageDisplayKey);
        EXPECT_EQ(stored.has_value(), c.remembered) << c.name;
        if (c.remembered) {
            EXPECT_EQ(*stored, "side-display");
            EXPECT_EQ(defaults->getString(AppScreen::kStageDisplayNameKey), "side");
        }
    }
    AppScreen::reset();
}

}  // namespace
}  // namespace orvane
