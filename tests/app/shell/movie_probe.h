#pragma once

// What a movie a take left holds, read back with libavcodec: how many pictures decode, how long
// it says it is, and the colour in the middle of its last picture.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace orvane::testing {

struct PlayedMovie {
    int frames = 0;
    double seconds = 0;
    // Red, green and blue at the centre of the last picture.
    std::optional<std::array<int, 3>> lastCentre;
};

inline std::optional<std::array<int, 3>> centreOf(const AVFrame* f) {
    SwsContext* sws = sws_getContext(f->width, f->height, static_cast<AVPixelFormat>(f->format), f->width,
                                     f->height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
    if (!sws) return std::nullopt;
    const int matrix = f->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
    sws_setColorspaceDetails(sws, sws_getCoefficients(matrix), f->color_range == AVCOL_RANGE_JPEG ? 1 : 0,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    // The scaler may write a little past a row's end: rows are padded and so is the buffer.
    const int stride = (f->width * 3 + 63) / 64 * 64;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(stride) * f->height + 64);
    std::uint8_t* planes[1] = {rgb.data()};
    const int strides[1] = {stride};
    sws_scale(sws, f->data, f->linesize, 0, f->height, planes, strides);
    sws_freeContext(sws);
    const std::size_t at =
        static_cast<std::size_t>(f->height / 2) * stride + static_cast<std::size_t>(f->width / 2) * 3;
    return std::array<int, 3>{rgb[at], rgb[at + 1], rgb[at + 2]};
}

inline std::optional<PlayedMovie> playMovie(const std::filesystem::path& file) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) return std::nullopt;
    const int index = avformat_find_stream_info(format, nullptr) >= 0
                          ? av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)
                          : -1;
    if (index < 0) {
        avformat_close_input(&format);
        return std::nullopt;
    }
    PlayedMovie played;
    played.seconds = static_cast<double>(format->duration) / AV_TIME_BASE;
    const AVCodecParameters* parameters = format->streams[index]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, parameters);
    avcodec_open2(decoder, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const auto receive = [&] {
        while (avcodec_receive_frame(decoder, frame) == 0) {
            ++played.frames;
            played.lastCentre = centreOf(frame);
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == index && avcodec_send_packet(decoder, packet) == 0) receive();
        av_packet_unref(packet);
    }
    avcodec_send_packet(decoder, nullptr);
    receive();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    return played;
}

}  // namespace orvane::testing
