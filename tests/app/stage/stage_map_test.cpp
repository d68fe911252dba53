/*
 * Checks which windows stageMapEntries turns into desk map entries and what an entry carries. A
 * table of windows goes through one at a time, and just the number of entries is compared. A last
 * call compares whole entries, so their order and opacity count too.
 */
#include "app/stage/stage_map.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(StageMapTest, KeepsOnlyTheSeenStageWindowsAboveNormalLevel) {
    // Made-up addresses that serve as identities. Neither is dereferenced here, so nothing that
    // reads the widget may be given them.
    const auto* prop = reinterpret_cast<const QWidget*>(0x10);
    const auto* other = reinterpret_cast<const QWidget*>(0x20);
    auto window = [&](const QWidget* w, const char* className) {
        return MapWindow{w, true, 3, 1.0, false, className, Rect(10, 20, 300, 200), true};
    };
    struct Case {
        const char* what;
        MapWindow window;
        bool kept;
    };
    std::vector<Case> cases{
        {"a floating titled window", window(other, "orvane::StageWindow"), true},
        {"normal level", window(other, "orvane::StageWindow"), false},
        {"hidden", window(other, "orvane::StageWindow"), false},
        {"barely seen", window(other, "orvane::StageWindow"), false},
        {"a skipped prop", window(prop, "orvane::Backdrop"), false},
        {"the layer overlay", window(other, "orvane::EmulatedOverlayPanel"), false},
        {"a menu", window(other, "QMenu"), false},
        {"a status item", window(other, "orvane::StatusBarItem"), false},
    };
    // The rows start out as windows that differ at most in widget and class name, and are spoiled
    // here by index. Inserting or moving a row means renumbering these lines.
    cases[1].window.level = 0;
    cases[2].window.visible = false;
    cases[3].window.opacity = 0.001;
    cases[5].window.overlayPanel = true;
    for (const Case& c : cases) {
        const auto got = stageMapEntries({c.window}, {prop}, {});
        EXPECT_EQ(got.size(), c.kept ? 1u : 0u) << c.what;
    }

    // Untitled windows are square; layer windows follow the real ones, unseen ones left out.
    MapWindow plain = window(other, "orvane::FragmentWindow");
    plain.titleBar = false;
    plain.opacity = 0.5;
    const DeskMapEntry layer{Rect(0, 0, 50, 40), 0.8f, 16};
    const DeskMapEntry unseen{Rect(0, 0, 50, 40), 0.001f, 16};
    EXPECT_EQ(stageMapEntries({window(other, "orvane::StageWindow"), plain}, {}, {layer, unseen}),
              (std::vector<DeskMapEntry>{
                  {Rect(10, 20, 300, 200), 1.0f, 16}, {Rect(10, 20, 300, 200), 0.5f, 0}, layer}));
}

}  // namespace
}  // namespace orvane
