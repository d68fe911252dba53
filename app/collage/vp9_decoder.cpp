/*
 * Turns compressed VP9 packets into premultiplied BGRA pictures in two stages. The decoder splits
 * a packet into its frames, reads the size each header declares, refuses the packet if one is too
 * large, and only then hands the bytes to libvpx and returns the first image. The converter takes
 * that image, with an optional second one whose luma serves as alpha, and fills a QImage through
 * swscale for 4:2:0 chroma or through its own pixel loop otherwise. Since the codec owns the
 * decoded image, it has to be converted before the same decoder gets its next packet.
 */
#include "app/collage/vp9_decoder.h"

#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

namespace orvane {

// Takes over a context that create() has already initialised. That is the precondition for the
// destructor, which passes the context to vpx_codec_destroy without a check.
VP9Decoder::VP9Decoder(std::unique_ptr<vpx_codec_ctx> context) : context_(std::move(context)) {}

std::unique_ptr<VP9Decoder> VP9Decoder::create() {
    auto context = std::make_unique<vpx_codec_ctx>();
    vpx_codec_dec_cfg_t config{};
    config.threads = 2;
    if (vpx_codec_dec_init(context.get(), vpx_codec_vp9_dx(), &config, 0) != VPX_CODEC_OK) return nullptr;
    return std::unique_ptr<VP9Decoder>(new VP9Decoder(std::move(context)));
}

VP9Decoder::~VP9Decoder() { vpx_codec_destroy(context_.get()); }

namespace {

// Reads the bits of a VP9 uncompressed frame header, most significant first; past the end
// every bit reads as 0 and `overrun` is set.
struct BitReader {
    std::span<const std::uint8_t> d;
    std::size_t bit = 0;
    bool overrun = false;
    // Fields can be read in a row and `overrun` checked once at the end, because the flag stays
    // set. On the byte 0xA0 (1010 0000), read(2) gives 2 and the following read(1) gives 1.
    unsigned read(int n) {
        unsigned v = 0;
        for (int i = 0; i < n; ++i, ++bit) {
            const std::size_t byte = bit / 8;
            if (byte >= d.size()) {
                overrun = true;
                v <<= 1;
                continue;
            }
            v = (v << 1) | ((d[byte] >> (7 - bit % 8)) & 1u);
        }
        return v;
    }
};

// The size a frame header names, when it names one: key and intra-only frames always do,
// inter frames when they take no reference's size. Refusing these before libvpx sees them keeps
// it from allocating for a huge frame (an inter frame may be up to 16 times its reference).
std::optional<std::pair<unsigned, unsigned>> declaredSize(std::span<const std::uint8_t> frame) {
    BitReader r{frame};
    if (r.read(2) != 2) return std::nullopt;
    const unsigned profile = r.read(1) | r.read(1) << 1;
    if (profile == 3) r.read(1);
    if (r.read(1)) return std::nullopt;  // shows an earlier frame
    const bool key = r.read(1) == 0;
    const bool show = r.read(1);
    const bool errorResilient = r.read(1);
    // Steps over the colour fields without keeping them; what matters is the exact bit count, or
    // the size after them would be misread. Outside colour space 7 that is 4 bits for profile 0
    // and 5 for profile 2.
    auto colorConfig = [&] {
        if (profile >= 2) r.read(1);
        const unsigned space = r.read(3);
        if (space != 7) {
            r.read(1);
            if (profile == 1 || profile == 3) r.read(3);
        } else if (profile == 1 || profile == 3) {
            r.read(1);
        }
    };
    auto size = [&]() -> std::optional<std::pair<unsigned, unsigned>> {
        // Each side is stored minus one in 16 bits, so the result lies in 1 to 65536. The zeros
        // read past the end would pass for a real size, hence the overrun test before it is
        // returned.
        const unsigned w = r.read(16) + 1, h = r.read(16) + 1;
        if (r.overrun) return std::nullopt;
        return std::pair{w, h};
    };
    if (key) {
        r.read(24);
        colorConfig();
        return size();
    }
    // The intra-only bit exists only in frames that are not shown. Reading it for a shown frame
    // would shift every later field by one bit.
    const bool intraOnly = show ? false : r.read(1);
    if (!errorResilient) r.read(2);
    if (intraOnly) {
        r.read(24);
        if (profile > 0) colorConfig();
        r.read(8);
        return size();
    }
    r.read(8);
    r.read(12);  // three reference indices with their sign bias
    // A set bit says the size is copied from that reference and ends the list, so an explicit size
    // follows only after three zero bits.
    for (int i = 0; i < 3; ++i)
        if (r.read(1)) return std::nullopt;
    return size();
}

// The frames of a packet: several when it ends with a superframe index.
std::vector<std::span<const std::uint8_t>> subframes(std::span<const std::uint8_t> packet) {
    const std::uint8_t marker = packet.back();
    if ((marker & 0xE0) == 0xC0) {
        // The marker packs both numbers, each minus one. 0xC9 (1100 1001) means 2 frames with 2
        // size bytes each, so the index takes 2 + 2 * 2 = 6 bytes.
        const std::size_t count = (marker & 7) + 1, bytes = ((marker >> 3) & 3) + 1;
        const std::size_t indexSize = 2 + bytes * count;
        // The index carries the marker at both ends. Requiring the match keeps a plain frame whose
        // last byte happens to look like a marker from being split.
        if (packet.size() >= indexSize && packet[packet.size() - indexSize] == marker) {
            std::vector<std::span<const std::uint8_t>> out;
            const std::uint8_t* index = packet.data() + packet.size() - indexSize + 1;
            std::size_t offset = 0;
            for (std::size_t i = 0; i < count; ++i) {
                std::size_t size = 0;
                for (std::size_t b = 0; b < bytes; ++b) size |= std::size_t{index[i * bytes + b]} << (8 * b);
                // Because of this test `offset` stays within the bytes before the index, so the
                // unsigned subtraction cannot wrap on the next round.
                if (size > packet.size() - indexSize - offset) break;
                out.push_back(packet.subspan(offset, size));
                offset += size;
            }
            return out;
        }
    }
    return {packet};
}

}  // namespace

const vpx_image* VP9Decoder::decode(std::span<const std::uint8_t> frame) {
    if (frame.empty() || frame.size() > UINT32_MAX) return nullptr;
    for (const auto part : subframes(frame)) {
        if (part.empty()) continue;
        // A header without a size of its own is no reason to refuse; such a frame is measured
        // after decoding, in usable().
        if (const auto size = declaredSize(part); size && (size->first > kMaxSide || size->second > kMaxSide))
            return nullptr;
    }
    if (vpx_codec_decode(context_.get(), frame.data(), static_cast<unsigned>(frame.size()), nullptr, 0) !=
        VPX_CODEC_OK)
        return nullptr;
    // A null iterator starts at the first image of this call. When the packet produced none, as
    // with a frame that is not shown, the result is null.
    vpx_codec_iter_t iter = nullptr;
    return vpx_codec_get_frame(context_.get(), &iter);
}

namespace {

// Both conversion paths read three planes of one byte per sample, so other layouts are turned away
// here. The size is tested again because a frame may have taken it from a reference, unseen by
// declaredSize().
bool usable(const vpx_image& img) {
    return !(img.fmt & VPX_IMG_FMT_HIGHBITDEPTH) && img.bit_depth <= 8 && img.planes[0] && img.planes[1] &&
           img.planes[2] && img.d_w > 0 && img.d_h > 0 && img.d_w <= VP9Decoder::kMaxSide &&
           img.d_h <= VP9Decoder::kMaxSide;
}

std::uint8_t clampByte(double v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0)); }

