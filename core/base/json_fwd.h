#pragma once

// The JSON names without the JSON library's full header, for headers: a source file that
// builds, reads or walks values includes "core/base/json.h".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/result.h"

namespace orvane {

using Json = nlohmann::json;

// Strict readers for outside JSON (stored settings, files, replies): a boolean is not a
// number, 2.7 is not an integer (2.0 is), a number outside the target's range is no value,
// and a JSON number that overflowed to infinity is no double.
std::optional<bool> jsonBool(const Json& v);
std::optional<std::int64_t> jsonInt64(const Json& v);
std::optional<int> jsonInt(const Json& v);
std::optional<double> jsonDouble(const Json& v);
std::optional<std::string> jsonString(const Json& v);

struct JsonError {
    std::string path;     // where, as "$.a.b[2]"
    std::string message;  // what was wrong
    std::string describe() const { return path + ": " + message; }
    bool operator==(const JsonError&) const = default;
};

// The most containers (objects and arrays) one document of outside JSON may nest. Real
// documents nest under 20; everything that walks a value (copies, comparisons, decoders)
// recurses, so deeper input is refused before it reaches them.
inline constexpr int kMaxJsonDepth = 100;

// Parses without throwing; a document nested deeper than `kMaxJsonDepth` is refused.
Result<Json, JsonError> parseJson(std::string_view text);

// One member of a top-level JSON object: its key and the text of its value, unparsed.
struct JsonMember {
    std::string key;
    std::string_view value;
};

// Splits a document whose top level is an object into its members, in order, without reading
// the values, so each can be parsed on its own and one bad value costs only its member. Fails
// when the text is no object of that shape (truncated, another kind of top level, a key that
// is not a valid string); a member's value is not checked.
Result<std::vector<JsonMember>, JsonError> splitJsonObject(std::string_view text);

// Serialises without throwing: no value when a string inside is not valid UTF-8.
std::optional<std::string> serializeJson(const Json& v);
// The same, indented by `indent` spaces a level with one member or element a line (objects
// keep their keys sorted), for files people read.
std::optional<std::string> serializeJson(const Json& v, int indent);

// Reads the fields of one JSON object. Every `get` of a required key records the first
// failure (missing key, wrong type, out of range) and leaves its output untouched, so a
// decoder reads all fields and checks `ok()` once at the end.
class JsonReader {
public:
    explicit JsonReader(const Json& object, std::string path = "$");

    bool ok() const { return !error_; }
    const std::optional<JsonError>& error() const { return error_; }

    bool has(std::string_view key) const { return find(key) != nullptr; }
    const Json* find(std::string_view key) const;
    const std::string& path() const { return path_; }
    std::string pathOf(std::string_view key) const;

    JsonReader& get(std::string_view key, bool& out);
    JsonReader& get(std::string_view key, int& out);
    JsonReader& get(std::string_view key, std::int64_t& out);
    JsonReader& get(std::string_view key, double& out);
    JsonReader& get(std::string_view key, std::string& out);

    // Reads with a decoder `std::optional<T>(const Json&)`; no value means a wrong type.
    template <class T, class Decode>
    JsonReader& get(std::string_view key, T& out, Decode&& decode) {
        if (const Json* v = require(key)) {
            if (auto d = decode(*v))
                out = std::move(*d);
            else
                fail(key, "unexpected value");
        }
        return *this;
    }

    // Reads a nested value with a decoder `Result<T, JsonError>(const Json&, std::string path)`;
    // the nested decoder's own failure, with its deeper path, becomes this reader's failure.
    template <class T, class Decode>
    JsonReader& getNested(std::string_view key, T& out, Decode&& decode) {
        if (const Json* v = require(key)) {
            auto r = decode(*v, pathOf(key));
            if (r.ok())
                out = std::move(r).value();
            else
                fail(r.error());
        }
        return *this;
    }

    // Optional keys: absent leaves `out` as it is; present but wrong is a failure.
    JsonReader& getOptional(std::string_view key, std::optional<double>& out);
    JsonReader& getOptional(std::string_view key, std::optional<std::string>& out);

    // Records a failure at `key` (first one wins).
    void fail(std::string_view key, std::string message);
    // Takes over a failure from a nested reader.
    void fail(const JsonError& e);

private:
    const Json* require(std::string_view key);
    template <class T, class F>
    JsonReader& getWith(std::string_view key, T& out, F f, const char* what);

    const Json& object_;
    std::string path_;
    std::optional<JsonError> error_;
};

}  // namespace orvane
