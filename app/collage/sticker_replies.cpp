/*
 * Turns text from outside into plain values: pasted pack links into pack names, and JSON bodies
 * into sets, files, packs, problems and the pack file. Each JSON body is parsed, required to be an
 * object and read member by member through a JsonReader, which gathers errors until its ok() is
 * asked; lists and nested objects go to small decoders that receive their path for error messages.
 * One bad required member fails the whole decode, so callers never get a half-filled value. Names
 * meant for the file system or for comparison are limited to or folded as ASCII here. Nothing
 * mutable is shared between calls.
 */
#include "app/collage/sticker_replies.h"

#include <algorithm>

#include "core/base/json.h"
#include "core/base/text.h"

namespace orvane {

namespace {

// Ranges are compared by hand because std::isalnum depends on the locale and is undefined for
// negative char values, which UTF-8 bytes can be.
bool isAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Call only after isHex: any other character falls through to the last line and gives a
// meaningless number. 'B' gives 11.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// Whether the text reads as a URL reference: only characters a reference may hold, escapes
// of two hexadecimal digits, at most one fragment mark.
bool isUrlReference(std::string_view text) {
    // '%' is left out because the loop handles it before this lookup. A space or a non-ASCII byte
    // makes the text no reference.
    static constexpr std::string_view allowed = "-._~:/?#[]@!$&'()*+,;=";
    int fragments = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // Both digits must lie inside the text: in "a%4" the mark is at 1, and 1 + 2 reaches
            // the size 3, so it is refused.
            if (i + 2 >= text.size()) return false;
            if (!isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
            i += 2;
            continue;
        }
        if (c == '#' && ++fragments > 1) return false;
        if (!isAsciiAlnum(c) && allowed.find(c) == std::string_view::npos) return false;
    }
    return true;
}

// Decodes in a single pass: "%41" becomes 4 * 16 + 1 = 65, "A", while "%2541" becomes "%41" and is
// not decoded again. A broken escape is copied as it stands, and "+" stays a plus.
std::string percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2])) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The value of the first query item named "set": none when there is no such item or it has
// no "=".
std::optional<std::string> setItem(std::string_view reference) {
    const auto question = reference.find('?');
    // A "?" after the "#" belongs to the fragment and starts no query.
    const auto hash = reference.find('#');
    if (question == std::string_view::npos || (hash != std::string_view::npos && hash < question))
        return std::nullopt;
    std::string_view query = reference.substr(question + 1);
    query = query.substr(0, query.find('#'));
    if (query.empty()) return std::nullopt;
    while (true) {
        const auto amp = query.find('&');
        const std::string_view item = query.substr(0, amp);
        const auto equals = item.find('=');
        // Items are split before decoding, so an escaped "%26" or "%3D" stays part of a value
        // instead of dividing it. The key is decoded too, so "%73et=Cats" also matches.
        if (percentDecoded(item.substr(0, equals)) == "set") {
            if (equals == std::string_view::npos) return std::nullopt;
            return percentDecoded(item.substr(equals + 1));
        }
        if (amp == std::string_view::npos) return std::nullopt;
        query.remove_prefix(amp + 1);
    }
}

// A required text member that is absent, null or no string fails the reader.
JsonReader& text(JsonReader& r, std::string_view key, std::string& out) { return r.get(key, out); }

// An optional member: absent or null gives none; another kind fails.
void optionalText(JsonReader& r, std::string_view key, std::optional<std::string>& out) {
    // A wrong kind is only recorded in the reader, leaving `out` as none; the caller has to look
    // at r.ok() afterwards to notice it.
    const Json* v = r.find(key);
    if (!v || v->is_null()) return;
    if (!v->is_string()) {
        r.fail(key, "expected a string");
        return;
    }
    out = withoutControls(v->get<std::string>());
}

Result<TelegramStickers::Sticker, JsonError> decodeBotSticker(const Json& v, std::string path) {
    if (!v.is_object()) return fail(JsonError{path, "expected an object"});
    JsonReader r(v, std::move(path));
    TelegramStickers::Sticker s;
    text(r, "file_id", s.fileID);
    text(r, "file_unique_id", s.uniqueID);
    r.get("is_animated", s.isAnimated).get("is_video", s.isVideo);
    if (!r.ok()) return fail(*r.error());
    return s;
}

