#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "app/collage/sticker_http.h"
#include "app/collage/sticker_pack_folder.h"
#include "app/collage/sticker_replies.h"

namespace orvane {

// Packs through the messenger's bot interface with the user's bot token. Runs on the
// downloading thread. The token is part of every request address, so no address and no text
// of the network layer ever leaves this client; its errors have the token cut out.
struct BotStickerClient {
    BotStickerClient() = delete;

    // Fetches the set's missing sticker files into packs/NAME and writes "pack.json" last.
    // `base` is "https://" and the bot interface's host.
    static Result<Unit, StickerError> download(StickerHttp& http, const std::string& name,
                                               const std::string& token, std::string_view base,
                                               const std::filesystem::path& packs,
                                               const PackProgress& progress);

    // `text` with every occurrence of the token replaced, as itself or percent-encoded (once or
    // twice, hex digits in either case, any of its bytes).
    static std::string redact(std::string text, std::string_view token);
};

}  // namespace orvane
