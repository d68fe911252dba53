/*
 * Reads a finished movie back through libavformat, libavcodec and libswscale, so tests can compare
 * what a decoder sees with what was put in. probeMovie sets up one decoder per stream, feeds it
 * packets in file order, then drains it, adding each decoded frame to the MovieProbe it returns.
 * The measuring methods work afterwards on the stored samples and times alone, without touching
 * the file again.
 */
#include "movie_probe.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvane::testing {

// Correlates the samples with a cosine and a sine at `hz`. Taking the hypotenuse of both sums
// makes the tone's starting phase irrelevant. A sine of amplitude 0.5 over n samples sums to about
// 0.5 * n / 2, and the factor 2 / n brings that back to 0.5. An unknown or empty track gives 0.
double MovieProbe::toneLevel(std::size_t track, double hz) const {
    if (track >= sound.size() || sound[track].rate <= 0) return 0;
    const auto& s = sound[track].left;
    double re = 0, im = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double phase = 2 * std::numbers::pi * hz * static_cast<double>(i) / sound[track].rate;
        re += s[i] * std::cos(phase);
        im += s[i] * std::sin(phase);
    }
    return s.empty() ? 0 : 2 * std::hypot(re, im) / static_cast<double>(s.size());
}

double MovieProbe::level(std::size_t track, double from, double to) const {
    if (track >= sound.size()) return 0;
    const auto& s = sound[track].left;
    const double rate = sound[track].rate;
    // Negative times are clamped first, since converting a negative double to an unsigned type is
    // undefined. At 48000 Hz, 0.1 to 0.9 s covers samples 4800 up to but not including 43200.
    const auto a = static_cast<std::size_t>(std::max(from, 0.0) * rate);
    const auto b = std::min(s.size(), static_cast<std::size_t>(std::max(to, 0.0) * rate));
    double sum = 0;
    for (std::size_t i = a; i < b; ++i) sum += double{s[i]} * s[i];
    // A range that is reversed, empty or wholly past the end of the sound counts as silence.
    return b > a ? std::sqrt(sum / static_cast<double>(b - a)) : 0;
}

std::vector<std::int64_t> MovieProbe::framePositions() const {
    std::vector<std::int64_t> out;
    // Rounding absorbs the error of times kept in seconds: at 30 fps, 0.1667 s gives 5. Gaps stay
    // visible, as in 0, 1, 2, 5.
    for (double t : pictureTimes) out.push_back(std::llround(t * fps));
    return out;
}

