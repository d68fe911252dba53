/*
 * Checks how a picture's path is cut down to the set it belongs to, and how a collection of hidden
 * sets then decides whether the picture is shown.
 */
#include "app/model/collage_sources.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace orvane;

namespace {

TEST(CollageSources, SetOfAPicture) {
    // The first folder names the set, but below telegram two folders do, so
    // telegram/pack1/sub/s.webp gives telegram/pack1. A picture lying directly in telegram has no
    // second folder and falls to ".", as one at the root does. Empty segments are dropped, which
    // makes "///" equal to an empty path.
    const std::pair<const char*, const char*> rows[] = {
        {"cat.png", "."},
        {"mine/cat.png", "mine"},
        {"mine/deeper/cat.png", "mine"},
        {"telegram/pack1/s.webp", "telegram/pack1"},
        {"telegram/pack1/sub/s.webp", "telegram/pack1"},
        {"telegram/s.webp", "."},
        {"//mine//cat.png", "mine"},
        {"/telegram//pack1/s.webp", "telegram/pack1"},
        {"", "."},
        {"///", "."},
    };
    for (const auto& [path, set] : rows) EXPECT_EQ(CollageSources::source(path), set) << path;
}

TEST(CollageSources, HiddenSets) {
    const std::set<std::string> hidden = {"mine", "telegram/pack1"};
    EXPECT_FALSE(CollageSources::isShown("mine/a.png", hidden));
    EXPECT_FALSE(CollageSources::isShown("telegram/pack1/a.webp", hidden));
    EXPECT_TRUE(CollageSources::isShown("telegram/pack2/a.webp", hidden));
    EXPECT_TRUE(CollageSources::isShown("a.png", hidden));
    // The root set can be hidden by its name ".". This call passes a vector, so isShown has to
    // accept more than std::set.
    EXPECT_FALSE(CollageSources::isShown("a.png", std::vector<std::string>{"."}));
}

}  // namespace
