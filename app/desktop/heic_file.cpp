#include "app/desktop/heic_file.h"

#include <libheif/heif.h>

#include <QFile>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>

#include "platform/defaults/regular_file.h"

namespace orvane::HeicFile {

namespace {

struct Free {
    void operator()(heif_context* c) const { heif_context_free(c); }
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
    void operator()(heif_image* i) const { heif_image_release(i); }
    void operator()(heif_encoder* e) const { heif_encoder_release(e); }
};
template <class T>
using Owned = std::unique_ptr<T, Free>;

bool ok(const heif_error& error) { return error.code == heif_error_Ok; }

std::string why(const heif_error& error) {
    return error.message && *error.message ? error.message : "not a HEIF picture";
}

std::string tooLarge(long long w, long long h) {
    return std::to_string(w) + " × " + std::to_string(h) + " pixels, too large";
}

// Whether a picture of that size may be decoded.
std::optional<std::string> refused(long long w, long long h) {
    if (w <= 0 || h <= 0) return "a picture without a size";
    if (w > maxSide || h > maxSide || w * h > maxPixels) return tooLarge(w, h);
    return std::nullopt;
}

// An open file: its bytes (which libheif reads in place), the context and its primary picture,
// whose stated sizes are within bounds.
struct Opened {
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
    o.handle.reset(handle);
    // The size after orientation and the coded size ('ispe') are both checked: either is what
    // the decoder allocates for.
    if (auto no = refused(heif_image_handle_get_width(handle), heif_image_handle_get_height(handle)))
        return fail(std::move(*no));
    if (auto no =
            refused(heif_image_handle_get_ispe_width(handle), heif_image_handle_get_ispe_height(handle)))
        return fail(std::move(*no));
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
    return open(QByteArray(content.bytes.data(), static_cast<qsizetype>(content.bytes.size())));
}

Result<QImage, std::string> decodeHandle(heif_image_handle* handle) {
    heif_image* raw = nullptr;
    const heif_error error =
        heif_decode_image(handle, &raw, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr);
    if (!ok(error)) return fail(why(error));
    Owned<heif_image> decoded(raw);
    const int w = heif_image_get_width(raw, heif_channel_interleaved);
    const int h = heif_image_get_height(raw, heif_channel_interleaved);
    if (auto no = refused(w, h)) return fail(std::move(*no));
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(raw, heif_channel_interleaved, &stride);
    if (!plane) return fail(std::string("no picture in the file"));
    QImage out(w, h, QImage::Format_RGB32);
    if (out.isNull()) return fail(std::string("out of memory"));
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* in = plane + static_cast<std::ptrdiff_t>(y) * stride;
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) line[x] = qRgb(in[3 * x], in[3 * x + 1], in[3 * x + 2]);
    }
    return out;
}

}  // namespace

bool looksLike(const QByteArray& bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const int length = static_cast<int>(std::min<qsizetype>(bytes.size(), 64));
    if (length < 12) return false;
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
    if (maxPixels > 0 && std::max(picture->width(), picture->height()) > maxPixels)
        return picture->scaled(maxPixels, maxPixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return picture;
}

bool write(const QImage& picture, const std::filesystem::path& file, double quality) {
    if (picture.isNull()) return false;
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    Owned<heif_context> context(heif_context_alloc());
    if (!context) return false;
    heif_encoder* rawEncoder = nullptr;
    if (!ok(heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder)))
        return false;
    Owned<heif_encoder> encoder(rawEncoder);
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
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(plane + static_cast<std::ptrdiff_t>(y) * stride, rgb.constScanLine(y),
                    static_cast<std::size_t>(rgb.width()) * 3);
    if (!ok(heif_context_encode_image(context.get(), rawImage, rawEncoder, nullptr, nullptr))) return false;
    if (!ok(heif_context_write_to_file(context.get(), file.c_str()))) {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        return false;
    }
    return true;
}

}  // namespace orvane::HeicFile
