/*
 * Turns HEIC bytes, from memory or from a file, into RGB32 images, and encodes images back into
 * HEIC files. Both ways in meet in open(), which parses the bytes, takes the primary picture's
 * handle and holds the sizes it finds against the limits; decodeHandle() then makes the pixels.
 * Asking for a size stops after open(), so it passes the same checks without decoding. The libheif
 * objects sit in owning pointers, and the context keeps reading the caller's bytes in place, which
 * is why bytes, context and handle travel together in one struct.
 */
#include "app/desktop/heic_file.h"

#include <libheif/heif.h>

#include <QFile>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/defaults/regular_file.h"

namespace orvane::HeicFile {

namespace {

// Overload resolution picks the release call from the pointer's type, so one deleter serves the
// four kinds of object. unique_ptr does not call it for null.
struct Free {
    void operator()(heif_context* c) const { heif_context_free(c); }
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
    void operator()(heif_image* i) const { heif_image_release(i); }
    void operator()(heif_encoder* e) const { heif_encoder_release(e); }
};
template <class T>
using Owned = std::unique_ptr<T, Free>;

bool ok(const heif_error& error) { return error.code == heif_error_Ok; }

// The message is tested for null first, because building a std::string from a null pointer is
// undefined.
std::string why(const heif_error& error) {
    return error.message && *error.message ? error.message : "not a HEIF picture";
}

std::string tooLarge(long long w, long long h) {
    return std::to_string(w) + " × " + std::to_string(h) + " pixels, too large";
}

// Whether a picture of that size may be decoded.
std::optional<std::string> refused(long long w, long long h) {
    // The returned text is the reason for a refusal; an empty optional means the size is allowed.
    if (w <= 0 || h <= 0) return "a picture without a size";
    // The sides are tested before the product. 8192 × 8192 is exactly 2^26 pixels and passes, as
    // does 16384 × 4096; 16384 × 4097 is refused.
    if (w > maxSide || h > maxSide || w * h > maxPixels) return tooLarge(w, h);
    return std::nullopt;
}

// Bits of a NAL unit's payload, emulation prevention bytes taken out; reads past the end give 0
// and mark the reader spent.
class Bits {
public:
    explicit Bits(std::span<const std::uint8_t> nal) {
        int zeros = 0;
        for (const std::uint8_t b : nal) {
            // A 3 after two zero bytes is stuffing, not data: 00 00 03 01 is kept as 00 00 01. The
            // count of zeros starts again after it, so a second 00 00 03 straight behind loses its
            // 3 too.
            if (zeros >= 2 && b == 3) {
                zeros = 0;
                continue;
            }
            zeros = b == 0 ? zeros + 1 : 0;
            bytes_.push_back(b);
        }
    }
    // Takes n bits, the most significant first. With n above 32 the first ones would be shifted
    // out.
    std::uint32_t u(int n) {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = v << 1 | bit();
        return v;
    }
    // Exp-Golomb; values past 32 bits leave the reader spent.
    std::uint32_t ue() {
        // Counts the zeros before the first 1, then reads that many bits more: 00101 has two
        // zeros, so the value is (4 − 1) + 1 = 4.
        int zeros = 0;
        // Past the end bit() gives 0 and sets spent_, so the loop ends on exhausted data as well
        // as on the 32nd zero.
        while (!spent_ && bit() == 0)
            if (++zeros > 31) spent_ = true;
        if (spent_) return 0;
        return static_cast<std::uint32_t>((std::uint64_t{1} << zeros) - 1 + u(zeros));
    }
    void skip(int n) {
        for (int i = 0; i < n; ++i) bit();
    }
    bool spent() const { return spent_; }

private:
    std::uint32_t bit() {
        if (at_ >= bytes_.size() * 8) {
            spent_ = true;
            return 0;
        }
        // The first bit of the stream is the top bit of the first byte: position 10 is byte 1,
        // shifted right by 5.
        const std::uint32_t b = bytes_[at_ / 8] >> (7 - at_ % 8) & 1;
        ++at_;
        return b;
    }
    std::vector<std::uint8_t> bytes_;
    std::size_t at_ = 0;
    bool spent_ = false;
};

// The picture size an HEVC sequence parameter set (with its two-byte header) asks the decoder
// for; none when it does not parse.
std::optional<std::pair<std::uint32_t, std::uint32_t>> spsSize(std::span<const std::uint8_t> nal) {
    if (nal.size() < 3) return std::nullopt;
    Bits bits(nal.subspan(2));
    bits.skip(4);  // video parameter set id
    const int subLayers = static_cast<int>(bits.u(3));
    bits.skip(1);
    bits.skip(96);  // general profile, tier and level
    // The flags of all sublayers come before the data they announce, so they are kept for the
    // second loop. Three bits count at most 7 sublayers, which fits the arrays.
    bool profile[8] = {}, level[8] = {};
    for (int i = 0; i < subLayers; ++i) {
        profile[i] = bits.u(1) != 0;
        level[i] = bits.u(1) != 0;
    }
    // When there are sublayers, their flag pairs are padded to eight: 2 sublayers leave 2 × (8 −
    // 2) = 12 bits to skip.
    if (subLayers > 0) bits.skip(2 * (8 - subLayers));
    for (int i = 0; i < subLayers; ++i) bits.skip((profile[i] ? 88 : 0) + (level[i] ? 8 : 0));
    bits.ue();                         // sequence parameter set id
    if (bits.ue() == 3) bits.skip(1);  // chroma format, separate colour planes
    // Width is read before height: the declarators are evaluated from left to right.
    const std::uint32_t w = bits.ue(), h = bits.ue();
    // One test after the last read is enough, since nothing resets the spent mark.
    if (bits.spent()) return std::nullopt;
    return std::pair(w, h);
}

// The decoder is set up by the parameter sets in the 'hvcC' boxes, whatever the 'ispe' boxes
// say: every sequence parameter set found there must ask for an allowed size.
std::optional<std::string> codedSizeRefused(const QByteArray& file) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(file.constData());
    const auto size = static_cast<std::size_t>(file.size());
    const auto be16 = [&](std::size_t at) { return std::size_t{data[at]} << 8 | data[at + 1]; };
    // The type is searched for in the raw bytes, not by walking the boxes. The four bytes before
    // it hold the box's size, hence the lower bound of 4.
    for (qsizetype found = file.indexOf("hvcC"); found >= 4; found = file.indexOf("hvcC", found + 4)) {
        const auto at = static_cast<std::size_t>(found);
        const std::size_t boxSize = be16(at - 4) << 16 | be16(at - 2);
        // The box's size and type, then 22 bytes of configuration and the count of arrays.
        if (boxSize < 8 + 23 || at - 4 + boxSize > size) continue;
        const std::size_t end = at - 4 + boxSize;
        // The box starts at at - 4, so a box of the smallest accepted size, 31 bytes, ends at at +
        // 27 and still contains the array count at at + 26.
        std::size_t p = at + 4 + 22;
        for (std::size_t arrays = data[p++]; arrays > 0 && p + 3 <= end; --arrays) {
            // The low six bits of an array's first byte are the type of its NAL units; 33 is a
            // sequence parameter set.
            const int type = data[p] & 0x3f;
            std::size_t count = be16(p + 1);
            p += 3;
            for (; count > 0 && p + 2 <= end; --count) {
                const std::size_t length = be16(p);
                p += 2;
                // The length comes from the file, so it is held against the end of the box before
                // the unit is touched.
                if (p + length > end) break;
                if (type == 33)
                    if (const auto coded = spsSize({data + p, length}))
                        if (auto no = refused(coded->first, coded->second)) return no;
                p += length;
            }
        }
    }
    return std::nullopt;
}

// An open file: its bytes (which libheif reads in place), the context and its primary picture,
// whose stated sizes are within bounds.
struct Opened {
    // Members are destroyed in reverse order: the handle, the context, then the bytes the context
    // points into. Keep `bytes` first. Moving the struct hands over the QByteArray's buffer at the
    // same address, so the context's pointer stays valid.
    QByteArray bytes;
    Owned<heif_context> context;
    Owned<heif_image_handle> handle;
};

Result<Opened, std::string> open(QByteArray bytes) {
    Opened o{std::move(bytes), Owned<heif_context>(heif_context_alloc()), nullptr};
    if (!o.context) return fail(std::string("out of memory"));
    // libheif refuses larger pictures while it parses, before it allocates for them.
    heif_context_set_maximum_image_size_limit(o.context.get(), maxSide + 1);
    heif_error error = heif_context_read_from_memory_without_copy(
        o.context.get(), o.bytes.constData(), static_cast<std::size_t>(o.bytes.size()), nullptr);
    if (!ok(error)) return fail(why(error));
    heif_image_handle* handle = nullptr;
    error = heif_context_get_primary_image_handle(o.context.get(), &handle);
    if (!ok(error)) return fail(why(error));
    // Owned from here on, so the early returns below release it.
    o.handle.reset(handle);
    // The size after orientation, the stated size ('ispe') and the coded size (the parameter
    // sets) are all checked: the decoder allocates for the coded one.
    if (auto no = refused(heif_image_handle_get_width(handle), heif_image_handle_get_height(handle)))
        return fail(std::move(*no));
    if (auto no =
            refused(heif_image_handle_get_ispe_width(handle), heif_image_handle_get_ispe_height(handle)))
        return fail(std::move(*no));
    if (auto no = codedSizeRefused(o.bytes)) return fail(std::move(*no));
    return o;
}

Result<Opened, std::string> openFile(const std::filesystem::path& file) {
    // Read here, not by libheif: a FIFO at the path must not block the open.
    RegularFileRead content = readRegularFile(file, maxFileBytes);
    switch (content.state) {
        case RegularFileRead::State::missing:
            return fail(std::string("no such file"));
        case RegularFileRead::State::unreadable:
            return fail(std::move(content.reason));
        case RegularFileRead::State::read:
            break;
    }
    // The QByteArray copies the bytes, so they no longer depend on `content`.
    return open(QByteArray(content.bytes.data(), static_cast<qsizetype>(content.bytes.size())));
}

Result<QImage, std::string> decodeHandle(heif_image_handle* handle) {
    heif_image* raw = nullptr;
    // Asking for interleaved RGB makes libheif convert the colours and deliver a single plane of
    // three bytes per pixel, without alpha.
    const heif_error error =
        heif_decode_image(handle, &raw, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr);
    if (!ok(error)) return fail(why(error));
    Owned<heif_image> decoded(raw);
    const int w = heif_image_get_width(raw, heif_channel_interleaved);
    const int h = heif_image_get_height(raw, heif_channel_interleaved);
    // The checks in open() were on stated sizes; this one is on what the decoder delivered, before
    // the QImage is allocated for it.
    if (auto no = refused(w, h)) return fail(std::move(*no));
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(raw, heif_channel_interleaved, &stride);
    if (!plane) return fail(std::string("no picture in the file"));
    QImage out(w, h, QImage::Format_RGB32);
    if (out.isNull()) return fail(std::string("out of memory"));
    for (int y = 0; y < h; ++y) {
        // Rows lie `stride` bytes apart, which may be more than 3 × w. Widening y first keeps the
        // offset from overflowing an int.
        const std::uint8_t* in = plane + static_cast<std::ptrdiff_t>(y) * stride;
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) line[x] = qRgb(in[3 * x], in[3 * x + 1], in[3 * x + 2]);
    }
    return out;
}

}  // namespace

