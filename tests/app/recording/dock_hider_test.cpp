#include "app/recording/dock_hider.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/defaults/in_memory_defaults.h"

namespace orvane {
namespace {

// A dock that answers like the desktop's would, and remembers what it was asked.
struct FakeDock {
    bool autohide = false;
    bool reachable = true;
    bool acceptsChanges = true;
    std::vector<std::string> asked;

    DockHider::Runner runner() {
        return [this](std::string_view command) -> std::optional<std::string> {
            asked.emplace_back(command);
            if (!reachable) return std::nullopt;
            if (command == DockHider::kGet) return autohide ? "true" : "false";
            if (!acceptsChanges) return std::nullopt;
            autohide = command == DockHider::kSetOn;
            return "ok";
        };
    }
};

TEST(DockHiderTest, HidesOnlyWhatItSwitchedAndSwitchesItBack) {
    InMemoryDefaults defaults;
    FakeDock dock;
    EXPECT_TRUE(DockHider::hide(defaults, dock.runner()));
    EXPECT_TRUE(dock.autohide);
    EXPECT_EQ(defaults.getBool(DockHider::kChangedKey), true);
    // Switched already: the key alone answers.
    dock.asked.clear();
    EXPECT_TRUE(DockHider::hide(defaults, dock.runner()));
    EXPECT_TRUE(dock.asked.empty());

    DockHider::restore(defaults, dock.runner());
    EXPECT_FALSE(dock.autohide);
    EXPECT_FALSE(defaults.get(DockHider::kChangedKey).has_value());
    // Nothing left to undo: no command runs.
    dock.asked.clear();
    DockHider::restore(defaults, dock.runner());
    EXPECT_TRUE(dock.asked.empty());
}

TEST(DockHiderTest, LeavesADockThatAlreadyHidesAlone) {
    InMemoryDefaults defaults;
    FakeDock dock;
    dock.autohide = true;
    EXPECT_TRUE(DockHider::hide(defaults, dock.runner()));
    EXPECT_FALSE(defaults.get(DockHider::kChangedKey).has_value());
    // Asked again next time, since it was not this program's change.
    dock.asked.clear();
    EXPECT_TRUE(DockHider::hide(defaults, dock.runner()));
    EXPECT_EQ(dock.asked, std::vector<std::string>{std::string(DockHider::kGet)});
    DockHider::restore(defaults, dock.runner());
    EXPECT_TRUE(dock.autohide);
}

TEST(DockHiderTest, AnUnreachableDockIsReportedAndAFailedRestoreTriesAgain) {
    InMemoryDefaults defaults;
    // This system has no dock: the standard runner reaches nothing.
    EXPECT_FALSE(DockHider::hide(defaults));
    EXPECT_FALSE(defaults.get(DockHider::kChangedKey).has_value());

    // A take cut short left the key; the launch's restore keeps it while the dock will not
    // answer, and clears it once it does.
    defaults.set(DockHider::kChangedKey, true);
    FakeDock dock;
    dock.autohide = true;
    dock.acceptsChanges = false;
    DockHider::restore(defaults, dock.runner());
    EXPECT_EQ(defaults.getBool(DockHider::kChangedKey), true);
    dock.acceptsChanges = true;
    DockHider::restore(defaults, dock.runner());
    EXPECT_FALSE(dock.autohide);
    EXPECT_FALSE(defaults.get(DockHider::kChangedKey).has_value());

    // A change the dock refuses leaves no key behind.
    FakeDock stubborn;
    stubborn.acceptsChanges = false;
    EXPECT_FALSE(DockHider::hide(defaults, stubborn.runner()));
    EXPECT_FALSE(defaults.get(DockHider::kChangedKey).has_value());
}

}  // namespace
}  // namespace orvane
