#pragma once

#include <QImage>
#include <QString>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvane {

// Turns one animated sticker file into a short run of still images sampled at a requested rate,
// so that the collage can play it as a texture array. ".tgs" (gzip of a Lottie animation, drawn
// by rlottie) and ".webm" (VP9, optionally with an alpha stream) are understood, chosen by the
// lower-cased extension. No state; every call owns its decoders and frees them before it returns.
class StickerFrames {
public:
    // A decoded sticker: images of one size, Format_ARGB32_Premultiplied (premultiplied BGRA
    // bytes), sRGB; `rate` is frames a second at which they are to be shown.
    struct Clip {
        std::vector<QImage> frames;
        double rate = 0;
    };

    // Which moments of an animation of a given length are kept.
    struct Plan {
        int count = 1;
        double step = 0;  // seconds between kept frames
        bool operator==(const Plan&) const = default;
    };

    // Files above this are not read at all.
    static constexpr std::int64_t kMaxFileBytes = 64 << 20;
    // ".tgs" animations are drawn into squares of this side.
    static constexpr int kLottieSide = 256;
    // What a ".tgs" animation may ask for before it is drawn: its inflated size, its nesting,
    // its canvas and precompositions, and its shape items (layers, shapes, every repeater's
    // copies and every use of a precomposition counted) in one frame and over the kept frames.
    static constexpr std::size_t kMaxLottieBytes = 8 << 20;
    static constexpr int kMaxLottieNesting = 64;
    static constexpr double kMaxLottieSide = 4096;
    static constexpr double kMaxLottieShapes = 10000;
    static constexpr double kMaxLottieWork = 300000;

    StickerFrames() = delete;

    // The frames of a ".tgs" or ".webm" file at `rate` frames a second (positive and finite),
    // at most `limit` of them (at least 1 is used); none for another extension, a file that
    // cannot be read or decoded, or when no frame came out. Callable from any thread, also
    // concurrently.
    [[nodiscard]] static std::optional<Clip> clip(const QString& path, double rate, int limit);

    // The same from bytes already in memory, by kind. An animation past the bounds above is
    // not drawn; `refused` then tells why (`clip` logs "stickers: skipped NAME: why").
    [[nodiscard]] static std::optional<Clip> lottieClip(std::span<const std::uint8_t> tgs, double rate,
                                                        int limit, std::string* refused = nullptr);
    // Why an inflated Lottie animation is past the bounds at this rate and limit; none when it
    // is not (or is no animation the reader would take).
    [[nodiscard]] static std::optional<std::string> lottieFault(std::span<const std::uint8_t> json, double rate,
                                                                int limit);
    [[nodiscard]] static std::optional<Clip> webmClip(std::span<const std::uint8_t> webm, double rate,
                                                      int limit);

    // Sampling plan for an animation of `duration` seconds: count = round(rate × duration)
    // within 1…limit, step = min(1 / rate, duration / count).
    static Plan plan(double duration, double rate, int limit);

    // One gzip member to its inflated bytes, or none: bad framing, a stored size of 0 or of
    // 64 MiB and more, or an inflated size other than the stored one.
    [[nodiscard]] static std::optional<std::vector<std::uint8_t>> gunzip(std::span<const std::uint8_t> data);
};

}  // namespace orvane
