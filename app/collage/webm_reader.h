#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"

namespace orvane {

// A reader of the WebM video stickers that sticker packs hold: it walks the EBML element tree
// of a whole file in memory and keeps the first video track's codec and size and the compressed
// frames of that track with their times and alpha side data. It decodes nothing. Damaged
// structure ends the walk of its level and keeps what came before, so a truncated file still
// gives its earlier frames.
class WebM {
public:
    struct Frame {
        double time = 0;                                 // presentation time, seconds
        std::vector<std::uint8_t> data;                  // the block payload after its header
        std::optional<std::vector<std::uint8_t>> alpha;  // BlockAdditional of BlockAddID 1
        bool operator==(const Frame&) const = default;
    };

    enum class Failure {
        notWebM,   // does not begin with the EBML header element
        noVideo,   // no video track, or no frames
        tooDeep,   // elements nested deeper than kMaxDepth
        tooLarge,  // more than kMaxBytes of data or kMaxFrames frames
    };

    // Nesting of real stickers stays below ten levels; the walk refuses more.
    static constexpr int kMaxDepth = 32;
    static constexpr std::size_t kMaxBytes = std::size_t{64} << 20;
    static constexpr std::size_t kMaxFrames = 1 << 16;

    [[nodiscard]] static Result<WebM, Failure> parse(std::span<const std::uint8_t> data);
    // Whether the data holds all that its own element sizes promise: the elements before the
    // Segment and the Segment itself end within it. A Segment of unknown size runs to the end
    // of the data, so there the data must end on a whole element and hold a readable frame.
    // A file cut where an unknown size leaves off on a whole element still passes.
    [[nodiscard]] static bool isWhole(std::span<const std::uint8_t> data);

    std::int64_t width() const { return width_; }
    std::int64_t height() const { return height_; }
    const std::string& codec() const { return codec_; }
    const std::vector<Frame>& frames() const { return frames_; }

private:
    WebM() = default;
    friend class WebMWalk;

    std::int64_t width_ = 0;
    std::int64_t height_ = 0;
    std::string codec_;
    std::vector<Frame> frames_;
};

std::string_view toString(WebM::Failure failure);

}  // namespace orvane