// Decodes in order and stops at the first bad element, whose error fails the whole list. The index
// is added to the path, so the fourth element is reported under "[3]".
template <class T, class F>
Result<std::vector<T>, JsonError> decodeList(const Json& v, const std::string& path, F element) {
    if (!v.is_array()) return fail(JsonError{path, "expected an array"});
    std::vector<T> out;
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        auto e = element(v[i], path + "[" + std::to_string(i) + "]");
        if (!e) return fail(e.error());
        out.push_back(std::move(e).value());
    }
    return out;
}

Result<TelegramStickers::StickerSet, JsonError> decodeSet(const Json& v, std::string path) {
    if (!v.is_object()) return fail(JsonError{path, "expected an object"});
    JsonReader r(v, std::move(path));
    TelegramStickers::StickerSet s;
    text(r, "name", s.name);
    text(r, "title", s.title);
    r.getNested("stickers", s.stickers, [](const Json& e, std::string p) {
        return decodeList<TelegramStickers::Sticker>(e, p, decodeBotSticker);
    });
    if (!r.ok()) return fail(*r.error());
    s.title = withoutControls(s.title);
    return s;
}

Result<TelegramStickers::File, JsonError> decodeBotFile(const Json& v, std::string path) {
    if (!v.is_object()) return fail(JsonError{path, "expected an object"});
    JsonReader r(v, std::move(path));
    TelegramStickers::File f;
    text(r, "file_path", f.path);
    if (!r.ok()) return fail(*r.error());
    return f;
}

// Opens the common envelope and hands a "result" that is present and not null to `decode`. An
// error inside the result returns at once, ahead of errors the reader has noted for the envelope.
// A reply with ok false and no result still decodes, so the caller must look at both fields.
template <class T, class Decode>
Result<TelegramStickers::Reply<T>, JsonError> decodeReply(std::string_view body, Decode decode) {
    auto parsed = parseJson(body);
    if (!parsed) return fail(parsed.error());
    const Json& v = *parsed;
    if (!v.is_object()) return fail(JsonError{"$", "expected an object"});
    JsonReader r(v);
    TelegramStickers::Reply<T> reply;
    r.get("ok", reply.ok);
    if (const Json* result = r.find("result"); result && !result->is_null()) {
        auto decoded = decode(*result, r.pathOf("result"));
        if (!decoded) return fail(decoded.error());
        reply.result = std::move(decoded).value();
    }
    optionalText(r, "description", reply.description);
    if (!r.ok()) return fail(*r.error());
    return reply;
}

Result<StickerService::Sticker, JsonError> decodeServiceSticker(const Json& v, std::string path) {
    if (!v.is_object()) return fail(JsonError{path, "expected an object"});
    JsonReader r(v, std::move(path));
    StickerService::Sticker s;
    text(r, "id", s.id);
    text(r, "format", s.format);
    text(r, "url", s.url);
    if (!r.ok()) return fail(*r.error());
    return s;
}

Result<Json, JsonError> parseObject(std::string_view body) {
    auto parsed = parseJson(body);
    if (!parsed) return fail(parsed.error());
    if (!parsed->is_object()) return fail(JsonError{"$", "expected an object"});
    return std::move(parsed).value();
}

}  // namespace

// Video is tested first, so a sticker with both flags set is named ".webm".
std::string TelegramStickers::Sticker::fileName() const {
    if (isVideo) return uniqueID + ".webm";
    if (isAnimated) return uniqueID + ".tgs";
    return uniqueID + ".webp";
}

