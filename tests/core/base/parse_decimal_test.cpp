/*
 * Checks that a decimal is read only when the whole text is a number.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/base/format.h"

namespace orvane {
namespace {

TEST(ParseDecimal, ReadsWholeTextsOnly) {
    EXPECT_EQ(parseDecimal("12.5"), 12.5);
    EXPECT_EQ(parseDecimal("-3"), -3.0);
    EXPECT_EQ(parseDecimal("1e2"), 100.0);
    EXPECT_TRUE(std::isinf(*parseDecimal("inf")));
    // 1e999 overflows a double and is refused, although the word inf is accepted.
    for (const char* bad : {"", " 12", "12 ", "12,5", "twelve", "1e999", "0x10", "+1"})
        EXPECT_EQ(parseDecimal(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace orvane
