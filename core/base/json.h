#pragma once

#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/json_fwd.h"

namespace orvane {

// An array whose every element reads with `element` (`std::optional<T>(const Json&)`); a
// value that is no array, or one element that does not read, gives no value.
template <class F>
auto jsonArrayOf(const Json& v, F&& element)
    -> std::optional<std::vector<typename std::invoke_result_t<F&, const Json&>::value_type>> {
    if (!v.is_array()) return std::nullopt;
    std::vector<typename std::invoke_result_t<F&, const Json&>::value_type> out;
    out.reserve(v.size());
    for (const Json& e : v) {
        auto d = element(e);
        if (!d) return std::nullopt;
        out.push_back(std::move(*d));
    }
    return out;
}

}  // namespace orvane
