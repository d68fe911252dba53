/*
 * Turns a pack name into a folder of sticker files: download asks the server for the pack, checks
 * that the reply is for the requested name, fetches the files the folder lacks and finishes the
 * folder last. ask turns failed replies into sentences for the user, so download only passes its
 * errors on. Pack addresses and relative sticker paths are both built by withSegments, which keeps
 * them on the base server. No state is kept between calls; a repeated download resumes by what the
 * folder already has.
 */
#include "app/collage/sticker_catalogue.h"

#include <string_view>
#include <vector>

namespace orvane {

namespace {

StickerError catalogueFailure(std::string message) { return StickerFailure{std::move(message)}; }

constexpr const char* unclear = "Сервер стикеров ответил непонятно — попробуйте позже";

// The scheme as written, case kept: letters, digits, "+", "-" and "." before the first ":".
std::optional<std::string_view> schemeOf(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    const std::string_view scheme = text.substr(0, colon);
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    // A "/" before the colon fails the loop below, so "cats/1:2.webm" has no scheme and is read as
    // a relative path.
    if (!letter(scheme.front())) return std::nullopt;
    for (char c : scheme) {
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    return scheme;
}

// Segments must come percent-encoded: they are joined as they stand, and tolerant parsing keeps
// their escapes instead of encoding "%" again. Only the path of the copy changes, so the base's
// host and port stay.
QUrl withSegments(const QUrl& base, const std::vector<QByteArray>& segments) {
    QString path = base.path(QUrl::FullyEncoded);
    while (path.endsWith('/')) path.chop(1);
    for (const QByteArray& segment : segments) path += '/' + QString::fromLatin1(segment);
    QUrl url = base;
    url.setPath(path, QUrl::TolerantMode);
    return url;
}

}  // namespace

// The name is escaped as one segment: a "/" in it becomes "%2F" and adds no path level.
QUrl StickerCatalogue::packURL(const QUrl& base, const std::string& name) {
    return withSegments(
        base, {QByteArray(StickerService::version.data()), QByteArray(StickerService::packsSegment.data()),
               QUrl::toPercentEncoding(QString::fromStdString(name))});
}

std::optional<QUrl> StickerCatalogue::fileURL(const StickerService::Sticker& sticker, const QUrl& base) {
    const std::string_view text = sticker.url;
    if (const auto scheme = schemeOf(text)) {
        const QUrl url(QString::fromStdString(sticker.url), QUrl::StrictMode);
        // "localhost:8080/a.webm" reads as having the scheme "localhost"; it ends here, having no
        // host.
        if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
        if (*scheme == "https") return url;
        if (*scheme == "http" &&
            (url.host() == QLatin1String("localhost") || url.host() == QLatin1String("127.0.0.1")))
            return url;
        return std::nullopt;
    }
    std::vector<QByteArray> segments;
    std::size_t start = 0;
    // The end of the text closes a piece just as "/" does. Empty pieces are dropped, so "//a//b"
    // gives a and b under the base, and an empty text gives no segments.
    while (start <= text.size()) {
        auto slash = text.find('/', start);
        if (slash == std::string_view::npos) slash = text.size();
        const std::string_view piece = text.substr(start, slash - start);
        if (piece == "." || piece == "..") return std::nullopt;
        if (!piece.empty())
            segments.push_back(QUrl::toPercentEncoding(
                QString::fromUtf8(piece.data(), static_cast<qsizetype>(piece.size()))));
        start = slash + 1;
    }
    if (segments.empty()) return std::nullopt;
    return withSegments(base, segments);
}

Result<StickerService::Pack, StickerError> StickerCatalogue::ask(StickerHttp& http, const QUrl& url) {
    // get, not fetch: fetch replaces a non-200 reply with its own sentence, while the status and
    // body are needed below.
    auto response = http.get(url, http.options().maxReplyBytes);
    if (!response) {
        switch (response.error().cause) {
            case PlatformFailure::Cause::cutOff:
                return fail(catalogueFailure("Сервер стикеров оборвал ответ — попробуйте позже"));
            case PlatformFailure::Cause::malformed:
                return fail(catalogueFailure(unclear));
            case PlatformFailure::Cause::network:
                break;
        }
        return fail(catalogueFailure("Сервер стикеров недоступен — проверьте интернет"));
    }
    if (response->tooBig)
        return fail(catalogueFailure("Сервер стикеров прислал слишком большой ответ — попробуйте позже"));
    const int status = response->status;
    const std::string httpText =
        "Сервер стикеров ответил ошибкой (HTTP " + std::to_string(status) + ") — попробуйте позже";
    if (status == 200) {
        if (auto pack = StickerService::decodePack(response->body)) return std::move(pack).value();
    }
    // The code in the body decides first; for an unknown code the server's own message is shown,
    // and the HTTP status is the last resort.
    const auto problem = StickerService::decodeProblem(response->body);
    if (!problem) return fail(catalogueFailure(httpText));
    if (problem->error == "not_found")
        return fail(catalogueFailure("Такого стикерпака нет — проверьте ссылку"));
    if (problem->error == "rate_limited")
        return fail(catalogueFailure("Сервер стикеров занят — попробуйте через минуту"));
    if (problem->error == "too_big") return fail(catalogueFailure("Пак слишком большой для сервера"));
    return fail(catalogueFailure(problem->message.value_or(httpText)));
}

Result<Unit, StickerError> StickerCatalogue::download(StickerHttp& http, const std::string& name,
                                                      const QUrl& base, const std::filesystem::path& packs,
                                                      const PackProgress& progress) {
    auto pack = ask(http, packURL(base, name));
    if (!pack) return fail(pack.error());
    // The server's name becomes a folder name, and it must be the pack that was asked for.
    if (!StickerService::isSafe(pack->name) || !StickerService::isSamePack(pack->name, name))
        return fail(catalogueFailure(unclear));
    // The total counts skipped stickers too, and handled runs for them as well, so progress can
    // reach it.
    if (progress.described) progress.described(pack->title, static_cast<int>(pack->stickers.size()));
    auto folder = StickerPackFolder::create(packs, pack->name);
    if (!folder) return fail(folder.error());

    for (std::size_t i = 0; i < pack->stickers.size(); ++i) {
        const auto& sticker = pack->stickers[i];
        const auto fileName = sticker.fileName();
        // No file name means no address, so a set url also proves that fileName may be
        // dereferenced below.
        const auto url = fileName ? fileURL(sticker, base) : std::nullopt;
        if (url && !StickerPackFolder::has(*folder, *fileName)) {
            auto bytes = http.fetch(*url, maxStickerFileBytes);
            if (!bytes) return fail(bytes.error());
            auto written = StickerPackFolder::writeSticker(*folder, *fileName, *bytes);
            if (!written) return fail(written.error());
        }
        if (progress.handled) progress.handled(static_cast<int>(i + 1));
    }
    // Reached only when no fetch or write failed.
    return StickerPackFolder::finish(*folder, pack->name, pack->title);
}

}  // namespace orvane
