#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json_fwd.h"
#include "core/base/result.h"

namespace orvane {

// The messenger's bot interface: pack links and the replies about sticker sets and files.
// Pure values; usable from any thread.
struct TelegramStickers {
    TelegramStickers() = delete;

    struct Sticker {
        std::string fileID;
        std::string uniqueID;
        bool isAnimated = false;
        bool isVideo = false;
        // The unique id with "webm" for video, else "tgs" for animated, else "webp".
        std::string fileName() const;
        bool operator==(const Sticker&) const = default;
    };

    struct StickerSet {
        std::string name;
        std::string title;
        std::vector<Sticker> stickers;
        bool operator==(const StickerSet&) const = default;
    };

    struct File {
        std::string path;
        bool operator==(const File&) const = default;
    };

    // The envelope of every reply; `result` is none when absent or null.
    template <class T>
    struct Reply {
        bool ok = false;
        std::optional<T> result;
        std::optional<std::string> description;
        bool operator==(const Reply&) const = default;
    };

    // The pack name of a pasted link ("t.me/addstickers/NAME", a link with "?set=NAME", or a
    // bare name): ASCII letters, digits and "_", at most 64.
    static std::optional<std::string> packName(std::string_view text);

    static Result<Reply<StickerSet>, JsonError> decodeStickerSet(std::string_view body);
    static Result<Reply<File>, JsonError> decodeFile(std::string_view body);
};

// The sticker catalogue server's protocol: packs by name, each sticker with its format and
// address. Pure values; usable from any thread.
struct StickerService {
    StickerService() = delete;

    static constexpr std::string_view version = "v1";
    static constexpr std::string_view packsSegment = "packs";
    static const std::set<std::string, std::less<>>& formats();

    struct Sticker {
        std::string id;
        std::string format;
        std::string url;  // absolute, or relative to the server's base address
        // id + "." + format for a known format and a safe id; none otherwise.
        std::optional<std::string> fileName() const;
        bool operator==(const Sticker&) const = default;
    };

    struct Pack {
        std::string name;
        std::string title;
        std::vector<Sticker> stickers;
        bool operator==(const Pack&) const = default;
    };

    struct Problem {
        std::string error;
        std::optional<std::string> message;
        bool operator==(const Problem&) const = default;
    };

    // A name fit to be a file or folder name: 1…128 ASCII letters, digits, "_" and "-".
    static bool isSafe(std::string_view text);
    // Whether a reply's pack name names the pack that was asked for: pack names differ by more
    // than the case of their letters.
    static bool isSamePack(std::string_view replied, std::string_view asked);

    static Result<Pack, JsonError> decodePack(std::string_view body);
    static Result<Problem, JsonError> decodeProblem(std::string_view body);
};

// The file a sticker pack folder keeps its name and title in.
struct PackFile {
    std::string name;
    std::string title;
    bool operator==(const PackFile&) const = default;

    static constexpr std::string_view fileName = "pack.json";
    // Both members must be strings; others are ignored.
    static std::optional<PackFile> decode(std::string_view body);
    // Compact JSON; none when a text is not valid UTF-8.
    std::optional<std::string> encode() const;
};

}  // namespace orvane
