/*
 * Samples an animated sticker into a bounded run of images: clip picks the path by extension,
 * reads the file and hands the bytes to lottieClip or webmClip. Both take the moments to keep from
 * plan and return nothing when no image came out. The Lottie path has a fixed order: gunzip, then
 * lottieFault, which counts the cost of drawing from the JSON alone, and only then rlottie. The
 * WebM path decodes frames in sequence and keeps those that fall due. LottieWork::fault repeats
 * the duration arithmetic of lottieClip, and the two must change together.
 */
#include "app/collage/sticker_frames.h"

#include <rlottie.h>
#include <zlib.h>

#include <QFileInfo>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "app/collage/vp9_decoder.h"
#include "app/collage/webm_reader.h"
#include "core/base/numeric.h"
#include "platform/defaults/regular_file.h"
#include "platform/log/log.h"

namespace orvane {

namespace {

std::optional<std::vector<std::uint8_t>> readFile(const QString& path) {
    // Only a regular file is read: a FIFO would hold the reader for ever.
    const RegularFileRead read =
        readRegularFile(path.toStdString(), static_cast<std::size_t>(StickerFrames::kMaxFileBytes));
    if (read.state != RegularFileRead::State::read) return std::nullopt;
    return std::vector<std::uint8_t>(read.bytes.begin(), read.bytes.end());
}

// Built byte by byte, so neither the host's byte order nor alignment matters: 10 27 00 00 gives
// 10000. Each byte is widened before its shift, because a plain byte would be promoted to a signed
// int.
std::uint32_t littleEndian32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

using Json = nlohmann::json;

// Nesting past the bound stops the parse.
struct LottieDepth {
    int depth = 0;
    bool deeper = false;
    // The 64th open object or array passes and the 65th sets deeper and returns false, which ends
    // the parse. The flag stays set, since sax_parse returns false for malformed text as well and
    // the caller has to tell the two apart.
    bool open() {
        deeper = deeper || ++depth > StickerFrames::kMaxLottieNesting;
        return !deeper;
    }
    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(Json::number_integer_t) { return true; }
    bool number_unsigned(Json::number_unsigned_t) { return true; }
    bool number_float(Json::number_float_t, const Json::string_t&) { return true; }
    bool string(Json::string_t&) { return true; }
    bool binary(Json::binary_t&) { return true; }
    bool start_object(std::size_t) { return open(); }
    bool key(Json::string_t&) { return true; }
    bool end_object() { return --depth, true; }
    bool start_array(std::size_t) { return open(); }
    bool end_array() { return --depth, true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
};

// A missing key, a value that is not a number and a parent that is not an object all give the
// fallback.
double numberIn(const Json& value, const char* key, double otherwise) {
    const auto found = value.find(key);
    return found != value.end() && found->is_number() ? found->get<double>() : otherwise;
}

// The most copies a repeater's count takes at any time, at least 1.
double repeaterCopies(const Json& repeater) {
    double most = 1;
    const auto consider = [&most](const Json& v) {
        if (v.is_number()) most = std::max(most, v.get<double>());
        if (v.is_array())
            for (const Json& e : v)
                if (e.is_number()) most = std::max(most, e.get<double>());
    };
    // The count is either fixed, as in "k": 3, or a list of keyframes whose start and end values
    // are both looked at: [{"s": [3], "e": [5]}] gives 5. A count below 1 still gives 1, so a
    // repeater never lowers the work.
    const auto count = repeater.find("c");
    if (count == repeater.end() || !count->is_object()) return most;
    const auto k = count->find("k");
    if (k == count->end()) return most;
    consider(*k);
    if (k->is_array())
        for (const Json& frame : *k)
            if (frame.is_object())
                for (const char* end : {"s", "e"})
                    if (const auto v = frame.find(end); v != frame.end()) consider(*v);
    // A count that is not finite becomes 20000, which exceeds the shape bound as soon as one item
    // is repeated.
    return std::isfinite(most) ? most : StickerFrames::kMaxLottieShapes * 2;
}

// What drawing one frame of a Lottie animation asks for: its layers and shape items, each
// repeater's copies and each use of a precomposition counted. Stops counting once past the bound.
class LottieWork {
public:
    // Only a reference is held, so the parsed tree must outlive this object.
    explicit LottieWork(const Json& root) : root_(root) {}

