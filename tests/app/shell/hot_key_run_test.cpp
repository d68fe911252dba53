// The system-wide hot keys in the running program on a private X screen, with openbox or none:
// a press counts also while one of the program's own windows holds the keyboard.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/key_presses.h"
#include "tests/support/program_on_x.h"

namespace orvane {
namespace {

using testing::kAltL;
using testing::kControlL;
using testing::poll;
using testing::pressKeys;

using testing::kReturn;

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

class HotKeyRun : public testing::RunningProgramUnderWindowManagerTest {
protected:
    void SetUp() override {
        RunningProgramUnderWindowManagerTest::SetUp();
        // The takes go into the scratch folder.
        std::ofstream(scratch_.dir / "config" / "user-dirs.dirs")
            << "XDG_VIDEOS_DIR=\"" << (scratch_.dir / "videos").string() << "\"\n";
    }
};

// A card of the bar holds the keyboard while it is open, so the X server hands Control+Alt+R to
// the card instead of the hot key: the press still toggles the take. Every further press counts
// too: one opens the setup's take, the next stops it.
TEST_P(HotKeyRun, APressCountsWhileACardHoldsTheKeyboard) {
    start({"--open-card", "style", "--background", "--record-quality", "native"});
    ASSERT_TRUE(waitFor("launch: ready=", 90)) << out();
    ASSERT_TRUE(testing::openCardHoldsTheKeyboard()) << "the card never took the keyboard\n" << out();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    ASSERT_TRUE(pressKeys({kControlL, kAltL, 'r'}));
    ASSERT_TRUE(waitFor("record: toggle (recording false, counting false)", 30)) << out();
    ASSERT_TRUE(waitFor("record setup: open on ", 60)) << out();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    ASSERT_TRUE(pressKeys({kReturn}));
    ASSERT_TRUE(waitFor("record: desktop full ", 60)) << out();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(pressKeys({kControlL, kAltL, 'r'}));
    ASSERT_TRUE(waitFor(" dropped) → " + (scratch_.dir / "videos").string(), 30)) << out();
    EXPECT_EQ(occurrences(out(), "record: toggle ("), 2u) << out();
    EXPECT_EQ(stop(), 0) << out();
}

INSTANTIATE_TEST_SUITE_P(WindowManager, HotKeyRun, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "openbox" : "bare";
                         });

}  // namespace
}  // namespace orvane