MovieProbe probeMovie(const std::filesystem::path& file) {
    MovieProbe m;
    AVFormatContext* fmt = nullptr;
    // A file that cannot be opened yields a default probe, so callers must check `opened` before
    // trusting the zeros.
    if (avformat_open_input(&fmt, file.c_str(), nullptr, nullptr) < 0) return m;
    m.opened = true;
    avformat_find_stream_info(fmt, nullptr);
    std::vector<AVCodecContext*> decoders(fmt->nb_streams, nullptr);
    // Maps a stream's index in the file to its place in `m.sound`; -1 marks streams that are not
    // audio.
    std::vector<int> soundIndex(fmt->nb_streams, -1);
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVStream* st = fmt->streams[i];
        const AVCodecParameters* p = st->codecpar;
        const AVCodec* decoder = avcodec_find_decoder(p->codec_id);
        auto* c = avcodec_alloc_context3(decoder);
        avcodec_parameters_to_context(c, p);
        avcodec_open2(c, decoder, nullptr);
        decoders[i] = c;
        if (p->codec_type == AVMEDIA_TYPE_VIDEO) {
            m.videoCodec = avcodec_get_name(p->codec_id);
            if (const char* profile = avcodec_profile_name(p->codec_id, p->profile)) m.profile = profile;
            m.codecTag = p->codec_tag;
            if (const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(p->format)))
                m.pixelFormat = name;
            m.width = p->width;
            m.height = p->height;
            m.fps = av_q2d(st->r_frame_rate);
            m.seconds = static_cast<double>(st->duration) * av_q2d(st->time_base);
        } else if (p->codec_type == AVMEDIA_TYPE_AUDIO) {
            soundIndex[i] = static_cast<int>(m.sound.size());
            MovieProbe::Sound sound{
                avcodec_get_name(p->codec_id), {}, p->sample_rate, p->ch_layout.nb_channels, {}};
            if (const auto* e = av_dict_get(st->metadata, "handler_name", nullptr, 0))
                sound.handler = e->value;
            m.sound.push_back(std::move(sound));
        }
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto take = [&](int index) {
        const AVStream* st = fmt->streams[index];
        // One packet may yield no frame or several, so this loops until the decoder wants more
        // input or has ended. The same frame is reused each time, so whatever is kept must be
        // copied out within the pass.
        while (avcodec_receive_frame(decoders[index], frame) == 0) {
            if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
                ++m.frames;
                const double shown =
                    static_cast<double>(frame->best_effort_timestamp) * av_q2d(st->time_base);
                m.lastPicture = std::max(m.lastPicture, shown);
                m.pictureTimes.push_back(shown);
                const AVPixFmtDescriptor* desc =
                    av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
                const bool wide = desc->comp[0].depth > 8;
                // Only `firstLuma` is scaled this way: 12-bit luma is divided by 16, so 2048
                // becomes 128. `lumaMeans` keeps the stored scale.
                const double toEightBits = 1 << (desc->comp[0].depth - 8);
                double sum = 0;
                std::uint64_t hash = 1469598103934665603ull;
                for (int y = 0; y < frame->height; ++y) {
                    // Rows are stepped in bytes by linesize, which may exceed the width because of
                    // padding; the cast to 16 bits comes only after that.
                    const std::uint8_t* row = frame->data[0] + y * frame->linesize[0];
                    for (int x = 0; x < frame->width; ++x) {
                        const int v = wide ? reinterpret_cast<const std::uint16_t*>(row)[x] : row[x];
                        sum += v;
                        // The multiplication after each value makes the hash depend on order, so
                        // the same luma values in other places count as another picture.
                        hash = (hash ^ static_cast<std::uint64_t>(v)) * 1099511628211ull;
                        if (m.frames == 1) m.firstLuma.push_back(v / toEightBits);
                    }
                }
                m.lumaMeans.push_back(sum / (frame->width * frame->height));
                m.pictures.insert(hash);
                m.last = QImage(frame->width, frame->height, QImage::Format_ARGB32);
                if (SwsContext* sws = sws_getContext(
                        frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
                        frame->height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr)) {
                    // The file names its own matrix and range.
                    const int matrix = frame->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
                    // The output is full range; brightness 0 with contrast and saturation at 1 <<
                    // 16, which is 1.0 in fixed point, leaves the colours unadjusted.
                    sws_setColorspaceDetails(sws, sws_getCoefficients(matrix),
                                             frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0,
                                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
                    std::uint8_t* planes[1] = {m.last.bits()};
                    const int strides[1] = {static_cast<int>(m.last.bytesPerLine())};
                    sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
                    sws_freeContext(sws);
                }
                if (desc->flags & AV_PIX_FMT_FLAG_ALPHA) {
                    // The largest value the alpha plane can hold: 255 for 8 bits, 4095 for 12.
                    const int opaque = (1 << desc->comp[3].depth) - 1;
                    for (int y = 0; y < frame->height; ++y) {
                        const std::uint8_t* row = frame->data[3] + y * frame->linesize[3];
                        for (int x = 0; x < frame->width; ++x) {
                            const int a = desc->comp[3].depth > 8
                                              ? reinterpret_cast<const std::uint16_t*>(row)[x]
                                              : row[x];
                            // Both flags accumulate over all pictures, so a single matching pixel
                            // anywhere sets them for good.
                            m.clearAlpha |= a == 0;
                            m.opaqueAlpha |= a == opaque;
                        }
                    }
                }
            } else if (soundIndex[index] >= 0 && frame->format == AV_SAMPLE_FMT_FLTP) {
                // In planar float the first plane holds the first channel alone, and nb_samples
                // counts per channel. Sound in another sample format is not collected, which
                // leaves `left` empty.
                auto& left = m.sound[static_cast<std::size_t>(soundIndex[index])].left;
                const auto* s = reinterpret_cast<const float*>(frame->data[0]);
                left.insert(left.end(), s, s + frame->nb_samples);
            }
        }
    };
    while (av_read_frame(fmt, packet) >= 0) {
        if (decoders[packet->stream_index]) {
            avcodec_send_packet(decoders[packet->stream_index], packet);
            take(packet->stream_index);
        }
        av_packet_unref(packet);
    }
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        // A null packet tells the decoder that the input has ended, so it releases the frames it
        // still holds back; without it the last pictures could be missing.
        avcodec_send_packet(decoders[i], nullptr);
        take(static_cast<int>(i));
        avcodec_free_context(&decoders[i]);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    // Closed last, since `take` reads the streams that belong to this context.
    avformat_close_input(&fmt);
    return m;
}

}  // namespace orvane::testing