    // Why the animation is not drawn; nothing when it may be.
    std::optional<std::string> fault(double rate, int limit) {
        const double w = numberIn(root_, "w", 0), h = numberIn(root_, "h", 0);
        // Written as a negated "all is well" so that a NaN side is refused too.
        if (!(w > 0 && h > 0 && w <= StickerFrames::kMaxLottieSide && h <= StickerFrames::kMaxLottieSide))
            return "a canvas of " + number(w) + " × " + number(h) + " points";
        const auto layers = root_.find("layers");
        if (layers == root_.end() || !layers->is_array()) return std::nullopt;  // the reader refuses it
        const double shapes = layerWork(*layers, 0);
        // Checked before the sum: once a fault is set the counting stops early and returns zeros
        // or partial sums that mean nothing.
        if (fault_) return fault_;
        if (shapes > StickerFrames::kMaxLottieShapes)
            return number(shapes) + " shapes a frame, over " + number(StickerFrames::kMaxLottieShapes);
        // The frames that would be kept, as `lottieClip` plans them.
        const double frameRate = numberIn(root_, "fr", 0);
        // With "fr" 60, "ip" 0 and "op" 180 this is 3 seconds. At a rate of 30 and a limit of 100
        // that keeps 90 frames, so 4000 shapes a frame make 360000 and are refused, although 4000
        // alone is within the bound for one frame.
        double duration = frameRate > 0 ? (numberIn(root_, "op", 0) - numberIn(root_, "ip", 0)) / frameRate : 0;
        if (!std::isfinite(duration) || duration < 1.0 / 30) duration = 1.0 / 30;
        const int frames = StickerFrames::plan(duration, rate, limit).count;
        if (shapes * frames > StickerFrames::kMaxLottieWork)
            return number(shapes) + " shapes in each of " + std::to_string(frames) + " frames, over " +
                   number(StickerFrames::kMaxLottieWork);
        return std::nullopt;
    }

private:
    static std::string number(double v) {
        // The bound also keeps the cast in range, since converting a double too large for long
        // long is undefined.
        return std::isfinite(v) && std::abs(v) < 1e15 ? std::to_string(static_cast<long long>(v)) : "too many";
    }

    // One depth runs through layers, groups and precompositions. The nesting check on the JSON
    // cannot stand in for it, because a "refId" chain can be long while the text itself stays
    // flat. The first fault found is the one reported.
    bool nest(int depth) {
        if (depth <= StickerFrames::kMaxLottieNesting) return true;
        if (!fault_) fault_ = "nested deeper than " + std::to_string(StickerFrames::kMaxLottieNesting);
        return false;
    }

    // Sums saturate far past the bound, so products of copies stay finite.
    static double capped(double v) { return std::min(v, 1e18); }

    double layerWork(const Json& layers, int depth) {
        if (!nest(depth)) return 0;
        double sum = 0;
        for (const Json& layer : layers) {
            if (!layer.is_object()) continue;
            sum += 1;
            if (const auto shapes = layer.find("shapes"); shapes != layer.end() && shapes->is_array())
                sum += shapeWork(*shapes, depth + 1);
            const auto ref = layer.find("refId");
            // Type 0 with a "refId" is a precomposition: its own layers are added on top of the 1
            // counted for this layer.
            if (numberIn(layer, "ty", -1) == 0 && ref != layer.end() && ref->is_string()) {
                const double w = numberIn(layer, "w", 0), h = numberIn(layer, "h", 0);
                if (w > StickerFrames::kMaxLottieSide || h > StickerFrames::kMaxLottieSide) {
                    if (!fault_) fault_ = "a precomposition of " + number(w) + " × " + number(h) + " points";
                    return 0;
                }
                sum += assetWork(ref->get<std::string>(), depth + 1);
            }
            sum = capped(sum);
            // A sum cut short here is already over the bound, so it still leads to a refusal when
            // assetWork stores it and another layer uses it.
            if (fault_ || sum > StickerFrames::kMaxLottieShapes) break;
        }
        return sum;
    }

