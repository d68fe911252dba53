#include "core/base/text.h"

#include <gtest/gtest.h>

#include <string>

#include "core/base/json.h"

using namespace orvane;

namespace {

TEST(TrimWhitespace, UnicodeBlanksAndLineBreaksAtBothEnds) {
    const std::pair<std::string, std::string> rows[] = {
        {"  name \n", "name"},
        {"\t\r\n", ""},
        {"", ""},
        {"\u00a0\u3000Мой пресет\u2028\u0085", "Мой пресет"},
        {"inner  space", "inner  space"},
        {"\u200bzero width\u200b", "\u200bzero width\u200b"},
        // Invalid UTF-8 at an end is no white space and stays.
        {" \xff name \xfe ", "\xff name \xfe"},
        {"\xe3\x80", "\xe3\x80"},
    };
    for (const auto& [in, out] : rows) EXPECT_EQ(trimWhitespace(in), out) << in;
}

TEST(CutText, KeepsWholeCodePointsAndMarksTheCut) {
    struct Row {
        std::string in;
        std::size_t most;
        std::string out;
    };
    const Row rows[] = {
        {"short", 5, "short"},
        {"longer", 5, "longe…"},
        {"", 0, ""},
        {"x", 0, "…"},
        {"Котики", 3, "Кот…"},
        // A right-to-left mark and an emoji count as one each; none is split.
        {"‏🐱cats", 2, "‏🐱…"},
        // A byte of invalid UTF-8 is one and stays as it is.
        {"ÿþ" "ab", 3, "ÿþ" "a…"},
        {"abã", 3, "abã…"},
    };
    for (const auto& r : rows) EXPECT_EQ(cutText(r.in, r.most), r.out) << r.in;
    // A title of half a million characters behind a bidi mark comes back short.
    const std::string hostile = "‏" + std::string(500'000, 'w');
    EXPECT_EQ(cutText(hostile, 100), "‏" + std::string(99, 'w') + "…");
}

TEST(WithoutControls, DropsControlsAndDirectionOverridesOnly) {
    const std::pair<std::string, std::string> rows[] = {
        {std::string("a\0b\u202e\a", 7), "ab"},
        {"line\nbreak\ttab\r\x7f", "linebreaktab"},
        // C1 controls, embeddings, overrides and isolates go; marks, joiners and letters stay.
        {"\u0085x\u009f\u202a\u202b\u202c\u202d\u2066\u2067\u2068\u2069y", "xy"},
        {"\u200f\u200d\u00a0Котики 🐱", "\u200f\u200d\u00a0Котики 🐱"},
        // Invalid UTF-8 is no control character and stays.
        {"\xff\xe2\x80", "\xff\xe2\x80"},
        {"", ""},
    };
    for (const auto& [in, out] : rows) EXPECT_EQ(withoutControls(in), out) << in;
}

TEST(SerializeJson, IndentedWithSortedKeys) {
    const Json j = Json::parse(R"({"b": 1, "a": {"d": [1], "c": "x"}})");
    EXPECT_EQ(serializeJson(j, 2),
              "{\n  \"a\": {\n    \"c\": \"x\",\n    \"d\": [\n      1\n    ]\n  },\n  \"b\": 1\n}");
    EXPECT_FALSE(serializeJson(Json(std::string("\xff")), 2).has_value());
}

}  // namespace
