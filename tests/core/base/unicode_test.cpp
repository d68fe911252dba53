/*
 * Checks the UTF-8 decoder and encoder and the character classes and lower-casing for several
 * scripts. Malformed bytes are never dropped or rejected: each decodes to its own value, and
 * lower-casing then treats it as that Latin-1 letter.
 */
#include "core/base/unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace orvane;

TEST(Unicode, DecodesAndEncodesUtf8) {
    struct Case {
        std::string text;
        std::vector<char32_t> points;
    };
    // The last rows look like sequences but are not well formed: C0 AF is an overlong form, ED A0
    // 80 would be the surrogate D800, and F4 90 80 80 would be 110000, past the last code point
    // 10FFFF.
    const Case cases[] = {
        {"a", {U'a'}},
        {"é", {0xE9}},
        {"Ж–", {0x416, 0x2013}},
        {"\xF0\x9F\x8E\xB5", {0x1F3B5}},
        // Bytes that start no well-formed sequence stand for themselves, one at a time.
        {"\xE9t\xE9", {0xE9, U't', 0xE9}},
        {"\xE2\x80", {0xE2, 0x80}},
        {"\xC0\xAF", {0xC0, 0xAF}},
        {"\xED\xA0\x80", {0xED, 0xA0, 0x80}},
        {"\xF4\x90\x80\x80", {0xF4, 0x90, 0x80, 0x80}},
    };
    for (const Case& c : cases) {
        std::vector<char32_t> got;
        // The call itself moves i past what it read, so it must advance by at least one byte or
        // this loop would not end.
        for (size_t i = 0; i < c.text.size();) got.push_back(nextCodePoint(c.text, i));
        EXPECT_EQ(got, c.points) << c.text;
    }
    // These values sit where the encoded length changes: 7FF is the last of two bytes, 800 the
    // first of three and 10000 the first of four.
    for (char32_t c :
         {U'a', char32_t{0x7FF}, char32_t{0x800}, char32_t{0xFFFF}, char32_t{0x10000}, char32_t{0x10FFFF}}) {
        std::string s;
        appendUtf8(s, c);
        size_t i = 0;
        EXPECT_EQ(nextCodePoint(s, i), c);
        EXPECT_EQ(i, s.size());
    }
}

TEST(Unicode, ClassifiesAndLowerCases) {
    struct Case {
        char32_t c;
        bool letter, number;
    };
    // Numbers are more than digits: superscript two (B2), one half (BD) and a Roman numeral (2163)
    // count. The multiplication sign D7 lies among the Latin letters but is none.
    const Case cases[] = {
        {U'a', true, false},     {U'Z', true, false},    {U'5', false, true},    {U'_', false, false},
        {0xE9, true, false},     {0xD7, false, false},   {0xB2, false, true},    {0xBD, false, true},
        {0x3A9, true, false},    {0x387, false, false},  {0x416, true, false},   {0x401, true, false},
        {0x482, false, false},   {0x662, false, true},   {0x2013, false, false}, {0x2014, false, false},
        {0x2019, false, false},  {0x201C, false, false}, {0xAB, false, false},   {0xA0, false, false},
        {0x2026, false, false},  {0x2163, false, true},  {0x4E2D, true, false},  {0x30AB, true, false},
        {0xAC00, true, false},   {0xFF12, false, true},  {0xFF0C, false, false}, {0x301, false, false},
        {0x1F3B5, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isLetter(c.c), c.letter) << std::hex << static_cast<unsigned>(c.c);
        EXPECT_EQ(isNumber(c.c), c.number) << std::hex << static_cast<unsigned>(c.c);
    }
    EXPECT_TRUE(isCombiningMark(0x301));
    EXPECT_FALSE(isCombiningMark(U'a'));

    EXPECT_EQ(toLowerUtf8("ÀÉÎÕÜ Ÿ ĀĹŁŽ ǅ ẞ Ḁ"), "àéîõü ÿ āĺłž ǆ ß ḁ");
    EXPECT_EQ(toLowerUtf8("ΑΒΓΩ Ά Έ Ό Ώ Ϊ"), "αβγω ά έ ό ώ ϊ");
    EXPECT_EQ(toLowerUtf8("ЁЖЯ ЂЏ Ѣ Ґ Ӂ Ӏ"), "ёжя ђџ ѣ ґ ӂ ӏ");
    EXPECT_EQ(toLowerUtf8("ԱՖ ＡＺ Ⅻ 12 ×÷ ß"), "աֆ ａｚ ⅻ 12 ×÷ ß");
    // A byte that is no UTF-8 comes out as its Latin-1 letter, lower-cased.
    EXPECT_EQ(toLowerUtf8("A\xC9"), "aé");
}
