#include "app/collage/bot_sticker_client.h"

#include <QUrl>

namespace orvane {

namespace {

StickerError failure(std::string message) { return StickerFailure{std::move(message)}; }

std::optional<QUrl> urlOf(const std::string& address) {
    QUrl url(QString::fromStdString(address));
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    return url;
}

// Everything but letters, digits and "-._~" percent-encoded, so that an id or a token holding
// "&", "=", "+", "#", "/" or "?" stays one value and changes nothing else of the address.
std::string escaped(const std::string& value, const QByteArray& keep = {}) {
    return QUrl::toPercentEncoding(QString::fromStdString(value), keep).toStdString();
}

// A file path of the bot's reply: plain relative names of letters, digits, "_", "-" and ".",
// none of them "." or "..", so that it stays inside the bot's file folder however it is spelled
// (no "../", no leading "/", no backslash, no percent-encoded dots).
bool isSafeFilePath(std::string_view path) {
    if (path.empty() || path.size() > 512) return false;
    std::size_t start = 0;
    while (true) {
        const auto slash = path.find('/', start);
        const std::string_view name =
            path.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (name.empty() || name == "." || name == "..") return false;
        for (const char c : name) {
            const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                               c == '_' || c == '-' || c == '.';
            if (!plain) return false;
        }
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

// One bot request: the reply's result, or a sentence for the user. The HTTP status is not
// looked at for the answer: the bot interface answers errors with a JSON body too. The server's
// own words never reach the user: an echo of the request carries the token in spellings no
// redaction can know all of, so the sentence is ours, chosen by what the error is.
template <class T, class Decode>
Result<T, StickerError> call(StickerHttp& http, const std::string& address, Decode decode) {
    const auto url = urlOf(address);
    if (!url) return fail(failure("Неверная ссылка"));
    auto response = http.get(*url, http.options().maxReplyBytes);
    if (!response) return fail(StickerError{response.error()});
    if (response->tooBig) return fail(StickerError{PlatformFailure{"ответ сервера слишком большой"}});
    auto reply = decode(response->body);
    if (!reply) return fail(StickerError{PlatformFailure{"ответ сервера не читается"}});
    if (reply->ok && reply->result) return std::move(*reply->result);
    if (reply->ok) return fail(failure("Telegram ответил непонятно — попробуйте позже"));
    const std::string description = reply->description.value_or("");
    const int status = response->status;
    if (description.find("STICKERSET_INVALID") != std::string::npos)
        return fail(failure("Такого стикерпака нет — проверьте ссылку"));
    if (status == 401 || status == 404 || description.find("Unauthorized") != std::string::npos ||
        description.find("Not Found") != std::string::npos)
        return fail(failure("Telegram не принял токен — проверьте его в @BotFather"));
    if (status >= 100 && status <= 599)
        return fail(
            failure("Telegram ответил ошибкой (HTTP " + std::to_string(status) + ") — попробуйте позже"));
    return fail(failure("Telegram ответил ошибкой — попробуйте позже"));
}

Result<Unit, StickerError> fetchPack(StickerHttp& http, const std::string& name, const std::string& token,
                                     std::string_view base, const std::filesystem::path& packs,
                                     const PackProgress& progress) {
    // ":" is the one character of a token's usual form that is not left as it is.
    const std::string bot = "/bot" + escaped(token, ":");
    const std::string api = std::string(base) + bot;
    auto set = call<TelegramStickers::StickerSet>(http, api + "/getStickerSet?name=" + escaped(name),
                                                  TelegramStickers::decodeStickerSet);
    if (!set) return fail(set.error());
    // The set's name and the stickers' unique ids become folder and file names; the set must be
    // the one that was asked for.
    if (!StickerService::isSafe(set->name) || !StickerService::isSamePack(set->name, name))
        return fail(failure("Telegram ответил непонятно — попробуйте позже"));
    if (progress.described) progress.described(set->title, static_cast<int>(set->stickers.size()));
    auto folder = StickerPackFolder::create(packs, set->name);
    if (!folder) return fail(folder.error());

    for (std::size_t i = 0; i < set->stickers.size(); ++i) {
        const auto& sticker = set->stickers[i];
        const std::string fileName = sticker.fileName();
        if (StickerService::isSafe(sticker.uniqueID) && !StickerPackFolder::has(*folder, fileName)) {
            auto file = call<TelegramStickers::File>(
                http, api + "/getFile?file_id=" + escaped(sticker.fileID), TelegramStickers::decodeFile);
            if (!file) return fail(file.error());
            if (!isSafeFilePath(file->path))
                return fail(failure("Telegram ответил непонятно — попробуйте позже"));
            const auto url = urlOf(std::string(base) + "/file" + bot + "/" + file->path);
            if (!url) return fail(failure("Неверная ссылка"));
            auto bytes = http.fetch(*url, maxStickerFileBytes);
            if (!bytes) return fail(bytes.error());
            auto written = StickerPackFolder::writeSticker(*folder, fileName, *bytes);
            if (!written) return fail(written.error());
        }
        if (progress.handled) progress.handled(static_cast<int>(i + 1));
    }
    return StickerPackFolder::finish(*folder, set->name, set->title);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The byte two hex digits at `at` spell, in either case; -1 when they are none.
int hexPair(std::string_view text, std::size_t at) {
    if (at + 1 >= text.size()) return -1;
    const int high = hexDigit(text[at]), low = hexDigit(text[at + 1]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

// The length of the token's spelling that starts at `at`, or 0. Each byte may stand as itself,
// percent-encoded, or percent-encoded twice ("%253A"): servers echo a request's path or query
// as they received it, as they decoded it, or escaped again.
std::size_t spelledAt(std::string_view text, std::size_t at, std::string_view token) {
    std::size_t p = at;
    for (const char wanted : token) {
        const auto byte = static_cast<unsigned char>(wanted);
        const bool escape = p < text.size() && text[p] == '%';
        if (p < text.size() && text[p] == wanted) {
            p += 1;
        } else if (escape && hexPair(text, p + 1) == byte) {
            p += 3;
        } else if (escape && hexPair(text, p + 1) == '%' && hexPair(text, p + 3) == byte) {
            p += 5;
        } else {
            return 0;
        }
    }
    return p - at;
}

}  // namespace

std::string BotStickerClient::redact(std::string text, std::string_view token) {
    static constexpr std::string_view mark = "•••";
    if (token.empty()) return text;
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        if (const std::size_t length = spelledAt(text, at, token)) {
            out += mark;
            at += length;
        } else {
            out += text[at++];
        }
    }
    return out;
}

Result<Unit, StickerError> BotStickerClient::download(StickerHttp& http, const std::string& name,
                                                      const std::string& token, std::string_view base,
                                                      const std::filesystem::path& packs,
                                                      const PackProgress& progress) {
    auto done = fetchPack(http, name, token, base, packs, progress);
    if (done) return done;
    StickerError error = done.error();
    if (auto* f = std::get_if<StickerFailure>(&error)) f->message = redact(std::move(f->message), token);
    if (auto* p = std::get_if<PlatformFailure>(&error))
        p->description = redact(std::move(p->description), token);
    return fail(std::move(error));
}

}  // namespace orvane
