/*
 * Turns stored values into JSON and back while keeping their kind, and decides which values and
 * keys may be stored at all. Encoding recurses over the value; decoding recurses over the JSON in
 * decodeValue(), carrying a path for error messages and a depth that bounds the recursion. The
 * encoder does no checks of its own, so values and keys have to pass the storable tests before
 * they reach it. The strict document decoder is built on the lenient one.
 */
#include "platform/defaults/defaults_value.h"

#include <QByteArray>
#include <cmath>

#include "core/base/json.h"

namespace orvane {

namespace {

constexpr std::string_view kDataKey = "$data";

std::string base64(const DefaultsValue::Bytes& b) {
    const QByteArray raw(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
    const QByteArray text = raw.toBase64();
    return std::string(text.constData(), static_cast<std::size_t>(text.size()));
}

// Decoding aborts at the first invalid character instead of skipping it, so damaged text gives no
// value rather than wrong bytes.
std::optional<DefaultsValue::Bytes> fromBase64(const std::string& s) {
    const auto r = QByteArray::fromBase64Encoding(QByteArray(s.data(), static_cast<qsizetype>(s.size())),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!r) return std::nullopt;
    const QByteArray& d = r.decoded;
    return DefaultsValue::Bytes(reinterpret_cast<const std::uint8_t*>(d.constData()),
                                reinterpret_cast<const std::uint8_t*>(d.constData()) + d.size());
}

// "$data" becomes "$$data" and "$$x" becomes "$$$x"; the decoder takes exactly one "$" off again.
std::string escapeKey(const std::string& k) { return k.starts_with('$') ? "$" + k : k; }

Result<DefaultsValue, JsonError> decodeValue(const Json& j, const std::string& path, int depth);

// JSON text is UTF-8; a string that is not could not be written.
bool isValidUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // i + n is the index of the sequence's last byte; a string that ends before it was cut off
        // in the middle of a character.
        if (i + n >= s.size()) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: for C3 A9, cp starts at 3 and becomes (3 << 6)
            // | 0x29 = 0xE9.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static constexpr std::uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        // `minimum` is indexed by the number of continuation bytes: C0 AF decodes to 0x2F, below
        // minimum[1] = 0x80, and is refused.
        if (cp < minimum[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

}  // namespace

bool isStorableDefaultsKey(std::string_view key) { return isValidUtf8(key); }

// Booleans, integers and bytes match none of the tests and are always storable, as are empty
// containers; one bad element at any level refuses the whole value.
bool DefaultsValue::isStorable() const {
    if (const double* d = ifReal()) return std::isfinite(*d);
    if (const std::string* s = ifString()) return isValidUtf8(*s);
    if (const Array* a = ifArray()) {
        for (const auto& e : *a)
            if (!e.isStorable()) return false;
    }
    if (const Dictionary* m = ifDictionary()) {
        for (const auto& [k, e] : *m)
            if (!isValidUtf8(k) || !e.isStorable()) return false;
    }
    return true;
}

// The getters can be dereferenced unchecked because type() is the variant's own index, so the
// getter in the matching case is not null.
Json encodeDefaultsValue(const DefaultsValue& v) {
    switch (v.type()) {
        case DefaultsValue::Type::boolean:
            return Json(*v.ifBool());
        case DefaultsValue::Type::integer:
            return Json(*v.ifInteger());
        case DefaultsValue::Type::real:
            return Json(*v.ifReal());
        case DefaultsValue::Type::string:
            return Json(*v.ifString());
        case DefaultsValue::Type::data:
            return Json::object({{std::string(kDataKey), base64(*v.ifData())}});
        case DefaultsValue::Type::array: {
            Json a = Json::array();
            for (const auto& e : *v.ifArray()) a.push_back(encodeDefaultsValue(e));
            return a;
        }
        case DefaultsValue::Type::dictionary: {
            Json o = Json::object();
            for (const auto& [k, e] : *v.ifDictionary()) o[escapeKey(k)] = encodeDefaultsValue(e);
            return o;
        }
    }
    // Reached only when type() is outside the enumeration; the null it gives is refused by the
    // decoder.
    return Json();
}

namespace {

// The path grows on the way down, so an error in the third element under the key "a" is reported
// at "$.a[2]". The first failure ends the whole value, and no partial array or dictionary comes
// back.
Result<DefaultsValue, JsonError> decodeValue(const Json& j, const std::string& path, int depth) {
    // The decoder recurses; values built in memory get the same bound as parsed ones.
    if (depth > kMaxJsonDepth) return fail(JsonError{path, "nested too deeply"});
    switch (j.type()) {
        case Json::value_t::boolean:
            return DefaultsValue(j.get<bool>());
        case Json::value_t::number_integer:
            return DefaultsValue(j.get<std::int64_t>());
        // The parser gives non-negative integers this type: 5 fits and stays an integer, while
        // 9223372036854775808 is one past the int64 maximum and becomes a real.
        case Json::value_t::number_unsigned: {
            // Past the int64 range a number can only be kept as a double.
            if (auto i = jsonInt64(j)) return DefaultsValue(*i);
            return DefaultsValue(j.get<double>());
        }
        case Json::value_t::number_float: {
            const double d = j.get<double>();
            if (!std::isfinite(d)) return fail(JsonError{path, "number out of range"});
            return DefaultsValue(d);
        }
        case Json::value_t::string:
            return DefaultsValue(j.get<std::string>());
        case Json::value_t::array: {
            DefaultsValue::Array a;
            a.reserve(j.size());
            for (std::size_t i = 0; i < j.size(); ++i) {
                auto e = decodeValue(j[i], path + "[" + std::to_string(i) + "]", depth + 1);
                if (!e) return fail(e.error());
                a.push_back(std::move(e).value());
            }
            return DefaultsValue(std::move(a));
        }
        case Json::value_t::object: {
            // This is tested before the general walk because the key marks bytes. A dictionary
            // that really has a "$data" key was written with "$$data", which does not match here.
            if (auto it = j.find(kDataKey); it != j.end()) {
                if (j.size() != 1 || !it->is_string())
                    return fail(JsonError{path, "\"$data\" must be the only key and hold a base64 string"});
                auto bytes = fromBase64(it->get<std::string>());
                if (!bytes) return fail(JsonError{path + ".$data", "invalid base64"});
                return DefaultsValue(std::move(*bytes));
            }
            DefaultsValue::Dictionary d;
            for (const auto& [k, e] : j.items()) {
                const std::string where = path + "." + k;
                // The encoder doubles a leading "$", so a single one at this point cannot be a
                // dictionary key it wrote.
                if (k.starts_with('$') && !k.starts_with("$$"))
                    return fail(JsonError{where, "keys beginning with a single \"$\" are reserved"});
                auto v = decodeValue(e, where, depth + 1);
                if (!v) return fail(v.error());
                d.insert_or_assign(k.starts_with('$') ? k.substr(1) : k, std::move(v).value());
            }
            return DefaultsValue(std::move(d));
        }
        case Json::value_t::null:
            return fail(JsonError{path, "null is not a stored value"});
        default:
            return fail(JsonError{path, "unsupported JSON value"});
    }
}

}  // namespace

Result<DefaultsValue, JsonError> decodeDefaultsValue(const Json& j, const std::string& path) {
    return decodeValue(j, path, 0);
}

Json encodeDefaultsDocument(const DefaultsValue::Dictionary& values) {
    Json o = Json::object();
    // Keys go in unescaped, which works because the document decoders walk this outer object
    // themselves and pass only its values to decodeValue(); a top-level "$data" is therefore an
    // ordinary key.
    for (const auto& [k, v] : values) o[k] = encodeDefaultsValue(v);
    return o;
}

Result<DefaultsDocument, JsonError> decodeDefaultsDocumentLeniently(const Json& j) {
    if (!j.is_object()) return fail(JsonError{"$", "expected an object"});
    DefaultsDocument doc;
    for (const auto& [k, e] : j.items()) {
        // Values sit one level inside the document's object, so their depth starts at 1.
        auto v = decodeValue(e, "$." + k, 1);
        if (v)
            doc.values.insert_or_assign(k, std::move(v).value());
        else
            doc.dropped.push_back({k, v.error()});
    }
    return doc;
}

Result<DefaultsValue::Dictionary, JsonError> decodeDefaultsDocument(const Json& j) {
    auto doc = decodeDefaultsDocumentLeniently(j);
    if (!doc) return fail(doc.error());
    // With several bad values, the error given is the first one met in the object's order.
    if (!doc->dropped.empty()) return fail(doc->dropped.front().error);
    return std::move(doc->values);
}

}  // namespace orvane
