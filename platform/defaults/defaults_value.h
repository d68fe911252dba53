#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/choice.h"
#include "core/base/json_fwd.h"
#include "core/base/result.h"

namespace orvane {

// One stored user default. The kinds stay distinct through storage: an integer never comes
// back as a double, 2.0 never as an integer, bytes never as a string.
class DefaultsValue {
public:
    enum class Type { boolean, integer, real, string, data, array, dictionary };

    using Bytes = std::vector<std::uint8_t>;
    using Array = std::vector<DefaultsValue>;
    using Dictionary = std::map<std::string, DefaultsValue, std::less<>>;

    DefaultsValue(bool b) : v_(b) {}
    // Any integer type; unsigned values past the int64 range are clamped to its maximum.
    template <std::integral I>
    requires(!std::same_as<I, bool>) DefaultsValue(I i) : v_(toInt64(i)) {}
    DefaultsValue(double d) : v_(d) {}
    DefaultsValue(std::string s) : v_(std::move(s)) {}
    DefaultsValue(std::string_view s) : v_(std::string(s)) {}
    DefaultsValue(const char* s) : v_(std::string(s)) {}
    DefaultsValue(Bytes b) : v_(std::move(b)) {}
    DefaultsValue(Array a) : v_(std::move(a)) {}
    DefaultsValue(Dictionary d) : v_(std::move(d)) {}

    Type type() const { return static_cast<Type>(v_.index()); }

    // Exact kind only (no conversions); null when the value is of another kind.
    const bool* ifBool() const { return std::get_if<bool>(&v_); }
    const std::int64_t* ifInteger() const { return std::get_if<std::int64_t>(&v_); }
    const double* ifReal() const { return std::get_if<double>(&v_); }
    const std::string* ifString() const { return std::get_if<std::string>(&v_); }
    const Bytes* ifData() const { return std::get_if<Bytes>(&v_); }
    const Array* ifArray() const { return std::get_if<Array>(&v_); }
    const Dictionary* ifDictionary() const { return std::get_if<Dictionary>(&v_); }

    // False when the file could not hold the value: a NaN or infinite double, or a string or
    // dictionary key that is not UTF-8, anywhere inside.
    bool isStorable() const;

    bool operator==(const DefaultsValue&) const = default;

private:
    template <class I>
    static std::int64_t toInt64(I i) {
        if constexpr (std::is_unsigned_v<I> && sizeof(I) >= sizeof(std::int64_t)) {
            constexpr auto maxI64 = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
            return static_cast<std::int64_t>(i > maxI64 ? maxI64 : i);
        } else {
            return static_cast<std::int64_t>(i);
        }
    }

    // Order matches `Type`.
    std::variant<bool, std::int64_t, double, std::string, Bytes, Array, Dictionary> v_;
};

template <>
struct Choice<DefaultsValue::Type> {
    using T = DefaultsValue::Type;
    static constexpr std::array<ChoiceCase<T>, 7> cases{{
        {T::boolean, "boolean"},
        {T::integer, "integer"},
        {T::real, "real"},
        {T::string, "string"},
        {T::data, "data"},
        {T::array, "array"},
        {T::dictionary, "dictionary"},
    }};
};

// Keys must be UTF-8 to be written.
bool isStorableDefaultsKey(std::string_view key);

// The JSON form of the defaults file. Booleans, strings, arrays and objects map directly; an
// integer is a JSON number without fraction or exponent, a double always has one ("2.0");
// bytes are {"$data": "<base64>"}; inside a nested dictionary a key that begins with "$" is
// written with one more "$" so no dictionary can be taken for bytes.
Json encodeDefaultsValue(const DefaultsValue& v);
Result<DefaultsValue, JsonError> decodeDefaultsValue(const Json& j, const std::string& path = "$");

// The whole file: one JSON object of key -> value (keys at this level are never escaped).
Json encodeDefaultsDocument(const DefaultsValue::Dictionary& values);
// Strict: one value that does not decode fails the whole.
Result<DefaultsValue::Dictionary, JsonError> decodeDefaultsDocument(const Json& j);

// Forgiving: every key whose value decodes is kept, every other one is left out with why.
struct DefaultsDocument {
    struct Dropped {
        std::string key;
        JsonError error;
    };
    DefaultsValue::Dictionary values;
    std::vector<Dropped> dropped;
};
// Fails only when the top level is no object.
Result<DefaultsDocument, JsonError> decodeDefaultsDocumentLeniently(const Json& j);

}  // namespace orvane
