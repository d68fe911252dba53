// A termination signal quits the program in order; the sound panel the user left open is still
// stored as open afterwards, so the next launch shows it again.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/defaults/json_file_defaults.h"
#include "tests/support/program_on_x.h"

namespace orvane {
namespace {

using testing::poll;
using testing::shownWindows;

class PanelsQuitRunTest : public testing::RunningProgramOnXTest {};

TEST_F(PanelsQuitRunTest, ATerminationSignalLeavesTheOpenSoundPanelStoredAsOpen) {
    {
        JsonFileDefaults defaults(defaultsFile());
        defaults.set("soundPanelVisible", true);
        defaults.synchronize();
    }
    start({"--mode", "sound", "--signal", "drums", "--mute"});
    ASSERT_TRUE(waitFor("launch: ready=")) << out();
    const auto panelShown = [] {
        for (const testing::XWindow& w : shownWindows())
            if (w.line.find("\"Звук\"") != std::string::npos) return true;
        return false;
    };
    ASSERT_TRUE(poll(panelShown, 30)) << testing::run("xwininfo -root -tree");
    EXPECT_EQ(stop(), 0) << out();
    EXPECT_EQ(JsonFileDefaults(defaultsFile()).getBool("soundPanelVisible"), std::optional<bool>(true));
}

}  // namespace
}  // namespace orvane
