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

TEST(SerializeJson, IndentedWithSortedKeys) {
    const Json j = Json::parse(R"({"b": 1, "a": {"d": [1], "c": "x"}})");
    EXPECT_EQ(serializeJson(j, 2),
              "{\n  \"a\": {\n    \"c\": \"x\",\n    \"d\": [\n      1\n    ]\n  },\n  \"b\": 1\n}");
    EXPECT_FALSE(serializeJson(Json(std::string("\xff")), 2).has_value());
}

}  // namespace
