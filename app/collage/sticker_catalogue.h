#pragma once

#include <QUrl>
#include <filesystem>
#include <optional>
#include <string>

#include "app/collage/sticker_http.h"
#include "app/collage/sticker_pack_folder.h"
#include "app/collage/sticker_replies.h"

namespace orvane {

// Packs from a sticker catalogue server: GET base/v1/packs/NAME gives the pack with one
// address per sticker file. Runs on the downloading thread.
struct StickerCatalogue {
    StickerCatalogue() = delete;

    // base + "/v1/packs/" + name; a base path is kept, a trailing "/" does not double.
    static QUrl packURL(const QUrl& base, const std::string& name);
    // An absolute https address, http to "localhost" or "127.0.0.1", or a path relative to the
    // base; none for any other address and for a path with "." or ".." in it.
    static std::optional<QUrl> fileURL(const StickerService::Sticker& sticker, const QUrl& base);

    // The pack, or a sentence for the user.
    static Result<StickerService::Pack, StickerError> ask(StickerHttp& http, const QUrl& url);

    // Fetches the pack's missing sticker files into packs/NAME and writes "pack.json" last.
    // Stickers of an unknown format, with an unsafe id or an unusable address are skipped.
    static Result<Unit, StickerError> download(StickerHttp& http, const std::string& name, const QUrl& base,
                                               const std::filesystem::path& packs,
                                               const PackProgress& progress);
};

}  // namespace orvane
