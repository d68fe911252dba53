/*
 * Collects the first video track's properties and its compressed frames from a WebM file held in
 * memory. parse() checks the leading EBML ID and the data size, then WebMWalk reads one element
 * header at a time from the innermost open level: containers are pushed, values go into scratch
 * records, and closing a level passes its record on. Blocks are turned into frames with the
 * cluster time and tick length known at that moment, so the order of elements in the file matters.
 * isWhole() is a separate, flat pass over the element sizes that calls parse() only when a size is
 * unknown.
 */
#include "app/collage/webm_reader.h"

#include <QString>
#include <bit>
#include <limits>

namespace orvane {

namespace {

// The IDs include their length-marker bits, because readId() keeps those bits too. A constant with
// the marker stripped would match nothing.
constexpr std::uint32_t kEbml = 0x1A45DFA3;
constexpr std::uint32_t kSegment = 0x18538067;
constexpr std::uint32_t kInfo = 0x1549A966;
constexpr std::uint32_t kTimecodeScale = 0x2AD7B1;
constexpr std::uint32_t kTracks = 0x1654AE6B;
constexpr std::uint32_t kTrackEntry = 0xAE;
constexpr std::uint32_t kVideo = 0xE0;
constexpr std::uint32_t kTrackNumber = 0xD7;
constexpr std::uint32_t kTrackType = 0x83;
constexpr std::uint32_t kCodecId = 0x86;
constexpr std::uint32_t kPixelWidth = 0xB0;
constexpr std::uint32_t kPixelHeight = 0xBA;
constexpr std::uint32_t kCluster = 0x1F43B675;
constexpr std::uint32_t kTimecode = 0xE7;
constexpr std::uint32_t kSimpleBlock = 0xA3;
constexpr std::uint32_t kBlockGroup = 0xA0;
constexpr std::uint32_t kBlock = 0xA1;
constexpr std::uint32_t kBlockAdditions = 0x75A1;
constexpr std::uint32_t kBlockMore = 0xA6;
constexpr std::uint32_t kBlockAddId = 0xEE;
constexpr std::uint32_t kBlockAdditional = 0xA5;

constexpr std::uint64_t kInt64Max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

struct Range {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// The default is `invalid`, so a size that was never read, because no ID could be read either,
// ends a level in the same way as a damaged one.
struct ElementSize {
    enum Kind { invalid, unknown, known } kind = invalid;
    std::uint64_t value = 0;
};

// The leading zero bits of the first byte, plus one, give the length: 0xAE is a whole ID, while
// 0x1A has three zeros and starts a four-byte one. A first byte below 0x10 would need more than
// four bytes and is refused. `pos` moves only on success.
std::optional<std::uint32_t> readId(std::span<const std::uint8_t> d, std::size_t& pos) {
    if (pos >= d.size() || d[pos] < 0x10) return std::nullopt;
    const std::size_t length = 1 + std::countl_zero(d[pos]);
    if (length > d.size() - pos) return std::nullopt;
    std::uint32_t id = 0;
    for (std::size_t i = 0; i < length; ++i) id = (id << 8) | d[pos + i];
    pos += length;
    return id;
}

// Works like readId() but masks the length marker out of the value. The bytes 0x42 0x10 have
// length 2 and give (2 << 8) | 0x10 = 528. A value with all bits set, such as the single byte
// 0xFF, means that the size is unknown.
ElementSize readSize(std::span<const std::uint8_t> d, std::size_t& pos) {
    if (pos >= d.size() || d[pos] == 0) return {};
    const std::size_t length = 1 + std::countl_zero(d[pos]);
    if (length > d.size() - pos) return {};
    std::uint64_t value = d[pos] & (0xFFu >> length);
    for (std::size_t i = 1; i < length; ++i) value = (value << 8) | d[pos + i];
    pos += length;
    const std::uint64_t allSet = (std::uint64_t{1} << (7 * length)) - 1;
    if (value == allSet) return {ElementSize::unknown, 0};
    return {ElementSize::known, value};
}

// Reads big-endian and stops after eight bytes, which is all the result can hold. An empty range
// gives 0. The range must lie inside the data.
std::uint64_t readUnsigned(std::span<const std::uint8_t> d, Range r) {
    std::uint64_t value = 0;
    const std::size_t end = std::min(r.end, r.begin + 8);
    for (std::size_t i = r.begin; i < end; ++i) value = (value << 8) | d[i];
    return value;
}

std::vector<std::uint8_t> bytes(std::span<const std::uint8_t> d, Range r) {
    return {d.begin() + static_cast<std::ptrdiff_t>(r.begin), d.begin() + static_cast<std::ptrdiff_t>(r.end)};
}

}  // namespace

// The walk keeps its own stack of open elements instead of recursing, so that nesting costs
// memory bounded by kMaxDepth and never the thread's stack.
class WebMWalk {
public:
    explicit WebMWalk(std::span<const std::uint8_t> data) : d_(data) {}

