// Which way the running program reduces each frame to the motion grid: the effect engine's
// GPU context reaches the motion pipeline, which takes the GPU pass unless the renderer is one
// the CPU beats or ORVANE_CPU_REDUCE is "1", and says which once.
#include <gtest/gtest.h>

#include <string>

#include "app/sources/motion_pipeline.h"
#include "tests/support/program_on_x.h"

namespace orvane {
namespace {

class MotionLumaRun : public testing::RunningProgramOnXTest {
protected:
    MotionLumaRun() : RunningProgramOnXTest(1280, 720) {}

    // The one line that names the way; empty when none came.
    std::string wayLine() {
        if (!waitFor("motion: luma grid on the ", 120)) return {};
        const std::string all = out();
        const std::size_t at = all.find("motion: luma grid on the ");
        const std::size_t end = all.find('\n', at);
        EXPECT_EQ(all.find("motion: luma grid on the ", at + 1), std::string::npos) << all;
        return all.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }
};

TEST_F(MotionLumaRun, TheEngineContextReachesThePipelineAndTheWayIsSaid) {
    start({"--effect", "dither"});
    const std::string chosen = wayLine();
    ASSERT_FALSE(chosen.empty()) << out();
    // The renderer the effects run on names the way.
    const std::size_t renderer = out().find("effects: working size");
    ASSERT_NE(renderer, std::string::npos) << out();
    const bool software = out().find("software renderer", renderer) != std::string::npos;
    if (software) {
        EXPECT_EQ(chosen.rfind("motion: luma grid on the CPU, faster than the renderer ", 0), 0u) << chosen;
        EXPECT_TRUE(MotionPipeline::cpuFasterOn(chosen));
    } else {
        EXPECT_EQ(chosen.rfind("motion: luma grid on the GPU (", 0), 0u) << chosen;
    }
    EXPECT_EQ(stop(), 0);

    start({"--effect", "dither"}, {"ORVANE_CPU_REDUCE=1"});
    EXPECT_EQ(wayLine(), MotionPipeline::wayLine(MotionPipeline::Way::cpuByVariable, ""));
    EXPECT_EQ(stop(), 0);
}

}  // namespace
}  // namespace orvane
