#pragma once

// Shared coding of the settings values inside the look. Each value lists its fields once,
// in declaration order, through a static `fields(self, f)` that calls `f(key, member)`;
// encoding and decoding both walk that one list, so a key can never be written under one
// name and read under another.
//
// Decoding is strict by type and requires every key (the look's reader merges the stored
// object over the encoded defaults first); option strings that name no case read as the
// list's fallback; numbers are taken as they are, never clamped.

#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/choice.h"
#include "core/base/json.h"
#include "core/base/result.h"
#include "core/window/window_geometry.h"

namespace orvane {

template <ChoiceEnumWithFallback E>
Json encodeChoice(E e) {
    return Json(std::string(toString(e)));
}

// Strict about the JSON type (anything but a string is no value and fails the enclosing
// read), lenient about the string itself.
template <ChoiceEnumWithFallback E>
std::optional<E> decodeChoice(const Json& v) {
    if (!v.is_string()) return std::nullopt;
    return choiceOrFallback<E>(v.get_ref<const std::string&>());
}

// A nested value with its own stored form.
template <class T>
concept JsonCodable = requires(const T& t, const Json& j) {
    { t.encode() } -> std::same_as<Json>;
    { T::decode(j, std::string()) } -> std::same_as<Result<T, JsonError>>;
};

inline Json encodeSetting(bool v) { return Json(v); }
inline Json encodeSetting(int v) { return Json(v); }
inline Json encodeSetting(std::int64_t v) { return Json(v); }
inline Json encodeSetting(double v) { return Json(v); }
inline Json encodeSetting(const std::string& v) { return Json(v); }
inline Json encodeSetting(const std::vector<std::string>& v) { return Json(v); }
inline Json encodeSetting(const std::set<std::string>& v) { return Json(v); }
inline Json encodeSetting(const std::set<std::int64_t>& v) { return Json(v); }
inline Json encodeSetting(const std::map<std::string, double>& v) { return Json(v); }

template <ChoiceEnumWithFallback E>
Json encodeSetting(E v) {
    return encodeChoice(v);
}

template <JsonCodable T>
Json encodeSetting(const T& v) {
    return v.encode();
}

inline void readSetting(JsonReader& r, std::string_view key, bool& v) { r.get(key, v); }
inline void readSetting(JsonReader& r, std::string_view key, int& v) { r.get(key, v); }
inline void readSetting(JsonReader& r, std::string_view key, std::int64_t& v) { r.get(key, v); }
inline void readSetting(JsonReader& r, std::string_view key, double& v) { r.get(key, v); }
inline void readSetting(JsonReader& r, std::string_view key, std::string& v) { r.get(key, v); }

inline void readSetting(JsonReader& r, std::string_view key, std::vector<std::string>& v) {
    r.get(key, v, [](const Json& j) { return jsonArrayOf(j, jsonString); });
}

inline void readSetting(JsonReader& r, std::string_view key, std::set<std::string>& v) {
    r.get(key, v, [](const Json& j) -> std::optional<std::set<std::string>> {
        auto list = jsonArrayOf(j, jsonString);
        if (!list) return std::nullopt;
        return std::set<std::string>(list->begin(), list->end());
    });
}

inline void readSetting(JsonReader& r, std::string_view key, std::set<std::int64_t>& v) {
    r.get(key, v, [](const Json& j) -> std::optional<std::set<std::int64_t>> {
        auto list = jsonArrayOf(j, jsonInt64);
        if (!list) return std::nullopt;
        return std::set<std::int64_t>(list->begin(), list->end());
    });
}

inline void readSetting(JsonReader& r, std::string_view key, std::map<std::string, double>& v) {
    r.get(key, v, [](const Json& j) -> std::optional<std::map<std::string, double>> {
        if (!j.is_object()) return std::nullopt;
        std::map<std::string, double> out;
        for (const auto& [name, value] : j.items()) {
            auto d = jsonDouble(value);
            if (!d) return std::nullopt;
            out.emplace(name, *d);
        }
        return out;
    });
}

template <ChoiceEnumWithFallback E>
void readSetting(JsonReader& r, std::string_view key, E& v) {
    r.get(key, v, decodeChoice<E>);
}

template <JsonCodable T>
void readSetting(JsonReader& r, std::string_view key, T& v) {
    r.getNested(key, v, T::decode);
}

// The stretch style has no fallback: a stored string other than its two names fails the look.
inline Json encodeSetting(WindowGeometry::StretchStyle s) { return Json(std::string(toString(s))); }

inline void readSetting(JsonReader& r, std::string_view key, WindowGeometry::StretchStyle& v) {
    r.get(key, v, [](const Json& j) -> std::optional<WindowGeometry::StretchStyle> {
        if (!j.is_string()) return std::nullopt;
        return parseChoice<WindowGeometry::StretchStyle>(j.get_ref<const std::string&>());
    });
}

template <class T>
Json encodeFields(const T& value) {
    Json j = Json::object();
    T::fields(value,
              [&](std::string_view key, const auto& member) { j[std::string(key)] = encodeSetting(member); });
    return j;
}

// Starts from the defaults and reads every listed key; the first failure fails the value.
template <class T>
Result<T, JsonError> decodeFields(const Json& j, std::string path, T start = T()) {
    JsonReader r(j, std::move(path));
    T::fields(start, [&](std::string_view key, auto& member) { readSetting(r, key, member); });
    if (!r.ok()) return fail(*r.error());
    return start;
}

}  // namespace orvane
