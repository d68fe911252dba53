#include "app/recording/window_map.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

WindowMap::Entry window(double x) { return {Rect(x, 0, 100, 80), 1.0f, 16}; }

TEST(WindowMapTest, LooksUpTheRecordCurrentAtATime) {
    WindowMap map;
    EXPECT_TRUE(map.entries(1).empty());
    EXPECT_TRUE(map.latest().empty());
    map.setActive(true);
    map.publish(1.0, {window(1)});
    map.publish(1.2, {window(2)});
    map.publish(1.4, {window(3), window(4)});

    struct Case {
        double time;
        double firstX;
    };
    // Exact times, between records, a frame shown 0.25 s before it is looked up (a lag),
    // and times outside the history on both sides.
    for (const Case& c : {Case{1.0, 1}, Case{1.2, 2}, Case{1.4, 3}, Case{1.3, 2}, Case{1.5 - 0.25, 2},
                          Case{0.5, 1}, Case{9.0, 3}}) {
        const auto found = map.entries(c.time);
        ASSERT_FALSE(found.empty()) << c.time;
        EXPECT_EQ(found.front().frame.minX(), c.firstX) << c.time;
    }
    EXPECT_EQ(map.latest(), (std::vector<WindowMap::Entry>{window(3), window(4)}));
}

TEST(WindowMapTest, PublishesOnlyWhileActiveAndGathersThroughItsSource) {
    WindowMap map;
    int gathered = 0;
    std::vector<const QWidget*> skipped;
    double now = 5;
    map.setSource(
        [&](const std::vector<const QWidget*>& skipping) {
            ++gathered;
            skipped = skipping;
            return std::vector<WindowMap::Entry>{window(7)};
        },
        [&] { return now; });

    map.publish();
    map.publish(1.0, {window(1)});
    EXPECT_EQ(map.recordCount(), 0u);
    EXPECT_EQ(gathered, 0);

    map.setActive(true);
    const auto* prop = reinterpret_cast<const QWidget*>(&now);
    map.publish({prop});
    EXPECT_EQ(gathered, 1);
    EXPECT_EQ(skipped, std::vector<const QWidget*>{prop});
    EXPECT_EQ(map.entries(5), std::vector<WindowMap::Entry>{window(7)});
    EXPECT_TRUE(map.active());

    // The end of a take: inactive and empty, and later ticks add nothing.
    map.setActive(false);
    map.clear();
    map.publish();
    EXPECT_EQ(map.recordCount(), 0u);
}

TEST(WindowMapTest, KeepsAboutOneSecondDroppingOneOldRecordPerPublish) {
    WindowMap map;
    map.setActive(true);
    map.publish(0.0, {window(0)});
    map.publish(0.5, {window(1)});
    map.publish(1.0, {window(2)});  // a span of exactly 1 s keeps everything
    EXPECT_EQ(map.recordCount(), 3u);
    map.publish(1.01, {window(3)});
    EXPECT_EQ(map.recordCount(), 3u);
    EXPECT_EQ(map.entries(0).front().frame.minX(), 1);  // the oldest is now the 0.5 s record

    // After a pause only one record goes per publish, so the history shrinks gradually.
    map.publish(5.0, {window(4)});
    EXPECT_EQ(map.recordCount(), 3u);
}

}  // namespace
}  // namespace orvane