    std::optional<WebM::Failure> run() {
        levels_.reserve(WebM::kMaxDepth);
        levels_.push_back({Kind::plain, 0, d_.size(), 0});
        while (!levels_.empty()) {
            Level& level = levels_.back();
            std::size_t pos = level.pos;
            std::optional<std::uint32_t> id;
            ElementSize size;
            if (pos < level.end) id = readId(d_, pos);
            if (id) size = readSize(d_, pos);
            const std::size_t start = pos;
            std::size_t end = level.end;
            // A child is cut to its parent. If the parent ends at 100 and the child starts at 40
            // with size 80, then 80 < 60 fails and the child runs to 100. An unknown size also
            // runs to the parent's end. The inner min keeps the subtraction from wrapping.
            if (size.kind == ElementSize::known && size.value < end - std::min(end, start))
                end = start + static_cast<std::size_t>(size.value);
            // The level ends at its end, or at a bad ID or size, or at a header past its end.
            if (size.kind == ElementSize::invalid || end < start) {
                if (auto failure = close()) return failure;
                continue;
            }
            // The parent moves past the child before the child is handled. handle() may push a new
            // level, and the walk resumes here only once that level has closed.
            level.pos = end;
            if (auto failure = handle(*id, {start, end})) return failure;
        }
        if (!video_ || result_.frames_.empty()) return WebM::Failure::noVideo;
        return std::nullopt;
    }

    WebM result_;

private:
    enum class Kind { plain, track, trackVideo, group, additions, more };

    // `pos` is where the next child header starts and `end` is one past the last byte, both as
    // offsets into the whole data. Children inherit `clusterTime` when they are opened.
    struct Level {
        Kind kind;
        std::size_t pos;
        std::size_t end;
        std::int64_t clusterTime;
    };

    struct Track {
        std::uint64_t number = 0;
        std::uint64_t type = 0;
        std::string codec;
        std::uint64_t width = 0;
        std::uint64_t height = 0;
    };

    struct Group {
        std::optional<Range> block;
        std::optional<Range> alpha;
        std::int64_t clusterTime = 0;
    };

    // An addition that carries no BlockAddID counts as ID 1, so the default matters for reading
    // alpha.
    struct More {
        std::uint64_t id = 1;
        std::optional<Range> additional;
    };

    // Clears the matching scratch record so that nothing leaks from an earlier sibling. One record
    // of each type is enough, since handle() opens no track, group or addition inside another of
    // its own kind. The root level counts towards the depth limit.
    std::optional<WebM::Failure> open(Kind kind, Range r, std::int64_t clusterTime) {
        if (levels_.size() >= WebM::kMaxDepth) return WebM::Failure::tooDeep;
        levels_.push_back({kind, r.begin, r.end, clusterTime});
        if (kind == Kind::track) track_ = Track{};
        if (kind == Kind::group) group_ = Group{{}, {}, clusterTime};
        if (kind == Kind::more) more_ = More{};
        return std::nullopt;
    }