bool looksLike(const QByteArray& bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    // The start of the file is enough for the type check, and the cap keeps the length within an
    // int.
    const int length = static_cast<int>(std::min<qsizetype>(bytes.size(), 64));
    if (length < 12) return false;
    // Only a clear yes counts: a HEIF file of an unsupported kind, or an undecided answer, gives
    // false.
    return heif_check_filetype(data, length) == heif_filetype_yes_supported;
}

Result<QImage, std::string> decode(const QByteArray& bytes) {
    auto opened = open(bytes);
    if (!opened) return fail(opened.error());
    return decodeHandle(opened->handle.get());
}

Result<QSize, std::string> size(const std::filesystem::path& file) {
    auto opened = openFile(file);
    if (!opened) return fail(opened.error());
    return QSize(heif_image_handle_get_width(opened->handle.get()),
                 heif_image_handle_get_height(opened->handle.get()));
}

Result<QImage, std::string> read(const std::filesystem::path& file, int maxPixels) {
    auto opened = openFile(file);
    if (!opened) return fail(opened.error());
    auto picture = decodeHandle(opened->handle.get());
    if (!picture) return picture;
    // Here `maxPixels` is a side length and hides the constant of that name, which counts pixels.
    // With 1000, a 4000 × 3000 picture becomes 1000 × 750.
    if (maxPixels > 0 && std::max(picture->width(), picture->height()) > maxPixels)
        return picture->scaled(maxPixels, maxPixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return picture;
}

bool write(const QImage& picture, const std::filesystem::path& file, double quality) {
    if (picture.isNull()) return false;
    // RGB888 has the byte order of libheif's interleaved RGB plane, so rows can be copied whole
    // below.
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    Owned<heif_context> context(heif_context_alloc());
    if (!context) return false;
    heif_encoder* rawEncoder = nullptr;
    if (!ok(heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder)))
        return false;
    Owned<heif_encoder> encoder(rawEncoder);
    // Clamped before scaling to libheif's range of 0 to 100: 0.8 becomes 80, and 1.5 becomes 100.
    heif_encoder_set_lossy_quality(rawEncoder,
                                   static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100)));
    heif_image* rawImage = nullptr;
    if (!ok(heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                              &rawImage)))
        return false;
    Owned<heif_image> image(rawImage);
    if (!ok(heif_image_add_plane(rawImage, heif_channel_interleaved, rgb.width(), rgb.height(), 8)))
        return false;
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(rawImage, heif_channel_interleaved, &stride);
    if (!plane) return false;
    // Copied row by row because the two strides may differ: QImage pads its lines to 4 bytes, so 5
    // pixels take 15 bytes in a line of 16.
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(plane + static_cast<std::ptrdiff_t>(y) * stride, rgb.constScanLine(y),
                    static_cast<std::size_t>(rgb.width()) * 3);
    if (!ok(heif_context_encode_image(context.get(), rawImage, rawEncoder, nullptr, nullptr))) return false;
    // A failed write may leave part of a file behind, so it is removed. The error code overload
    // keeps a failing removal from throwing. The earlier returns come before the path is touched.
    if (!ok(heif_context_write_to_file(context.get(), file.c_str()))) {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        return false;
    }
    return true;
}

}  // namespace orvane::HeicFile
