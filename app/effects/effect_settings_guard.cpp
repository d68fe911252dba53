/*
 * Cleans a settings tree by recursion: floating-point values are tested, types with a `fields`
 * visitor are opened member by member, and other types pass through unchanged.
 */
#include "app/effects/effect_settings_guard.h"

#include <cmath>
#include <map>
#include <string>
#include <type_traits>

namespace orvane {

namespace {

// True for a type whose static `fields` accepts an object and a visitor; this is what makes
// `sanitize` descend into it.
template <class T, class = void>
struct HasFields : std::false_type {};
template <class T>
struct HasFields<T, std::void_t<decltype(T::fields(std::declval<T&>(), [](const char*, auto&) {}))>>
    : std::true_type {};

// Walks `value` and the default value side by side: a member sits at the same offset in both.
template <class T>
void sanitize(T& value, const T& fallback) {
    if constexpr (std::is_floating_point_v<T>) {
        if (!std::isfinite(value)) value = fallback;
    } else if constexpr (std::is_same_v<T, std::map<std::string, double>>) {
        // Keys here are dynamic, so there is no matching default to copy: the entry goes.
        std::erase_if(value, [](const auto& e) { return !std::isfinite(e.second); });
    } else if constexpr (HasFields<T>::value) {
        T::fields(value, [&](const char*, auto& member) {
            using M = std::remove_cvref_t<decltype(member)>;
            const auto offset =
                reinterpret_cast<const char*>(&member) - reinterpret_cast<const char*>(&value);
            sanitize(member, *reinterpret_cast<const M*>(reinterpret_cast<const char*>(&fallback) + offset));
        });
    }
}

}  // namespace

EffectSettings withFiniteNumbers(EffectSettings settings) {
    // Built once and never modified, so calls can share it.
    static const EffectSettings defaults;
    sanitize(settings, defaults);
    return settings;
}

}  // namespace orvane
