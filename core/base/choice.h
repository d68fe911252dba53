#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>

namespace orvane {

// One case of an option list and the string it is known by (stored, printed, typed).
template <class E>
struct ChoiceCase {
    E value;
    std::string_view name;
};

// The one way an enum names its cases. A specialisation gives `cases` (every case with its
// name, in declaration order, which is the order pickers show) and, for lists that are stored
// or typed, `fallback` (what a name that matches no case reads as):
//
//     template <> struct Choice<Fit> {
//         static constexpr std::array<ChoiceCase<Fit>, 2> cases{{{Fit::fill, "fill"}, {Fit::fit, "fit"}}};
//         static constexpr Fit fallback = Fit::fill;
//     };
template <class E>
struct Choice;

template <class E>
concept ChoiceEnum = std::is_enum_v<E> && requires {
    { Choice<E>::cases.size() } -> std::convertible_to<std::size_t>;
};

template <class E>
concept ChoiceEnumWithFallback = ChoiceEnum<E> && requires {
    { Choice<E>::fallback } -> std::convertible_to<E>;
};

// Empty for a value outside the list.
template <ChoiceEnum E>
constexpr std::string_view toString(E e) {
    for (const auto& c : Choice<E>::cases)
        if (c.value == e) return c.name;
    return {};
}

// The case known by exactly this name (letter case counts), or none.
template <ChoiceEnum E>
constexpr std::optional<E> parseChoice(std::string_view s) {
    for (const auto& c : Choice<E>::cases)
        if (c.name == s) return c.value;
    return std::nullopt;
}

// A stored name read back: unknown names silently become the fallback, so a look written by
// a newer build still loads.
template <ChoiceEnumWithFallback E>
constexpr E choiceOrFallback(std::string_view s) {
    return parseChoice<E>(s).value_or(Choice<E>::fallback);
}

template <ChoiceEnum E>
constexpr auto allCases() {
    constexpr auto& cases = Choice<E>::cases;
    std::array<E, cases.size()> out{};
    for (std::size_t i = 0; i < cases.size(); ++i) out[i] = cases[i].value;
    return out;
}

// Every name in list order.
template <ChoiceEnum E>
constexpr auto allNames() {
    constexpr auto& cases = Choice<E>::cases;
    std::array<std::string_view, cases.size()> out{};
    for (std::size_t i = 0; i < cases.size(); ++i) out[i] = cases[i].name;
    return out;
}

}  // namespace orvane
