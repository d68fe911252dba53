#pragma once

#include <optional>
#include <string>

namespace orvane {

// What the environment asks of the sticker downloads, read once at launch.
struct StickerConfig {
    // ORVANE_STICKERS_URL: a sticker server that goes before the user's setting.
    std::optional<std::string> stickersUrl;
    // ORVANE_TELEGRAM_TOKEN: a bot token that goes before the keychain's.
    std::optional<std::string> telegramToken;

    // The value installed at launch; the defaults before that.
    static const StickerConfig& current();
    // Installed by process entry before anything reads it (and by tests).
    static void install(StickerConfig config);
};

}  // namespace orvane
