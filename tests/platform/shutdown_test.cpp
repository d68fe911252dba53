/*
 * Fills the hooks of a Shutdown with recorders and checks that prepare() runs them once in a fixed
 * order, and that hooks left unset do no harm.
 */
#include "platform/dispatch/shutdown.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane {
namespace {

TEST(Shutdown, RunsEveryStepOnceInOrder) {
    std::vector<std::string> steps;
    Shutdown shutdown;
    shutdown.finishTake = [&](double timeout) {
        EXPECT_GT(timeout, 0);
        steps.push_back("take");
    };
    shutdown.stopSources = [&] { steps.push_back("sources"); };
    shutdown.closeWorkers = [&](double timeout) {
        EXPECT_EQ(timeout, 0.35);
        steps.push_back("workers");
        return false;  // a busy worker does not stop the rest
    };
    shutdown.synchronizeDefaults = [&] { steps.push_back("defaults"); };

    shutdown.prepare();
    // The second call must add nothing, or `steps` would hold eight entries instead of four.
    shutdown.prepare();
    EXPECT_TRUE(shutdown.done());
    EXPECT_EQ(steps, (std::vector<std::string>{"take", "sources", "workers", "defaults"}));
    EXPECT_FALSE(shutdown.workersEnded()) << "the process must not be torn down under the busy one";
}

TEST(Shutdown, UnsetHooksAreSkipped) {
    Shutdown shutdown;
    shutdown.prepare();
    EXPECT_TRUE(shutdown.done());
    // With no closeWorkers to answer false, the workers count as ended.
    EXPECT_TRUE(shutdown.workersEnded());
}

}  // namespace
}  // namespace orvane
