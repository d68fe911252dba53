#include "app/desktop/heic_file.h"

#include <libheif/heif.h>

#include <QFile>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <system_error>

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

Owned<heif_image_handle> primary(heif_context* context) {
    heif_image_handle* handle = nullptr;
    if (!ok(heif_context_get_primary_image_handle(context, &handle))) return nullptr;
    return Owned<heif_image_handle>(handle);
}

std::optional<QImage> decodeHandle(heif_image_handle* handle) {
    heif_image* raw = nullptr;
    if (!ok(heif_decode_image(handle, &raw, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr)))
        return std::nullopt;
    Owned<heif_image> decoded(raw);
    const int w = heif_image_get_width(raw, heif_channel_interleaved);
    const int h = heif_image_get_height(raw, heif_channel_interleaved);
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(raw, heif_channel_interleaved, &stride);
    if (!plane || w <= 0 || h <= 0) return std::nullopt;
    QImage out(w, h, QImage::Format_RGB32);
    if (out.isNull()) return std::nullopt;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* in = plane + static_cast<std::ptrdiff_t>(y) * stride;
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) line[x] = qRgb(in[3 * x], in[3 * x + 1], in[3 * x + 2]);
    }
    return out;
}

Owned<heif_context> openFile(const std::filesystem::path& file) {
    Owned<heif_context> context(heif_context_alloc());
    if (!context || !ok(heif_context_read_from_file(context.get(), file.c_str(), nullptr))) return nullptr;
    return context;
}

}  // namespace

bool looksLike(const QByteArray& bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const int length = static_cast<int>(std::min<qsizetype>(bytes.size(), 64));
    if (length < 12) return false;
    return heif_check_filetype(data, length) == heif_filetype_yes_supported;
}

std::optional<QImage> decode(const QByteArray& bytes) {
    Owned<heif_context> context(heif_context_alloc());
    if (!context) return std::nullopt;
    if (!ok(heif_context_read_from_memory_without_copy(context.get(), bytes.constData(),
                                                       static_cast<std::size_t>(bytes.size()), nullptr)))
        return std::nullopt;
    auto handle = primary(context.get());
    if (!handle) return std::nullopt;
    return decodeHandle(handle.get());
}

std::optional<QSize> size(const std::filesystem::path& file) {
    auto context = openFile(file);
    if (!context) return std::nullopt;
    auto handle = primary(context.get());
    if (!handle) return std::nullopt;
    const int w = heif_image_handle_get_width(handle.get());
    const int h = heif_image_handle_get_height(handle.get());
    if (w <= 0 || h <= 0) return std::nullopt;
    return QSize(w, h);
}

std::optional<QImage> read(const std::filesystem::path& file, int maxPixels) {
    auto context = openFile(file);
    if (!context) return std::nullopt;
    auto handle = primary(context.get());
    if (!handle) return std::nullopt;
    auto picture = decodeHandle(handle.get());
    if (!picture) return std::nullopt;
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
