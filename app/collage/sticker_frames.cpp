#include "app/collage/sticker_frames.h"

#include <rlottie.h>
#include <zlib.h>

#include <QFileInfo>
#include <cmath>

#include "app/collage/vp9_decoder.h"
#include "app/collage/webm_reader.h"
#include "core/base/numeric.h"
#include "platform/defaults/regular_file.h"

namespace orvane {

namespace {

std::optional<std::vector<std::uint8_t>> readFile(const QString& path) {
    // Only a regular file is read: a FIFO would hold the reader for ever.
    const RegularFileRead read =
        readRegularFile(path.toStdString(), static_cast<std::size_t>(StickerFrames::kMaxFileBytes));
    if (read.state != RegularFileRead::State::read) return std::nullopt;
    return std::vector<std::uint8_t>(read.bytes.begin(), read.bytes.end());
}

std::uint32_t littleEndian32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

}  // namespace

StickerFrames::Plan StickerFrames::plan(double duration, double rate, int limit) {
    const int most = std::max(limit, 1);
    const int count = std::clamp(saturatingRound<int>(rate * duration), 1, most);
    return {count, std::min(1.0 / rate, duration / count)};
}

std::optional<std::vector<std::uint8_t>> StickerFrames::gunzip(std::span<const std::uint8_t> d) {
    constexpr std::uint8_t kHcrc = 0x02, kExtra = 0x04, kName = 0x08, kComment = 0x10;
    if (d.size() < 19 || d[0] != 0x1F || d[1] != 0x8B || d[2] != 0x08) return std::nullopt;
    const std::uint8_t flags = d[3];
    // The trailer (CRC-32 and ISIZE) takes the last eight bytes; nothing before it may reach there.
    const std::size_t trailer = d.size() - 8;
    std::size_t start = 10;
    if (flags & kExtra) start = 12 + (std::size_t{d[10]} | std::size_t{d[11]} << 8);
    for (const std::uint8_t flag : {kName, kComment}) {
        if (!(flags & flag)) continue;
        while (start < trailer && d[start] != 0) ++start;
        if (start >= trailer) return std::nullopt;
        ++start;
    }
    if (flags & kHcrc) start += 2;
    if (start >= trailer) return std::nullopt;
    const std::uint32_t size = littleEndian32(d.data() + d.size() - 4);
    if (size == 0 || size >> 24 > 3) return std::nullopt;

    std::vector<std::uint8_t> out(size);
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return std::nullopt;
    z.next_in = const_cast<Bytef*>(d.data() + start);
    z.avail_in = static_cast<uInt>(trailer - start);
    z.next_out = out.data();
    z.avail_out = size;
    const int status = inflate(&z, Z_FINISH);
    const auto produced = z.total_out;
    inflateEnd(&z);
    if (status != Z_STREAM_END || produced != size) return std::nullopt;
    return out;
}

std::optional<StickerFrames::Clip> StickerFrames::lottieClip(std::span<const std::uint8_t> tgs, double rate,
                                                             int limit) {
    if (!(rate > 0) || !std::isfinite(rate)) return std::nullopt;
    auto json = gunzip(tgs);
    if (!json) return std::nullopt;
    // No cache: every call stands alone and nothing outlives it.
    auto animation = rlottie::Animation::loadFromData(std::string(json->begin(), json->end()), "", "", false);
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
        const double progress = i * p.step / duration;
        const auto frame = static_cast<std::size_t>(std::max(0.0, std::round(total * progress)));
        QImage image(kLottieSide, kLottieSide, QImage::Format_ARGB32_Premultiplied);
        if (image.isNull()) continue;
        image.fill(Qt::transparent);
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
    std::unique_ptr<VP9Decoder> alphaDecoder;
    if (std::any_of(frames.begin(), frames.end(), [](const WebM::Frame& f) { return f.alpha.has_value(); }))
        alphaDecoder = VP9Decoder::create();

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
    if (extension != QLatin1String("tgs") && extension != QLatin1String("webm")) return std::nullopt;
    const auto bytes = readFile(path);
    if (!bytes) return std::nullopt;
    return extension == QLatin1String("tgs") ? lottieClip(*bytes, rate, limit)
                                             : webmClip(*bytes, rate, limit);
}

}  // namespace orvane