    double shapeWork(const Json& items, int depth) {
        if (!nest(depth)) return 0;
        double sum = 0, copies = 1;
        for (const Json& item : items) {
            if (!item.is_object()) continue;
            const auto type = item.find("ty");
            const bool group = type != item.end() && *type == "gr";
            if (type != item.end() && *type == "rp") {
                // Repeaters multiply the whole list, wherever they stand in it, and are not
                // counted as items themselves. A rectangle, a fill and a repeater of 5 make 2 × 5
                // = 10; a second repeater of 4 makes 40. Copies inside a group are multiplied
                // again by those of the list around it.
                copies = capped(copies * repeaterCopies(item));
                continue;
            }
            sum += 1;
            if (const auto inner = item.find("it"); group && inner != item.end() && inner->is_array())
                sum += shapeWork(*inner, depth + 1);
            sum = capped(sum);
            if (fault_) break;
        }
        return capped(sum * copies);
    }

    double assetWork(const std::string& id, int depth) {
        // Each use of an asset adds its full cost, but its layers are walked once. Without this,
        // assets that each use the next one ten times would take ten times longer to count with
        // every level.
        if (const auto known = done_.find(id); known != done_.end()) return known->second;
        // visiting_ holds the chain of assets now being walked, so meeting an id again means a
        // cycle, which would otherwise recurse until the depth bound.
        if (!visiting_.insert(id).second) {
            if (!fault_) fault_ = "a precomposition that holds itself";
            return 0;
        }
        double work = 0;
        const auto assets = root_.find("assets");
        if (assets != root_.end() && assets->is_array())
            for (const Json& asset : *assets) {
                const auto name = asset.find("id");
                const auto layers = asset.find("layers");
                if (!asset.is_object() || name == asset.end() || *name != id || layers == asset.end() ||
                    !layers->is_array())
                    continue;
                // The first asset with this id and a layer list is the one counted; an id that
                // matches none costs 0.
                work = layerWork(*layers, depth);
                break;
            }
        visiting_.erase(id);
        done_[id] = work;
        return work;
    }