std::optional<std::string> TelegramStickers::packName(std::string_view text) {
    const std::string_view trimmed = trimWhitespace(text);
    std::string candidate(trimmed);
    if (isUrlReference(trimmed)) {
        // A "set" item with "=" wins even when its value is empty: "?set=" ends as no name,
        // without trying the marker.
        if (auto set = setItem(trimmed)) {
            candidate = std::move(*set);
        } else {
            static constexpr std::string_view marker = "addstickers/";
            const auto at = trimmed.find(marker);
            if (at != std::string_view::npos) candidate = std::string(trimmed.substr(at + marker.size()));
        }
    }
    candidate = candidate.substr(0, candidate.find_first_of("?#/"));
    if (candidate.empty() || candidate.size() > 64) return std::nullopt;
    const bool plain =
        std::all_of(candidate.begin(), candidate.end(), [](char c) { return isAsciiAlnum(c) || c == '_'; });
    if (!plain) return std::nullopt;
    return candidate;
}

Result<TelegramStickers::Reply<TelegramStickers::StickerSet>, JsonError> TelegramStickers::decodeStickerSet(
    std::string_view body) {
    return decodeReply<StickerSet>(body, decodeSet);
}

Result<TelegramStickers::Reply<TelegramStickers::File>, JsonError> TelegramStickers::decodeFile(
    std::string_view body) {
    return decodeReply<File>(body, decodeBotFile);
}

// std::less<> allows lookups by string_view without building a string. The set is built once, on
// first use, and lives until the program ends.
const std::set<std::string, std::less<>>& StickerService::formats() {
    static const std::set<std::string, std::less<>> f{"webp", "webm", "tgs"};
    return f;
}

// Both parts come from the server's reply and become a file name, so neither is used unchecked.
// The id "../a" gives none.
std::optional<std::string> StickerService::Sticker::fileName() const {
    if (!formats().contains(format) || !isSafe(id)) return std::nullopt;
    return id + "." + format;
}

// With neither dots nor slashes allowed, a passing text can be neither ".." nor a path of several
// parts.
bool StickerService::isSafe(std::string_view text) {
    if (text.empty() || text.size() > 128) return false;
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return isAsciiAlnum(c) || c == '_' || c == '-'; });
}

// Sizes are compared first because std::equal reads as many characters of `asked` as `replied`
// has. "Cats" matches "cATS"; only ASCII letters are folded.
bool StickerService::isSamePack(std::string_view replied, std::string_view asked) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return replied.size() == asked.size() && std::equal(replied.begin(), replied.end(), asked.begin(),
                                                        [&](char a, char b) { return lower(a) == lower(b); });
}

Result<StickerService::Pack, JsonError> StickerService::decodePack(std::string_view body) {
    auto object = parseObject(body);
    if (!object) return fail(object.error());
    JsonReader r(*object);
    Pack pack;
    text(r, "name", pack.name);
    text(r, "title", pack.title);
    r.getNested("stickers", pack.stickers,
                [](const Json& e, std::string p) { return decodeList<Sticker>(e, p, decodeServiceSticker); });
    if (!r.ok()) return fail(*r.error());
    pack.title = withoutControls(pack.title);
    return pack;
}

// The message is optional and the error code is not: a body without a string "error" fails to
// decode.
Result<StickerService::Problem, JsonError> StickerService::decodeProblem(std::string_view body) {
    auto object = parseObject(body);
    if (!object) return fail(object.error());
    JsonReader r(*object);
    Problem problem;
    text(r, "error", problem.error);
    optionalText(r, "message", problem.message);
    if (!r.ok()) return fail(*r.error());
    return problem;
}

// The reason for a failure is dropped: broken JSON and a missing member both come back as none.
std::optional<PackFile> PackFile::decode(std::string_view body) {
    auto object = parseObject(body);
    if (!object) return std::nullopt;
    JsonReader r(*object);
    PackFile file;
    text(r, "name", file.name);
    text(r, "title", file.title);
    if (!r.ok()) return std::nullopt;
    // Written by an earlier version, which stored a server's title as it came.
    file.title = withoutControls(file.title);
    return file;
}

// Texts are written as they are, while decode() passes the title through withoutControls, so a
// title with control characters does not come back unchanged.
std::optional<std::string> PackFile::encode() const {
    return serializeJson(Json{{"name", name}, {"title", title}});
}

}  // namespace orvane
