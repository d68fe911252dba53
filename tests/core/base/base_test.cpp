#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/base/geometry.h"
#include "core/base/json.h"
#include "core/base/numeric.h"

using namespace orvane;

TEST(Rect, StandardisesNegativeSizes) {
    Rect r(10, 10, -4, -6);
    EXPECT_EQ(r.minX(), 6);
    EXPECT_EQ(r.maxX(), 10);
    EXPECT_EQ(r.minY(), 4);
    EXPECT_EQ(r.width(), 4);
    EXPECT_EQ(r.standardized(), Rect(6, 4, 4, 6));
}

TEST(Rect, NullAwareUnionAndIntersection) {
    const Rect a(0, 0, 2, 2), b(1, 1, 2, 2), far(5, 5, 1, 1);
    EXPECT_EQ(a.intersection(b), Rect(1, 1, 1, 1));
    EXPECT_TRUE(a.intersection(far).isNull());
    EXPECT_FALSE(a.intersects(far));
    // Touching edges share no area.
    EXPECT_FALSE(a.intersects(Rect(2, 0, 1, 1)));
    EXPECT_EQ(Rect::null().united(a), a);
    EXPECT_EQ(a.united(Rect::null()), a);
    EXPECT_EQ(a.united(far), Rect(0, 0, 6, 6));
    EXPECT_TRUE(Rect::null().united(Rect::null()).isNull());
    EXPECT_TRUE(Rect::null().intersection(a).isNull());
    EXPECT_TRUE(Rect::null().isEmpty());
}

TEST(Rect, HalfOpenContainment) {
    const Rect r(0, 0, 1, 1);
    EXPECT_TRUE(r.contains(Point{0, 0}));
    EXPECT_TRUE(r.contains(Point{0.999, 0.5}));
    EXPECT_FALSE(r.contains(Point{1, 0.5}));
    EXPECT_FALSE(r.contains(Point{0.5, 1}));
    EXPECT_FALSE(Rect::null().contains(Point{0, 0}));
    EXPECT_TRUE(r.contains(Rect(0, 0, 1, 1)));
    EXPECT_TRUE(r.insetBy(0.6, 0).isNull());
    EXPECT_EQ(r.insetBy(0.25, 0.25), Rect(0.25, 0.25, 0.5, 0.5));
}

TEST(SaturatingCast, DefinedForEveryDouble) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double in;
        int expected;
    } cases[] = {
        {2.7, 2},     {-2.7, -2},         {std::nan(""), 0}, {inf, std::numeric_limits<int>::max()},
        {-inf, std::numeric_limits<int>::min()},             {1e300, std::numeric_limits<int>::max()},
        {2147483647.0, 2147483647},                          {2147483648.0, std::numeric_limits<int>::max()},
    };
    for (const auto& c : cases) EXPECT_EQ(saturatingCast<int>(c.in), c.expected) << c.in;
    EXPECT_EQ(saturatingCast<std::int64_t>(9.3e18), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(saturatingCast<std::uint8_t>(-3.0), 0);
    EXPECT_EQ(saturatingRound<int>(2.5), 3);
    EXPECT_EQ(saturatingCast<int>(std::nan(""), -1), -1);
    EXPECT_EQ(floorMod(-1, 12), 11);
    EXPECT_EQ(floorMod(-24, 12), 0);
}

TEST(Json, StrictScalarReaders) {
    EXPECT_EQ(jsonInt(Json::parse("2.0")), 2);
    EXPECT_EQ(jsonInt(Json::parse("2.7")), std::nullopt);
    EXPECT_EQ(jsonInt(Json::parse("true")), std::nullopt);
    EXPECT_EQ(jsonInt(Json::parse("3000000000")), std::nullopt);
    EXPECT_EQ(jsonInt64(Json::parse("18446744073709551615")), std::nullopt);
    EXPECT_EQ(jsonInt64(Json::parse("9.3e18")), std::nullopt);
    EXPECT_EQ(jsonDouble(Json::parse("true")), std::nullopt);
    EXPECT_EQ(jsonDouble(Json::parse("3")), 3.0);
    EXPECT_EQ(jsonBool(Json::parse("1")), std::nullopt);
    EXPECT_EQ(jsonString(Json::parse("1")), std::nullopt);
}

TEST(Json, ReaderRecordsFirstFailureAndKeepsOutputs) {
    auto doc = parseJson(R"({"a": 1, "b": "x", "c": true})");
    ASSERT_TRUE(doc.ok());
    int a = 0, b = 42;
    bool c = false;
    double missing = 7;
    JsonReader r(*doc);
    r.get("a", a).get("b", b).get("c", c).get("d", missing);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.error()->path, "$.b");
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 42);
    EXPECT_TRUE(c);
    EXPECT_EQ(missing, 7);

    EXPECT_FALSE(parseJson("{\"a\":").ok());
    EXPECT_FALSE(JsonReader(Json::array()).ok());
}
