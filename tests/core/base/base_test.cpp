/*
 * Checks how rectangles, saturating casts and JSON readers behave at their edges: negative sizes,
 * null rectangles, NaN, values out of range and extreme nesting. The tests are independent of each
 * other; the JSON ones share two builders that make text of an exact depth. That text goes to the
 * parser, which refuses anything past kMaxJsonDepth, and to the member splitter, which returns
 * values as raw text and so accepts the same depth.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/base/geometry.h"
#include "core/base/json.h"
#include "core/base/numeric.h"

using namespace orvane;

TEST(Rect, StandardisesNegativeSizes) {
    // A size of -4 by -6 reaches back from (10, 10) to x 6 and y 4, and the accessors report that
    // span without a call to standardized() first.
    Rect r(10, 10, -4, -6);
    EXPECT_EQ(r.minX(), 6);
    EXPECT_EQ(r.maxX(), 10);
    EXPECT_EQ(r.minY(), 4);
    EXPECT_EQ(r.width(), 4);
    EXPECT_EQ(r.standardized(), Rect(6, 4, 4, 6));
}

// Null is the neutral element of a union and swallows an intersection, so a bounding box can start
// from null and grow by united().
TEST(Rect, NullAwareUnionAndIntersection) {
    const Rect a(0, 0, 2, 2), b(1, 1, 2, 2), far(5, 5, 1, 1);
    EXPECT_EQ(a.intersection(b), Rect(1, 1, 1, 1));
    EXPECT_TRUE(a.intersection(far).isNull());
    EXPECT_FALSE(a.intersects(far));
    // Touching edges share no area.
    EXPECT_FALSE(a.intersects(Rect(2, 0, 1, 1)));
    EXPECT_EQ(Rect::null().united(a), a);
    EXPECT_EQ(a.united(Rect::null()), a);
    // The union is the bounding box and includes the gap: from 0 to the far edge at 5 + 1 = 6.
    EXPECT_EQ(a.united(far), Rect(0, 0, 6, 6));
    EXPECT_TRUE(Rect::null().united(Rect::null()).isNull());
    EXPECT_TRUE(Rect::null().intersection(a).isNull());
    EXPECT_TRUE(Rect::null().isEmpty());
}

// The minimum edges belong to the rectangle and the maximum edges do not, so of two adjoining
// rectangles only one claims a point on the shared edge.
TEST(Rect, HalfOpenContainment) {
    const Rect r(0, 0, 1, 1);
    EXPECT_TRUE(r.contains(Point{0, 0}));
    EXPECT_TRUE(r.contains(Point{0.999, 0.5}));
    EXPECT_FALSE(r.contains(Point{1, 0.5}));
    EXPECT_FALSE(r.contains(Point{0.5, 1}));
    EXPECT_FALSE(Rect::null().contains(Point{0, 0}));
    // For a rectangle inside another the far edges may coincide, although the corner (1, 1) as a
    // point lies outside.
    EXPECT_TRUE(r.contains(Rect(0, 0, 1, 1)));
    // Taking 0.6 from both sides of width 1 leaves -0.2, which gives null and is not flipped into
    // a positive width.
    EXPECT_TRUE(r.insetBy(0.6, 0).isNull());
    EXPECT_EQ(r.insetBy(0.25, 0.25), Rect(0.25, 0.25, 0.5, 0.5));
}

// A plain cast from a double that is NaN or outside the integer's range is undefined in C++. Here
// NaN reads as 0, everything too large or too small goes to the nearest limit, and fractions are
// cut toward zero.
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
    // The largest 64-bit signed value is about 9.22e18, so 9.3e18 is just past it.
    EXPECT_EQ(saturatingCast<std::int64_t>(9.3e18), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(saturatingCast<std::uint8_t>(-3.0), 0);
    // A tie goes up to 3, not to the even neighbour 2.
    EXPECT_EQ(saturatingRound<int>(2.5), 3);
    // The second argument replaces 0 as the answer for NaN.
    EXPECT_EQ(saturatingCast<int>(std::nan(""), -1), -1);
    // The built-in % would give -1 here; floorMod stays within 0 to 11.
    EXPECT_EQ(floorMod(-1, 12), 11);
    EXPECT_EQ(floorMod(-24, 12), 0);
}

// A number is accepted only if the target type holds it exactly: 2.0 is a whole number, 2.7 is
// not, and 3000000000 exceeds 2147483647. Booleans and numbers never stand in for each other.
TEST(Json, StrictScalarReaders) {
    EXPECT_EQ(jsonInt(Json::parse("2.0")), 2);
    EXPECT_EQ(jsonInt(Json::parse("2.7")), std::nullopt);
    EXPECT_EQ(jsonInt(Json::parse("true")), std::nullopt);
    EXPECT_EQ(jsonInt(Json::parse("3000000000")), std::nullopt);
    // This is the largest unsigned 64-bit value; it must not wrap round to -1.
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
    // "b" holds a string where an int is wanted. Reading goes on past that failure, so c is still
    // filled, while b and the absent d keep the values they had before.
    r.get("a", a).get("b", b).get("c", c).get("d", missing);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.error()->path, "$.b");
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 42);
    EXPECT_TRUE(c);
    EXPECT_EQ(missing, 7);

    EXPECT_FALSE(parseJson("{\"a\":").ok());
    // A reader over anything but an object has failed before the first get.
    EXPECT_FALSE(JsonReader(Json::array()).ok());
}

namespace {

// A file nested this deep overflowed the stack in every reader that copies the value.
constexpr int kHostileDepth = 200000;

// The inner text sits at the deepest level: 2 levels around "1" give [[1]], and without inner text
// the innermost array is empty.
std::string nestedArrays(int levels, const std::string& inner = "") {
    return std::string(levels, '[') + inner + std::string(levels, ']');
}

// The closing braces are added in one go after the value: 2 levels give {"a":{"a":1}}.
std::string nestedObjects(int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += "{\"a\":";
    text += "1";
    return text + std::string(levels, '}');
}

}  // namespace

TEST(Json, ParseRefusesNestingPastTheBound) {
    struct Case {
        const char* what;
        std::string text;
        bool readable;
    };
    // The bound itself is still readable, and one level more is not. The rows use kMaxJsonDepth,
    // so they follow a change of the bound.
    const std::vector<Case> cases = {
        {"arrays at the bound", nestedArrays(kMaxJsonDepth, "1"), true},
        {"objects at the bound", nestedObjects(kMaxJsonDepth), true},
        {"one level past", nestedArrays(kMaxJsonDepth + 1), false},
        {"objects one level past", nestedObjects(kMaxJsonDepth + 1), false},
        {"hostile arrays", nestedArrays(kHostileDepth), false},
        {"hostile objects", nestedObjects(kHostileDepth), false},
        {"hostile, inside a member", R"({"a": 1, "b": )" + nestedArrays(kHostileDepth) + "}", false},
        {"hostile, never closed", std::string(kHostileDepth, '['), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto parsed = parseJson(c.text);
        // ASSERT leaves the test on a mismatch, so the value below is read only after a successful
        // parse.
        ASSERT_EQ(parsed.ok(), c.readable);
        if (c.readable) {
            const Json copy = *parsed;  // copies recurse
            EXPECT_EQ(copy, *parsed);
        }
    }
    EXPECT_EQ(parseJson(nestedArrays(kHostileDepth)).error().message, "nested too deeply");
}

TEST(Json, SplitsAnObjectIntoMembersWithoutReadingTheirValues) {
    const std::string deep = nestedArrays(kHostileDepth);
    // The text starts with a byte order mark, and the second member hides quotes, brackets and
    // braces inside strings, where they must not end a key or a value.
    const std::string text =
        "\xEF\xBB\xBF {\"a\" : 1 , \"b\\\"}\": {\"x\": [\"],{\", 2]},\n\"huge\": 1e400, \"deep\": " + deep +
        ", \"\\u00e9\": tru }\n";
    auto members = splitJsonObject(text);
    ASSERT_TRUE(members.ok());
    std::vector<std::pair<std::string, std::string>> got;
    // Keys come out unescaped, values exactly as written, so even the malformed tru passes
    // through.
    for (const JsonMember& m : *members) got.emplace_back(m.key, std::string(m.value));
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"a", "1"},
                                                                     {"b\"}", R"({"x": ["],{", 2]})"},
                                                                     {"huge", "1e400"},
                                                                     {"deep", deep},
                                                                     {"\u00e9", "tru"}}));
    // The number the splitter handed on untouched is refused once it is really parsed.
    EXPECT_EQ(parseJson("1e400").error().message, "number out of range");

    EXPECT_TRUE(splitJsonObject(" {} ")->empty());
    // The structure around the values is still strict: a missing colon, an unquoted key, a
    // trailing comma, text after the closing brace or invalid UTF-8 in a key fails the whole
    // split.
    for (const std::string bad : {"", "[1]", "{", R"({"a": 1)", R"({"a": "1})", R"({"a" 1})", R"({a: 1})",
                                  R"({"a": 1,})", R"({"a": 1} x)", "{\"\xff\": 1}"})
        EXPECT_FALSE(splitJsonObject(bad).ok()) << bad;
}