    const Json& root_;
    std::optional<std::string> fault_;
    std::map<std::string, double> done_;
    std::set<std::string> visiting_;
};

}  // namespace

std::optional<std::string> StickerFrames::lottieFault(std::span<const std::uint8_t> json, double rate, int limit) {
    if (json.size() > kMaxLottieBytes)
        return std::to_string(json.size() >> 20) + " MB of animation, over " + std::to_string(kMaxLottieBytes >> 20);
    // Nesting is measured on the token stream, before a tree is built from the same text below.
    LottieDepth depth;
    const bool parsed = Json::sax_parse(json.begin(), json.end(), &depth);
    if (depth.deeper) return "nested deeper than " + std::to_string(kMaxLottieNesting);
    if (!parsed) return std::nullopt;  // the reader refuses it
    const Json root = Json::parse(json.begin(), json.end(), nullptr, false);
    if (!root.is_object()) return std::nullopt;
    return LottieWork(root).fault(rate, limit);
}

StickerFrames::Plan StickerFrames::plan(double duration, double rate, int limit) {
    // std::clamp needs its upper bound to be no less than its lower, so a limit of 0 or less
    // counts as 1.
    const int most = std::max(limit, 1);
    const int count = std::clamp(saturatingRound<int>(rate * duration), 1, most);
    // When the limit cuts the count, the step stays 1 / rate and only the start is covered: 3 s at
    // 30 with a limit of 50 keeps the first 1.67 s. For a very short animation the step shrinks:
    // 0.06 s at 30 gives 2 frames 0.03 s apart, not 0.033.
    return {count, std::min(1.0 / rate, duration / count)};
}

std::optional<std::vector<std::uint8_t>> StickerFrames::gunzip(std::span<const std::uint8_t> d) {
    constexpr std::uint8_t kHcrc = 0x02, kExtra = 0x04, kName = 0x08, kComment = 0x10;
    // 19 bytes are the fixed header of 10, the trailer of 8 and at least one byte of data. This
    // also makes the reads of d[10] and d[11] below valid.
    if (d.size() < 19 || d[0] != 0x1F || d[1] != 0x8B || d[2] != 0x08) return std::nullopt;
    const std::uint8_t flags = d[3];
    // The trailer (CRC-32 and ISIZE) takes the last eight bytes; nothing before it may reach there.
    const std::size_t trailer = d.size() - 8;
    std::size_t start = 10;
    if (flags & kExtra) start = 12 + (std::size_t{d[10]} | std::size_t{d[11]} << 8);
    // The optional fields follow each other in this order, name before comment, each ended by a
    // zero byte. An extra field that claims to reach past the trailer skips the search and is
    // refused by the check after it.
    for (const std::uint8_t flag : {kName, kComment}) {
        if (!(flags & flag)) continue;
        while (start < trailer && d[start] != 0) ++start;
        if (start >= trailer) return std::nullopt;
        ++start;
    }
    if (flags & kHcrc) start += 2;
    // Besides refusing an empty stream, this keeps trailer - start from wrapping round when it
    // becomes avail_in.
    if (start >= trailer) return std::nullopt;
    const std::uint32_t size = littleEndian32(d.data() + d.size() - 4);
    // The top byte may be at most 3, so the largest size let through is 0x03FFFFFF, one byte under
    // 64 MiB. It is checked before the buffer of that size is allocated.
    if (size == 0 || size >> 24 > 3) return std::nullopt;

    std::vector<std::uint8_t> out(size);
    z_stream z{};
    // Negative window bits mean raw deflate data: the gzip header was stepped over by hand, and
    // zlib must not look for one.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return std::nullopt;
    z.next_in = const_cast<Bytef*>(d.data() + start);
    z.avail_in = static_cast<uInt>(trailer - start);
    z.next_out = out.data();
    z.avail_out = size;
    // The whole input and output are given at once, so a complete stream ends in this single call.
    // Data that inflates to more than the stored size runs out of room and does not reach
    // Z_STREAM_END.
    const int status = inflate(&z, Z_FINISH);
    const auto produced = z.total_out;
    inflateEnd(&z);
    if (status != Z_STREAM_END || produced != size) return std::nullopt;
    return out;
}

std::optional<StickerFrames::Clip> StickerFrames::lottieClip(std::span<const std::uint8_t> tgs, double rate,
                                                             int limit, std::string* refused) {
    // The negated comparison catches NaN as well; plan divides by the rate.
    if (!(rate > 0) || !std::isfinite(rate)) return std::nullopt;
    auto json = gunzip(tgs);
    if (!json) return std::nullopt;
    // The reader builds every copy a file asks for before it draws one: what it would build is
    // counted first.
    if (auto fault = lottieFault(*json, rate, limit)) {
        if (refused) *refused = std::move(*fault);
        return std::nullopt;
    }
    // No cache: every call stands alone and nothing outlives it.
    auto animation = rlottie::Animation::loadFromData(std::string(json->begin(), json->end()), "", "", false);
    // rlottie was given its own string, so the inflated bytes need not stay in memory while the
    // frames are drawn.
    json.reset();
    if (!animation) return std::nullopt;
    const double frameRate = animation->frameRate();
    const auto total = static_cast<double>(animation->totalFrame());
    double duration = frameRate > 0 ? total / frameRate : 0;
    if (!std::isfinite(duration) || duration < 1.0 / 30) duration = 1.0 / 30;
    const Plan p = plan(duration, rate, limit);

    Clip clip;
    clip.rate = 1 / p.step;
    for (int i = 0; i < p.count; ++i) {
        // Kept moments are mapped to source frames by their share of the duration: with 180 frames
        // over 3 s and a step of 1/30, i = 1 gives frame 2 and i = 89 gives frame 178.
        const double progress = i * p.step / duration;
        const auto frame = static_cast<std::size_t>(std::max(0.0, std::round(total * progress)));
        QImage image(kLottieSide, kLottieSide, QImage::Format_ARGB32_Premultiplied);
        if (image.isNull()) continue;
        image.fill(Qt::transparent);
        // The surface only borrows the image's pixels. renderSync is done with them when it
        // returns, so the image may be moved into the clip afterwards. Its last argument keeps the
        // aspect ratio of a canvas that is not square.
        rlottie::Surface surface(reinterpret_cast<std::uint32_t*>(image.bits()), kLottieSide, kLottieSide,
                                 static_cast<std::size_t>(image.bytesPerLine()));
        animation->renderSync(frame, surface, true);
        clip.frames.push_back(std::move(image));
    }
    if (clip.frames.empty()) return std::nullopt;
    return clip;
}

std::optional<StickerFrames::Clip> StickerFrames::webmClip(std::span<const std::uint8_t> webm, double rate,
                                                           int limit) {
    if (!(rate > 0) || !std::isfinite(rate)) return std::nullopt;
    auto file = WebM::parse(webm);
    if (!file || file->codec() != "V_VP9") return std::nullopt;
    const auto& frames = file->frames();
    auto colorDecoder = VP9Decoder::create();
    if (!colorDecoder) return std::nullopt;
    // Alpha is a separate VP9 stream with reference frames of its own, so it cannot share the
    // colour decoder. Without any alpha frame no second decoder is made.
    std::unique_ptr<VP9Decoder> alphaDecoder;
    if (std::any_of(frames.begin(), frames.end(), [](const WebM::Frame& f) { return f.alpha.has_value(); }))
        alphaDecoder = VP9Decoder::create();

    // The last frame has a start time but no length here, so it is given 1/30 s.
    const double duration = (frames.empty() ? 0.0 : frames.back().time) + 1.0 / 30;
    const Plan p = plan(duration, rate, limit);
    VP9Converter converter;
    Clip clip;
    clip.rate = 1 / p.step;
    double next = 0;
    // Every frame is decoded, kept or not: later frames are predicted from earlier ones.
    for (const WebM::Frame& frame : frames) {
        const vpx_image* color = colorDecoder->decode(frame.data);
        const vpx_image* alpha = alphaDecoder && frame.alpha ? alphaDecoder->decode(*frame.alpha) : nullptr;
        // A frame is taken once it is no more than half a step before the due time. With a step of
        // 0.1 and frames 1/30 s apart, the next due time after the first frame is 0.1: the frame
        // at 0.033 is passed over and the one at 0.067 is kept.
        if (!color || next > frame.time + p.step / 2 || std::ssize(clip.frames) >= p.count) continue;
        if (QImage image = converter.image(*color, alpha); !image.isNull())
            clip.frames.push_back(std::move(image));
        next += p.step;
    }
    if (clip.frames.empty()) return std::nullopt;
    return clip;
}

std::optional<StickerFrames::Clip> StickerFrames::clip(const QString& path, double rate, int limit) {
    const QString extension = QFileInfo(path).suffix().toLower();
    // Decided before the read, so a file of another kind is not opened.
    if (extension != QLatin1String("tgs") && extension != QLatin1String("webm")) return std::nullopt;
    const auto bytes = readFile(path);
    if (!bytes) return std::nullopt;
    if (extension == QLatin1String("webm")) return webmClip(*bytes, rate, limit);
    std::string refused;
    auto clip = lottieClip(*bytes, rate, limit, &refused);
    // refused is filled only for an animation past the bounds; other failures return none without
    // a log line.
    if (!refused.empty() && Log::enabled())
        Log::print("stickers: skipped " + QFileInfo(path).fileName().toStdString() + ": " + refused);
    return clip;
}

}  // namespace orvane