    // Which IDs mean something depends on the kind of the innermost level. Others need no work,
    // because run() has already moved the level past them.
    std::optional<WebM::Failure> handle(std::uint32_t id, Range r) {
        Level& level = levels_.back();
        switch (level.kind) {
            case Kind::plain:
                switch (id) {
                    case kSegment:
                    case kInfo:
                    case kTracks:
                    case kVideo:
                        return open(Kind::plain, r, level.clusterTime);
                    case kCluster:
                        // A cluster starts at time 0 instead of its parent's time; its own
                        // Timecode, once read, applies to the blocks after it.
                        return open(Kind::plain, r, 0);
                    case kTimecodeScale:
                        timecodeScale_ = readUnsigned(d_, r);
                        return std::nullopt;
                    case kTimecode:
                        // Times past the signed range are outside what stickers use; such a value is skipped.
                        if (const auto t = readUnsigned(d_, r); t <= kInt64Max)
                            level.clusterTime = static_cast<std::int64_t>(t);
                        return std::nullopt;
                    case kTrackEntry:
                        return open(Kind::track, r, level.clusterTime);
                    case kSimpleBlock:
                        return block(r, level.clusterTime, std::nullopt);
                    case kBlockGroup:
                        return open(Kind::group, r, level.clusterTime);
                    default:
                        return std::nullopt;
                }
            case Kind::track:
                switch (id) {
                    case kTrackNumber:
                        track_.number = readUnsigned(d_, r);
                        break;
                    case kTrackType:
                        track_.type = readUnsigned(d_, r);
                        break;
                    case kCodecId: {
                        const auto* chars = reinterpret_cast<const char*>(d_.data() + r.begin);
                        track_.codec =
                            QString::fromUtf8(chars, static_cast<qsizetype>(r.end - r.begin)).toStdString();
                        break;
                    }
                    case kVideo:
                        return open(Kind::trackVideo, r, level.clusterTime);
                    default:
                        break;
                }
                return std::nullopt;
            case Kind::trackVideo:
                if (id == kPixelWidth) track_.width = readUnsigned(d_, r);
                if (id == kPixelHeight) track_.height = readUnsigned(d_, r);
                return std::nullopt;
            case Kind::group:
                // The block is only remembered here. Its alpha may follow it inside the group, so
                // the frame is built when the group closes.
                if (id == kBlock) group_.block = r;
                if (id == kBlockAdditions) return open(Kind::additions, r, level.clusterTime);
                return std::nullopt;
            case Kind::additions:
                if (id == kBlockMore) return open(Kind::more, r, level.clusterTime);
                return std::nullopt;
            case Kind::more:
                if (id == kBlockAddId) more_.id = readUnsigned(d_, r);
                if (id == kBlockAdditional) more_.additional = r;
                return std::nullopt;
        }
        return std::nullopt;
    }

    // Ends the innermost open element and gives what it gathered to its parent.
    std::optional<WebM::Failure> close() {
        const Kind kind = levels_.back().kind;
        levels_.pop_back();
        switch (kind) {
            case Kind::track:
                // Track type 1 is video. The decision waits for the end of the entry because
                // number, type and codec may come in any order, and a second video track changes
                // nothing.
                if (track_.type == 1 && !video_) {
                    video_ = track_.number;
                    result_.codec_ = track_.codec;
                    // Sizes past the signed range are treated as not given.
                    result_.width_ = track_.width <= kInt64Max ? static_cast<std::int64_t>(track_.width) : 0;
                    result_.height_ =
                        track_.height <= kInt64Max ? static_cast<std::int64_t>(track_.height) : 0;
                }
                break;
            case Kind::more:
                // Checked at the end for the same reason: the ID may stand after the payload it
                // describes.
                if (more_.id == 1 && more_.additional) group_.alpha = more_.additional;
                break;
            case Kind::group:
                if (group_.block) return block(*group_.block, group_.clusterTime, group_.alpha);
                break;
            default:
                break;
        }
        return std::nullopt;
    }

