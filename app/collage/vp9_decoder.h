#pragma once

#include <QImage>
#include <cstdint>
#include <memory>
#include <span>

struct vpx_codec_ctx;
struct vpx_image;
struct SwsContext;

namespace orvane {

// One libvpx VP9 decoding context for one stream (colour or alpha) of one file, fed in order.
class VP9Decoder {
public:
    // Larger frames are refused before they are decoded or converted.
    static constexpr unsigned kMaxSide = 4096;

    // Two decoding threads, no size hint; null when libvpx refuses.
    static std::unique_ptr<VP9Decoder> create();
    ~VP9Decoder();
    VP9Decoder(const VP9Decoder&) = delete;
    VP9Decoder& operator=(const VP9Decoder&) = delete;

    // One compressed frame to the next image, or null. The image belongs to the decoder and
    // stays valid until the next call.
    const vpx_image* decode(std::span<const std::uint8_t> frame);

private:
    explicit VP9Decoder(std::unique_ptr<vpx_codec_ctx> context);
    std::unique_ptr<vpx_codec_ctx> context_;
};

// Decoded colour and alpha images to premultiplied BGRA (Format_ARGB32_Premultiplied); keeps
// its conversion context from one frame to the next.
class VP9Converter {
public:
    VP9Converter() = default;
    ~VP9Converter();
    VP9Converter(const VP9Converter&) = delete;
    VP9Converter& operator=(const VP9Converter&) = delete;

    // A null image for high bit depth, missing planes or a side past kMaxSide. The alpha
    // image's luma becomes the alpha channel when it has the colour image's size.
    QImage image(const vpx_image& color, const vpx_image* alpha);

private:
    SwsContext* sws_ = nullptr;
    int matrix_ = -1;
    int range_ = -1;
};

}  // namespace orvane
