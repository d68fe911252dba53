#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/base/json.h"

namespace orvane {

// One case of an option list and the string it is stored under.
template <class E>
struct ChoiceCase {
    E value;
    std::string_view stored;
};

// The contract of every option list inside the stored settings. A specialisation gives
// `cases` (every case with its stored string, in declaration order, which is the order the
// pickers show) and `fallback` (what a stored string that names no case reads as).
template <class E>
struct SettingChoice;

template <class E>
concept SettingChoiceEnum = std::is_enum_v<E> && requires {
    { SettingChoice<E>::cases.size() } -> std::convertible_to<std::size_t>;
    { SettingChoice<E>::fallback } -> std::convertible_to<E>;
};

template <SettingChoiceEnum E>
constexpr std::string_view toString(E e) {
    for (const auto& c : SettingChoice<E>::cases)
        if (c.value == e) return c.stored;
    return {};
}

// The case stored under exactly this string (letter case counts), or none.
template <SettingChoiceEnum E>
constexpr std::optional<E> parseChoice(std::string_view s) {
    for (const auto& c : SettingChoice<E>::cases)
        if (c.stored == s) return c.value;
    return std::nullopt;
}

// A stored string read back: unknown strings silently become the fallback, so a look
// written by a newer build still loads.
template <SettingChoiceEnum E>
constexpr E choiceOrFallback(std::string_view s) {
    return parseChoice<E>(s).value_or(SettingChoice<E>::fallback);
}

template <SettingChoiceEnum E>
constexpr auto allCases() {
    constexpr auto& cases = SettingChoice<E>::cases;
    std::array<E, cases.size()> out{};
    for (std::size_t i = 0; i < cases.size(); ++i) out[i] = cases[i].value;
    return out;
}

template <SettingChoiceEnum E>
Json encodeChoice(E e) {
    return Json(std::string(toString(e)));
}

// Strict about the JSON type (anything but a string is no value and fails the enclosing
// read), lenient about the string itself.
template <SettingChoiceEnum E>
std::optional<E> decodeChoice(const Json& v) {
    if (!v.is_string()) return std::nullopt;
    return choiceOrFallback<E>(v.get_ref<const std::string&>());
}

}  // namespace orvane
