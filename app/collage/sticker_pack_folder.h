#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "app/collage/sticker_http.h"
#include "core/base/result.h"

namespace orvane {

// The largest sticker file; a bigger one is refused while it streams in.
inline constexpr std::size_t maxStickerFileBytes = 4 * 1024 * 1024;

// What a pack download tells its row while it runs; called on the downloading thread.
struct PackProgress {
    // The pack's title and number of stickers, once known.
    std::function<void(const std::string& title, int total)> described;
    // Stickers handled so far, fetched or skipped.
    std::function<void(int done)> handled;
};

// The folder of one downloaded pack: "telegram" in the library folder, then the pack's name.
// Files are written whole or not at all.
struct StickerPackFolder {
    StickerPackFolder() = delete;

    // Creates the folder, with missing parents; `name` must already be a safe name.
    static Result<std::filesystem::path, StickerError> create(const std::filesystem::path& packs,
                                                              const std::string& name);
    // Something (a file, a folder, a link) already lies at the sticker's place.
    static bool has(const std::filesystem::path& folder, const std::string& fileName);
    // Writes the bytes of a fetched file, unless their own framing says they were cut short: a
    // RIFF (WebP) file must have its told size, a gzip stream (an animated sticker) its end, a
    // WebM (a video sticker) the sizes its elements tell. A server that closes in the middle of
    // an answer without a length, or of a chunked one, can leave a body that the network library
    // hands on as whole. Other bytes are taken as they are.
    static Result<Unit, StickerError> writeSticker(const std::filesystem::path& folder,
                                                   const std::string& fileName, std::string_view bytes);
    static Result<Unit, StickerError> write(const std::filesystem::path& folder, const std::string& fileName,
                                            std::string_view bytes);
    // "pack.json", written last.
    static Result<Unit, StickerError> finish(const std::filesystem::path& folder, const std::string& name,
                                             const std::string& title);
};

}  // namespace orvane
