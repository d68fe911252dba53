/*
 * Checks the name tables of enums: a Choice specialisation pairs each value with its name, and
 * naming, parsing and listing all follow that table. Fruit declares a fallback and CupSize does
 * not, which tells the two concepts apart. The static_asserts also prove that the lookups work at
 * compile time.
 */
#include "core/base/choice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace orvane {

enum class Fruit { apple, pear, plum };
enum class CupSize { small, large };

template <>
struct Choice<Fruit> {
    static constexpr std::array<ChoiceCase<Fruit>, 3> cases{
        {{Fruit::apple, "apple"}, {Fruit::pear, "pear"}, {Fruit::plum, "plum"}}};
    // Not the first case, so a reader that simply took the first entry would fail the quince
    // check.
    static constexpr Fruit fallback = Fruit::pear;
};

template <>
struct Choice<CupSize> {
    static constexpr std::array<ChoiceCase<CupSize>, 2> cases{
        {{CupSize::small, "small"}, {CupSize::large, "large"}}};
};

namespace {

static_assert(ChoiceEnumWithFallback<Fruit>);
static_assert(ChoiceEnum<CupSize> && !ChoiceEnumWithFallback<CupSize>);
static_assert(toString(Fruit::plum) == "plum");
static_assert(parseChoice<Fruit>("pear") == Fruit::pear);

TEST(Choice, NamesParseExactlyAndUnknownNamesReadAsTheFallback) {
    // Matching neither folds case nor trims blanks.
    EXPECT_EQ(parseChoice<Fruit>("Apple"), std::nullopt);
    EXPECT_EQ(parseChoice<Fruit>(""), std::nullopt);
    EXPECT_EQ(parseChoice<Fruit>("apple "), std::nullopt);
    EXPECT_EQ(choiceOrFallback<Fruit>("plum"), Fruit::plum);
    EXPECT_EQ(choiceOrFallback<Fruit>("quince"), Fruit::pear);
    // A value outside the list has no name.
    EXPECT_EQ(toString(static_cast<Fruit>(7)), "");
}

TEST(Choice, ListsFollowTheTableOrder) {
    constexpr auto fruits = allCases<Fruit>();
    EXPECT_EQ(fruits, (std::array{Fruit::apple, Fruit::pear, Fruit::plum}));
    constexpr auto names = allNames<CupSize>();
    EXPECT_EQ(names, (std::array<std::string_view, 2>{"small", "large"}));
}

}  // namespace
}  // namespace orvane
