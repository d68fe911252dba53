/*
 * Checks that doubles become short text that still reads back as the same value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/base/format.h"

namespace orvane {
namespace {

TEST(FormatShortest, RoundTripsWithAFractionalPart) {
    // Whole numbers gain ".0" unless an exponent is written: 12 gives 12.0, but 1e16 gives 1e+16.
    const std::pair<double, const char*> cases[] = {{12, "12.0"},     {0.1, "0.1"},     {-3, "-3.0"},
                                                    {0.095, "0.095"}, {1e-05, "1e-05"}, {1e16, "1e+16"},
                                                    {0, "0.0"}};
    for (const auto& [v, text] : cases) EXPECT_EQ(formatShortest(v), text) << v;
    EXPECT_EQ(formatShortest(std::numeric_limits<double>::infinity()), "inf");
    EXPECT_EQ(formatShortest(std::nan("")), "nan");
    const double third = 1.0 / 3;
    // Exact equality is meant: one lost digit would show.
    EXPECT_EQ(*parseDecimal(formatShortest(third)), third);
}

}  // namespace
}  // namespace orvane
