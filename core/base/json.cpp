/*
 * Reads outside JSON and writes it back as text, turning the library's JSON exceptions into
 * failures or empty results. Text is parsed whole by parseJson, or first cut by splitJsonObject,
 * which only finds where members begin and end so their values can be parsed later. Parsed values
 * go to the strict converters, directly or through JsonReader, whose getters look up the key,
 * convert the value and keep the first failure in error_ while later reads go on.
 */
#include "core/base/json.h"

#include <cmath>
#include <limits>

namespace orvane {

std::optional<bool> jsonBool(const Json& v) {
    if (!v.is_boolean()) return std::nullopt;
    return v.get<bool>();
}

std::optional<std::int64_t> jsonInt64(const Json& v) {
    // The library's is_number_integer is also true for unsigned values, so these are tested first;
    // otherwise 2^63 would come out negative instead of giving no value.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (!std::isfinite(d) || std::trunc(d) != d) return std::nullopt;
        // 2^63 itself is out of range; everything below it converts exactly.
        if (d < -9223372036854775808.0 || d >= 9223372036854775808.0) return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

std::optional<int> jsonInt(const Json& v) {
    auto i = jsonInt64(v);
    if (!i || *i < std::numeric_limits<int>::min() || *i > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*i);
}

std::optional<double> jsonDouble(const Json& v) {
    if (!v.is_number()) return std::nullopt;
    const double d = v.get<double>();
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

std::optional<std::string> jsonString(const Json& v) {
    if (!v.is_string()) return std::nullopt;
    return v.get<std::string>();
}

Result<Json, JsonError> parseJson(std::string_view text) {
    // The parser keeps its own stack rather than recursing, so it reads any depth; a container
    // past the bound is dropped as it starts (with all inside it) and the document refused.
    bool tooDeep = false;
    // The depth passed in counts the containers already open: the outermost starts at 0, the
    // hundredth at 99, and the next arrives with 100 and is refused.
    auto bound = [&](int depth, Json::parse_event_t event, Json&) {
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
            depth >= kMaxJsonDepth) {
            tooDeep = true;
            return false;
        }
        return true;
    };
    Json j;
    // out_of_range derives from Json::exception, so its handler has to come first to give its own
    // message.
    try {
        j = Json::parse(text.begin(), text.end(), bound);
    } catch (const Json::out_of_range& e) {
        // 406: a number past the double range.
        return fail(JsonError{"$", e.id == 406 ? "number out of range" : "malformed JSON"});
    } catch (const Json::exception&) {
        return fail(JsonError{"$", "malformed JSON"});
    }
    // Dropping a container lets the parse go on and succeed with that part absent, so the flag
    // must be checked before the value is returned.
    if (tooDeep) return fail(JsonError{"$", "nested too deeply"});
    if (j.is_discarded()) return fail(JsonError{"$", "malformed JSON"});
    return j;
}

namespace {

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skipSpace(std::string_view text, std::size_t i) {
    while (i < text.size() && isJsonSpace(text[i])) ++i;
    return i;
}

// The end of the string literal opening at `i` (one past its closing quote); npos when it
// never closes.
std::size_t stringEnd(std::string_view text, std::size_t i) {
    for (++i; i < text.size(); ++i) {
        // An escaped character is stepped over with its backslash, so in "a\"b" the inner quote
        // does not close the literal. A backslash at the very end runs past the text and gives
        // npos.
        if (text[i] == '\\')
            ++i;
        else if (text[i] == '"')
            return i + 1;
    }
    return std::string_view::npos;
}

}  // namespace

Result<std::vector<JsonMember>, JsonError> splitJsonObject(std::string_view text) {
    const auto malformed = [] { return fail(JsonError{"$", "malformed JSON"}); };
    std::size_t i = 0;
    if (text.starts_with("\xEF\xBB\xBF")) i = 3;  // a byte order mark, as the parser allows
    i = skipSpace(text, i);
    if (i == text.size()) return malformed();
    if (text[i] != '{') return fail(JsonError{"$", "expected an object"});
    i = skipSpace(text, i + 1);
    std::vector<JsonMember> members;
    if (i < text.size() && text[i] == '}') {
        i = skipSpace(text, i + 1);
        if (i != text.size()) return malformed();
        return members;
    }
    for (;;) {
        if (i >= text.size() || text[i] != '"') return malformed();
        const std::size_t keyEnd = stringEnd(text, i);
        if (keyEnd == std::string_view::npos) return malformed();
        // The key goes through the real parser so that its escapes are decoded and a bad one is
        // refused.
        auto key = parseJson(text.substr(i, keyEnd - i));
        if (!key || !key->is_string()) return malformed();
        i = skipSpace(text, keyEnd);
        if (i >= text.size() || text[i] != ':') return malformed();
        i = skipSpace(text, i + 1);

        // The value runs to the first "," or "}" outside strings and brackets; whether it is
        // valid is for its own parse to say.
        const std::size_t valueStart = i;
        // In {"a": [1,2], "b": 3} the comma inside the brackets is met at depth 1 and skipped, and
        // the one after them at depth 0 ends the value. Kinds of bracket are not matched, and a
        // stray ] at depth 0 stays in the value's text.
        std::size_t depth = 0;
        for (; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '"') {
                i = stringEnd(text, i);
                if (i == std::string_view::npos) return malformed();
                // stringEnd gives the index past the closing quote; stepping back lets the loop's
                // increment land there, so a comma right after the string is still seen.
                --i;
            } else if (c == '[' || c == '{') {
                ++depth;
            } else if (c == ']' || c == '}') {
                if (depth == 0 && c == '}') break;
                if (depth > 0) --depth;
            } else if (c == ',' && depth == 0) {
                break;
            }
        }
        if (i >= text.size()) return malformed();
        std::size_t valueEnd = i;
        while (valueEnd > valueStart && isJsonSpace(text[valueEnd - 1])) --valueEnd;
        // The value is a view into `text`, whose buffer must outlive the members; the key is an
        // owned copy. Repeated keys stay separate members, and {"a":} gives an empty view.
        members.push_back({key->get<std::string>(), text.substr(valueStart, valueEnd - valueStart)});

        if (text[i] == '}') break;
        // After a comma the loop demands another key, so a trailing comma as in {"a":1,} is
        // malformed.
        i = skipSpace(text, i + 1);
    }
    i = skipSpace(text, i + 1);
    if (i != text.size()) return malformed();
    return members;
}

std::optional<std::string> serializeJson(const Json& v) {
    try {
        return v.dump();
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> serializeJson(const Json& v, int indent) {
    try {
        // The library takes a negative indent as compact output; clamping to 0 keeps the line
        // breaks.
        return v.dump(indent < 0 ? 0 : indent);
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

// The reader holds a reference to `object`, which must outlive it. A value of another kind is
// recorded here as the first failure, so require adds none of its own.
JsonReader::JsonReader(const Json& object, std::string path) : object_(object), path_(std::move(path)) {
    if (!object_.is_object()) error_ = JsonError{path_, "expected an object"};
}

const Json* JsonReader::find(std::string_view key) const {
    if (!object_.is_object()) return nullptr;
    auto it = object_.find(key);
    return it == object_.end() ? nullptr : &*it;
}

std::string JsonReader::pathOf(std::string_view key) const { return path_ + "." + std::string(key); }

void JsonReader::fail(std::string_view key, std::string message) {
    if (!error_) error_ = JsonError{pathOf(key), std::move(message)};
}

void JsonReader::fail(const JsonError& e) {
    if (!error_) error_ = e;
}

const Json* JsonReader::require(std::string_view key) {
    if (!object_.is_object()) return nullptr;
    const Json* v = find(key);
    if (!v) fail(key, "missing");
    return v;
}

// `f` gives no value both for a wrong type and for a number out of range, so the two share one
// message: 2.7 read as an int reports "expected an integer".
template <class T, class F>
JsonReader& JsonReader::getWith(std::string_view key, T& out, F f, const char* what) {
    if (const Json* v = require(key)) {
        if (auto d = f(*v))
            out = *d;
        else
            fail(key, std::string("expected ") + what);
    }
    return *this;
}

JsonReader& JsonReader::get(std::string_view key, bool& out) { return getWith(key, out, jsonBool, "a boolean"); }
JsonReader& JsonReader::get(std::string_view key, int& out) { return getWith(key, out, jsonInt, "an integer"); }
JsonReader& JsonReader::get(std::string_view key, std::int64_t& out) {
    return getWith(key, out, jsonInt64, "an integer");
}
JsonReader& JsonReader::get(std::string_view key, double& out) {
    return getWith(key, out, jsonDouble, "a number");
}
JsonReader& JsonReader::get(std::string_view key, std::string& out) {
    return getWith(key, out, jsonString, "a string");
}

// A key holding JSON null counts as present, so it is recorded as a failure, unlike an absent key.
JsonReader& JsonReader::getOptional(std::string_view key, std::optional<double>& out) {
    if (const Json* v = find(key)) {
        if (auto d = jsonDouble(*v))
            out = *d;
        else
            fail(key, "expected a number");
    }
    return *this;
}

JsonReader& JsonReader::getOptional(std::string_view key, std::optional<std::string>& out) {
    if (const Json* v = find(key)) {
        if (auto d = jsonString(*v))
            out = *d;
        else
            fail(key, "expected a string");
    }
    return *this;
}

}  // namespace orvane