// The conversion for chroma layouts swscale is not asked to handle, pixel by pixel.
void convertDirectly(const vpx_image& img, const std::uint8_t* alpha, int alphaStride, QImage& out) {
    const bool full = img.range == VPX_CR_FULL_RANGE;
    const bool bt709 = img.cs == VPX_CS_BT_709;
    // Limited-range chroma spans 224 steps instead of 255, and 255 / 224 is about 1.138. Luma is
    // stretched likewise below: 16 becomes 0 and 235 becomes about 255.
    const double k = full ? 1.0 : 1.138;
    for (unsigned y = 0; y < img.d_h; ++y) {
        // The cast keeps the product signed. An unsigned row number times an int stride would turn
        // a negative stride into a huge offset.
        const std::uint8_t* yRow = img.planes[0] + static_cast<std::ptrdiff_t>(y) * img.stride[0];
        const std::uint8_t* uRow =
            img.planes[1] + static_cast<std::ptrdiff_t>(y >> img.y_chroma_shift) * img.stride[1];
        const std::uint8_t* vRow =
            img.planes[2] + static_cast<std::ptrdiff_t>(y >> img.y_chroma_shift) * img.stride[2];
        const std::uint8_t* aRow = alpha ? alpha + static_cast<std::ptrdiff_t>(y) * alphaStride : nullptr;
        auto* dst = out.scanLine(static_cast<int>(y));
        for (unsigned x = 0; x < img.d_w; ++x) {
            const double luma = full ? yRow[x] : (yRow[x] - 16.0) * 1.164;
            const double cb = uRow[x >> img.x_chroma_shift] - 128.0;
            const double cr = vRow[x >> img.x_chroma_shift] - 128.0;
            double r, g, b;
            if (bt709) {
                r = luma + 1.575 * k * cr;
                g = luma - 0.187 * k * cb - 0.468 * k * cr;
                b = luma + 1.856 * k * cb;
            } else {
                r = luma + 1.402 * k * cr;
                g = luma - 0.344 * k * cb - 0.714 * k * cr;
                b = luma + 1.772 * k * cb;
            }
            const double a = aRow ? aRow[x] / 255.0 : 1.0;
            dst[4 * x + 0] = clampByte(b * a);
            dst[4 * x + 1] = clampByte(g * a);
            dst[4 * x + 2] = clampByte(r * a);
            dst[4 * x + 3] = static_cast<std::uint8_t>(a * 255.0);
        }
    }
}

}  // namespace