    // A block starts with its track number, coded like an element size, then two bytes of signed
    // time relative to the cluster and one byte of flags. The rest is the compressed frame.
    std::optional<WebM::Failure> block(Range r, std::int64_t clusterTime, std::optional<Range> alpha) {
        std::size_t pos = r.begin;
        const ElementSize track = readSize(d_, pos);
        if (track.kind != ElementSize::known) return std::nullopt;
        // readSize() is bounded by the whole data and not by this block, so `pos` may have passed
        // r.end. Testing that first keeps the subtraction from wrapping.
        if (pos > r.end || r.end - pos < 3) return std::nullopt;
        if (video_ && track.value != *video_) return std::nullopt;
        const auto relative = static_cast<std::int16_t>((d_[pos] << 8) | d_[pos + 1]);
        std::int64_t ticks = 0;
        if (__builtin_add_overflow(clusterTime, std::int64_t{relative}, &ticks)) return std::nullopt;
        if (result_.frames_.size() >= WebM::kMaxFrames) return WebM::Failure::tooLarge;
        WebM::Frame frame;
        // The scale is in nanoseconds per tick. A cluster at 5000 with a block at +40 and the
        // default scale of 1000000 gives 5.04 seconds.
        frame.time = static_cast<double>(ticks) * static_cast<double>(timecodeScale_) / 1e9;
        frame.data = bytes(d_, {pos + 3, r.end});
        if (alpha) frame.alpha = bytes(d_, *alpha);
        result_.frames_.push_back(std::move(frame));
        return std::nullopt;
    }

    std::span<const std::uint8_t> d_;
    std::vector<Level> levels_;
    std::uint64_t timecodeScale_ = 1000000;
    std::optional<std::uint64_t> video_;
    Track track_;
    Group group_;
    More more_;
};

Result<WebM, WebM::Failure> WebM::parse(std::span<const std::uint8_t> data) {
    std::size_t pos = 0;
    // The ID is tested before the size, so a large file of another format is reported as notWebM
    // and not as tooLarge.
    if (readId(data, pos) != kEbml) return fail(Failure::notWebM);
    if (data.size() > kMaxBytes) return fail(Failure::tooLarge);
    WebMWalk walk(data);
    if (auto failure = walk.run()) return fail(*failure);
    return std::move(walk.result_);
}

bool WebM::isWhole(std::span<const std::uint8_t> data) {
    // Steps over the element at `pos`: past its body when its size is known (false when that
    // runs past the data), into its body when not.
    const auto step = [&](std::size_t& pos, std::optional<std::uint32_t>& id, bool& unknown) {
        id = readId(data, pos);
        const ElementSize size = id ? readSize(data, pos) : ElementSize{};
        unknown = size.kind == ElementSize::unknown;
        if (size.kind == ElementSize::invalid) return false;
        if (unknown) return true;
        // readSize() leaves `pos` at or before the end of the data, so the remainder cannot wrap
        // and a huge size is simply refused.
        if (size.value > data.size() - pos) return false;
        pos += static_cast<std::size_t>(size.value);
        return true;
    };
    std::size_t pos = 0;
    std::optional<std::uint32_t> id;
    bool unknown = false;
    while (pos < data.size()) {
        if (!step(pos, id, unknown)) return false;
        if (unknown) {
            // Every element from here to the end of the data must be whole.
            while (pos < data.size())
                if (!step(pos, id, unknown)) return false;
            return parse(data).ok();
        }
        // step() has already shown that the Segment's known size fits, so the data counts as
        // whole. Whatever follows the Segment is not looked at.
        if (id == kSegment) return true;
    }
    return false;
}

std::string_view toString(WebM::Failure failure) {
    switch (failure) {
        case WebM::Failure::notWebM:
            return "not a WebM file";
        case WebM::Failure::noVideo:
            return "no video frames";
        case WebM::Failure::tooDeep:
            return "elements nested too deep";
        case WebM::Failure::tooLarge:
            return "too large";
    }
    return "";
}

}  // namespace orvane