VP9Converter::~VP9Converter() { sws_freeContext(sws_); }

QImage VP9Converter::image(const vpx_image& color, const vpx_image* alpha) {
    if (!usable(color)) return {};
    const std::uint8_t* alphaPlane = nullptr;
    int alphaStride = 0;
    if (alpha && !(alpha->fmt & VPX_IMG_FMT_HIGHBITDEPTH) && alpha->planes[0] && alpha->d_w == color.d_w &&
        alpha->d_h == color.d_h) {
        alphaPlane = alpha->planes[0];
        alphaStride = alpha->stride[0];
    }
    const int w = static_cast<int>(color.d_w);
    const int h = static_cast<int>(color.d_h);
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull()) return {};

    bool converted = false;
    if (color.x_chroma_shift == 1 && color.y_chroma_shift == 1) {
        // No accurate rounding: it turns off swscale's direct YUV-to-RGB path, several times faster.
        SwsContext* sws = sws_getCachedContext(sws_, w, h, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_BGRA,
                                               SWS_BILINEAR, nullptr, nullptr, nullptr);
        const int matrix = color.cs == VPX_CS_BT_709 ? SWS_CS_ITU709 : SWS_CS_ITU601;
        const int srcRange = color.range == VPX_CR_FULL_RANGE ? 1 : 0;
        // Setting the matrix rebuilds the tables; only when it changes.
        if (sws && (sws != sws_ || matrix != matrix_ || srcRange != range_)) {
            // The output is full range with neutral settings: brightness 0, and contrast and
            // saturation at 1 << 16, which is 1.0 in 16.16 fixed point.
            sws_setColorspaceDetails(sws, sws_getCoefficients(matrix), srcRange,
                                     sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
            matrix_ = matrix;
            range_ = srcRange;
        }
        // Stored even when null: sws_getCachedContext frees the old context when it cannot be
        // reused, so keeping the former pointer after a failure would free it twice in the
        // destructor.
        sws_ = sws;
        if (sws) {
            const std::uint8_t* src[4] = {color.planes[0], color.planes[1], color.planes[2], nullptr};
            const int srcStride[4] = {color.stride[0], color.stride[1], color.stride[2], 0};
            std::uint8_t* dst[4] = {out.bits(), nullptr, nullptr, nullptr};
            const int dstStride[4] = {static_cast<int>(out.bytesPerLine()), 0, 0, 0};
            converted = sws_scale(sws, src, srcStride, 0, h, dst, dstStride) == h;
        }
        if (converted && alphaPlane) {
            for (int y = 0; y < h; ++y) {
                const std::uint8_t* a = alphaPlane + static_cast<std::ptrdiff_t>(y) * alphaStride;
                std::uint8_t* p = out.scanLine(y);
                for (int x = 0; x < w; ++x, p += 4) {
                    const unsigned av = a[x];
                    // swscale left the pixels opaque, so they are premultiplied here; 127 rounds
                    // to nearest. A value of 200 at alpha 128 gives 25727 / 255 = 100, and alpha
                    // 255 leaves it unchanged.
                    p[0] = static_cast<std::uint8_t>((p[0] * av + 127) / 255);
                    p[1] = static_cast<std::uint8_t>((p[1] * av + 127) / 255);
                    p[2] = static_cast<std::uint8_t>((p[2] * av + 127) / 255);
                    p[3] = static_cast<std::uint8_t>(av);
                }
            }
        }
    }
    if (!converted) convertDirectly(color, alphaPlane, alphaStride, out);
    return out;
}

}  // namespace orvane
