// FFmpeg is opened at its first use (a video file, a camera's compressed pictures, a take, a
// sound file), not at start: the program's functions below forward to it.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/display.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <dlfcn.h>

#include <cstdarg>
#include <thread>

#include "platform/log/media_log.h"
#include "platform/media/ffmpeg_on_demand.h"
#include "platform/media/on_demand_library.h"

namespace {

using orvane::OnDemandLibrary;

// Builds the versioned file name the dynamic loader looks for: a major version of 59 for avutil
// gives "libavutil.so.59". The major comes from the headers this program is compiled with, and
// callers use FFmpeg's structures through those same headers, so a library of another major
// version, whose layouts may differ, must not be picked up. A version macro passed as `major`
// turns into its digits before AV_STRINGIFY quotes it.
#define ORVANE_SONAME(name, major) "lib" #name ".so." AV_STRINGIFY(major)
// Shared by all five libraries and put in front of the load error, which goes on with the file
// name of the library that failed and the loader's reason.
constexpr const char* kFeature = "video files, camera pictures, takes and sound files (FFmpeg)";

// Built on the first call rather than as a global, so a forwarder called while other globals are
// still being constructed finds it ready; threads that arrive together wait for one of them to
// build it. Building it loads nothing: that comes with the first open() or symbol(). It is written
// out by hand because its callback sets the log; with withBase as the callback, the library would
// open itself from inside its own open().
OnDemandLibrary& avutil() {
    // FFmpeg reports through our log from its first use on, whoever uses it.
    static OnDemandLibrary library(
        ORVANE_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR), kFeature, [](void* handle) {
            // The setter is looked up in the handle just opened, not called by name. The name
            // means the forwarder defined further down, which asks avutil() for the symbol and so
            // calls open() again; this callback runs inside that open()'s call_once, and entering
            // the same once flag twice on one thread would hang. If the symbol is missing, the
            // library still counts as open and FFmpeg keeps its own log output.
            if (auto set =
                    reinterpret_cast<decltype(&av_log_set_callback)>(::dlsym(handle, "av_log_set_callback")))
                set(orvane::MediaLog::route);
        });
    return library;
}

// The others bring FFmpeg's base along; it is opened through its own entry so the log is set.
void withBase(void*) { avutil().open(); }

// Defines an accessor like avutil(), with withBase as its callback. The callback runs inside the
// new library's call_once but enters avutil's flag, a different one, so the nesting goes one way
// and cannot wait on itself. Other threads asking for the same library wait until the callback
// returns, so none of them gets a function of it before the base has been opened. The result of
// opening the base is not looked at: this library's handle is kept either way.
#define ORVANE_FFMPEG_LIBRARY(name, major)                                              \
    OnDemandLibrary& name() {                                                           \
        static OnDemandLibrary library(ORVANE_SONAME(name, major), kFeature, withBase); \
        return library;                                                                 \
    }
// Each accessor has its own once flag and handle, so one library that cannot be loaded leaves the
// rest usable: without swscale, forwarders on avcodec() can still reach the real functions while
// those on swscale() give their fallback values. Each takes its own version macro, since FFmpeg
// numbers its libraries separately.
ORVANE_FFMPEG_LIBRARY(avcodec, LIBAVCODEC_VERSION_MAJOR)
ORVANE_FFMPEG_LIBRARY(avformat, LIBAVFORMAT_VERSION_MAJOR)
ORVANE_FFMPEG_LIBRARY(swscale, LIBSWSCALE_VERSION_MAJOR)
ORVANE_FFMPEG_LIBRARY(swresample, LIBSWRESAMPLE_VERSION_MAJOR)

}  // namespace

// Only a head start: nothing here depends on it having run or finished. A forwarder called
// meanwhile either opens its library itself or waits in call_once for the open in progress, then
// goes on with the same handle. A second call starts another thread, but no library is opened
// twice.
void orvane::preloadFfmpeg() {
    // Detached because nobody waits for it, and a std::thread destroyed while still joinable would
    // end the program. The lambda captures nothing, so it does not rely on anything of the
    // caller's staying alive.
    std::thread([] {
        // avutil is not listed because opening any of these opens it through withBase. The results
        // are dropped: open() itself reports a failure, and the first real use gets the remembered
        // result without another try.
        avformat().open();
        avcodec().open();
        swscale().open();
        swresample().open();
    }).detach();
}

// Variadic: handed on as a list.
extern "C" void av_log(void* avcl, int level, const char* fmt, ...) {
    using Function = void (*)(void*, int, const char*, va_list);
    // Variable arguments cannot be passed on by name, so ORVANE_FORWARD does not fit and av_vlog,
    // which takes a va_list, is called instead. The pointer is looked up on the first call and
    // kept from then on, null included, so a failed lookup is not repeated. That first call may
    // itself load avutil, and the log callback is set during that load, ahead of the first
    // message.
    static const Function real = reinterpret_cast<Function>(avutil().symbol("av_vlog"));
    // Without the real function the message is dropped; if the library could not be loaded, open()
    // has already said so. Returning before va_start means no argument list is left without its
    // va_end.
    if (!real) return;
    va_list arguments;
    va_start(arguments, fmt);
    real(avcl, level, fmt, arguments);
    // The call above may have read any part of the list, so it is not used again, only ended, in
    // the same function that started it.
    va_end(arguments);
}

// Each entry defines one FFmpeg function for the program. Its first call looks up the real one and
// keeps the pointer, so later calls go straight there. A failed lookup is kept too: the caller
// then gets null for a pointer, -38 for an int (av_audio_fifo_size included) or nothing for void.
// The first argument must be the library that holds the function, which the prefix does not tell:
// av_frame_alloc is in avutil, av_packet_alloc in avcodec, av_read_frame in avformat. The last
// list repeats the parameter names in order.
ORVANE_FORWARD(avutil(), AVAudioFifo*, av_audio_fifo_alloc,
               (enum AVSampleFormat sample_fmt, int channels, int nb_samples),
               (sample_fmt, channels, nb_samples))
ORVANE_FORWARD(avutil(), void, av_audio_fifo_free, (AVAudioFifo * af), (af))
ORVANE_FORWARD(avutil(), int, av_audio_fifo_read, (AVAudioFifo * af, void** data, int nb_samples),
               (af, data, nb_samples))
ORVANE_FORWARD(avutil(), int, av_audio_fifo_size, (AVAudioFifo * af), (af))
ORVANE_FORWARD(avutil(), int, av_audio_fifo_write, (AVAudioFifo * af, void** data, int nb_samples),
               (af, data, nb_samples))
ORVANE_FORWARD(avutil(), int, av_channel_layout_compare,
               (const AVChannelLayout* chl, const AVChannelLayout* chl1), (chl, chl1))
ORVANE_FORWARD(avutil(), int, av_channel_layout_copy, (AVChannelLayout * dst, const AVChannelLayout* src),
               (dst, src))
ORVANE_FORWARD(avutil(), void, av_channel_layout_default, (AVChannelLayout * ch_layout, int nb_channels),
               (ch_layout, nb_channels))
ORVANE_FORWARD(avutil(), void, av_channel_layout_uninit, (AVChannelLayout * channel_layout), (channel_layout))
ORVANE_FORWARD(avutil(), void, av_dict_free, (AVDictionary * *m), (m))
ORVANE_FORWARD(avutil(), AVDictionaryEntry*, av_dict_get,
               (const AVDictionary* m, const char* key, const AVDictionaryEntry* prev, int flags),
               (m, key, prev, flags))
ORVANE_FORWARD(avutil(), int, av_dict_set,
               (AVDictionary * *pm, const char* key, const char* value, int flags), (pm, key, value, flags))
ORVANE_FORWARD(avutil(), void, av_display_matrix_flip, (int32_t matrix[9], int hflip, int vflip),
               (matrix, hflip, vflip))
ORVANE_FORWARD(avutil(), void, av_display_rotation_set, (int32_t matrix[9], double angle), (matrix, angle))
ORVANE_FORWARD(avformat(), int, av_find_best_stream,
               (AVFormatContext * ic, enum AVMediaType type, int wanted_stream_nb, int related_stream,
                const AVCodec** decoder_ret, int flags),
               (ic, type, wanted_stream_nb, related_stream, decoder_ret, flags))
ORVANE_FORWARD(avutil(), AVBufferRef*, av_buffer_create,
               (uint8_t * data, size_t size, void (*free)(void* opaque, uint8_t* data), void* opaque,
                int flags),
               (data, size, free, opaque, flags))
ORVANE_FORWARD(avutil(), AVFrame*, av_frame_alloc, (), ())
ORVANE_FORWARD(avutil(), void, av_frame_free, (AVFrame * *frame), (frame))
ORVANE_FORWARD(avutil(), int, av_frame_get_buffer, (AVFrame * frame, int align), (frame, align))
ORVANE_FORWARD(avutil(), int, av_frame_make_writable, (AVFrame * frame), (frame))
ORVANE_FORWARD(avutil(), void, av_frame_unref, (AVFrame * frame), (frame))
ORVANE_FORWARD(avutil(), void, av_free, (void* ptr), (ptr))
ORVANE_FORWARD(avutil(), void, av_freep, (void* ptr), (ptr))
ORVANE_FORWARD(avutil(), const char*, av_get_pix_fmt_name, (enum AVPixelFormat pix_fmt), (pix_fmt))
ORVANE_FORWARD(avutil(), void, av_log_set_callback, (void (*callback)(void*, int, const char*, va_list)),
               (callback))
ORVANE_FORWARD(avutil(), void, av_log_set_level, (int level), (level))
ORVANE_FORWARD(avutil(), void*, av_malloc, (size_t size), (size))
ORVANE_FORWARD(avutil(), int, av_match_list, (const char* name, const char* list, char separator),
               (name, list, separator))
ORVANE_FORWARD(avutil(), int, av_opt_set, (void* obj, const char* name, const char* val, int search_flags),
               (obj, name, val, search_flags))
ORVANE_FORWARD(avutil(), int, av_opt_set_double, (void* obj, const char* name, double val, int search_flags),
               (obj, name, val, search_flags))
ORVANE_FORWARD(avutil(), int, av_opt_set_int, (void* obj, const char* name, int64_t val, int search_flags),
               (obj, name, val, search_flags))
ORVANE_FORWARD(avcodec(), AVPacket*, av_packet_alloc, (), ())
ORVANE_FORWARD(avcodec(), AVPacket*, av_packet_clone, (const AVPacket* src), (src))
ORVANE_FORWARD(avcodec(), void, av_packet_free, (AVPacket * *pkt), (pkt))
ORVANE_FORWARD(avcodec(), void, av_packet_move_ref, (AVPacket * dst, AVPacket* src), (dst, src))
ORVANE_FORWARD(avcodec(), void, av_packet_rescale_ts, (AVPacket * pkt, AVRational tb_src, AVRational tb_dst),
               (pkt, tb_src, tb_dst))
ORVANE_FORWARD(avcodec(), void, av_packet_unref, (AVPacket * pkt), (pkt))
ORVANE_FORWARD(avutil(), const AVPixFmtDescriptor*, av_pix_fmt_desc_get, (enum AVPixelFormat pix_fmt),
               (pix_fmt))
ORVANE_FORWARD(avformat(), int, av_probe_input_buffer2,
               (AVIOContext * pb, const AVInputFormat** fmt, const char* url, void* logctx,
                unsigned int offset, unsigned int max_probe_size),
               (pb, fmt, url, logctx, offset, max_probe_size))
ORVANE_FORWARD(avformat(), int, av_read_frame, (AVFormatContext * s, AVPacket* pkt), (s, pkt))
ORVANE_FORWARD(avformat(), int, av_seek_frame,
               (AVFormatContext * s, int stream_index, int64_t timestamp, int flags),
               (s, stream_index, timestamp, flags))
ORVANE_FORWARD(avformat(), uint8_t*, av_stream_get_side_data,
               (const AVStream* stream, enum AVPacketSideDataType type, size_t* size), (stream, type, size))
ORVANE_FORWARD(avutil(), int, av_strerror, (int errnum, char* errbuf, size_t errbuf_size),
               (errnum, errbuf, errbuf_size))
ORVANE_FORWARD(avformat(), int, av_write_frame, (AVFormatContext * s, AVPacket* pkt), (s, pkt))
ORVANE_FORWARD(avformat(), int, av_write_trailer, (AVFormatContext * s), (s))
ORVANE_FORWARD(avcodec(), AVCodecContext*, avcodec_alloc_context3, (const AVCodec* codec), (codec))
ORVANE_FORWARD(avcodec(), const AVCodec*, avcodec_find_decoder, (enum AVCodecID id), (id))
ORVANE_FORWARD(avcodec(), const AVCodec*, avcodec_find_encoder, (enum AVCodecID id), (id))
ORVANE_FORWARD(avcodec(), const AVCodec*, avcodec_find_encoder_by_name, (const char* name), (name))
ORVANE_FORWARD(avcodec(), void, avcodec_flush_buffers, (AVCodecContext * avctx), (avctx))
ORVANE_FORWARD(avcodec(), void, avcodec_free_context, (AVCodecContext * *avctx), (avctx))
ORVANE_FORWARD(avcodec(), const char*, avcodec_get_name, (enum AVCodecID id), (id))
ORVANE_FORWARD(avcodec(), int, avcodec_open2,
               (AVCodecContext * avctx, const AVCodec* codec, AVDictionary** options),
               (avctx, codec, options))
ORVANE_FORWARD(avcodec(), int, avcodec_parameters_from_context,
               (AVCodecParameters * par, const AVCodecContext* codec), (par, codec))
ORVANE_FORWARD(avcodec(), int, avcodec_parameters_to_context,
               (AVCodecContext * codec, const AVCodecParameters* par), (codec, par))
ORVANE_FORWARD(avcodec(), const char*, avcodec_profile_name, (enum AVCodecID codec_id, int profile),
               (codec_id, profile))
ORVANE_FORWARD(avcodec(), int, avcodec_receive_frame, (AVCodecContext * avctx, AVFrame* frame),
               (avctx, frame))
ORVANE_FORWARD(avcodec(), int, avcodec_receive_packet, (AVCodecContext * avctx, AVPacket* avpkt),
               (avctx, avpkt))
ORVANE_FORWARD(avcodec(), int, avcodec_send_frame, (AVCodecContext * avctx, const AVFrame* frame),
               (avctx, frame))
ORVANE_FORWARD(avcodec(), int, avcodec_send_packet, (AVCodecContext * avctx, const AVPacket* avpkt),
               (avctx, avpkt))
ORVANE_FORWARD(avformat(), int, avformat_alloc_output_context2,
               (AVFormatContext * *ctx, const AVOutputFormat* oformat, const char* format_name,
                const char* filename),
               (ctx, oformat, format_name, filename))
ORVANE_FORWARD(avformat(), void, avformat_close_input, (AVFormatContext * *s), (s))
ORVANE_FORWARD(avformat(), int, avformat_find_stream_info, (AVFormatContext * ic, AVDictionary** options),
               (ic, options))
ORVANE_FORWARD(avformat(), void, avformat_free_context, (AVFormatContext * s), (s))
ORVANE_FORWARD(avformat(), AVStream*, avformat_new_stream, (AVFormatContext * s, const AVCodec* c), (s, c))
ORVANE_FORWARD(avformat(), int, avformat_open_input,
               (AVFormatContext * *ps, const char* url, const AVInputFormat* fmt, AVDictionary** options),
               (ps, url, fmt, options))
ORVANE_FORWARD(avformat(), int, avformat_write_header, (AVFormatContext * s, AVDictionary** options),
               (s, options))
ORVANE_FORWARD(avformat(), AVIOContext*, avio_alloc_context,
               (unsigned char* buffer, int buffer_size, int write_flag, void* opaque,
                int (*read_packet)(void* opaque, uint8_t* buf, int buf_size),
                int (*write_packet)(void* opaque, uint8_t* buf, int buf_size),
                int64_t (*seek)(void* opaque, int64_t offset, int whence)),
               (buffer, buffer_size, write_flag, opaque, read_packet, write_packet, seek))
ORVANE_FORWARD(avformat(), int, avio_closep, (AVIOContext * *s), (s))
ORVANE_FORWARD(avformat(), void, avio_context_free, (AVIOContext * *s), (s))
ORVANE_FORWARD(avformat(), void, avio_flush, (AVIOContext * s), (s))
ORVANE_FORWARD(avformat(), int64_t, avio_seek, (AVIOContext * s, int64_t offset, int whence),
               (s, offset, whence))
ORVANE_FORWARD(avformat(), int, avio_open2,
               (AVIOContext * *s, const char* url, int flags, const AVIOInterruptCB* int_cb,
                AVDictionary** options),
               (s, url, flags, int_cb, options))
ORVANE_FORWARD(swresample(), int, swr_alloc_set_opts2,
               (struct SwrContext * *ps, AVChannelLayout* out_ch_layout, enum AVSampleFormat out_sample_fmt,
                int out_sample_rate, AVChannelLayout* in_ch_layout, enum AVSampleFormat in_sample_fmt,
                int in_sample_rate, int log_offset, void* log_ctx),
               (ps, out_ch_layout, out_sample_fmt, out_sample_rate, in_ch_layout, in_sample_fmt,
                in_sample_rate, log_offset, log_ctx))
ORVANE_FORWARD(swresample(), int, swr_convert,
               (struct SwrContext * s, uint8_t** out, int out_count, const uint8_t** in, int in_count),
               (s, out, out_count, in, in_count))
ORVANE_FORWARD(swresample(), void, swr_free, (struct SwrContext * *s), (s))
ORVANE_FORWARD(swresample(), int, swr_get_out_samples, (struct SwrContext * s, int in_samples),
               (s, in_samples))
ORVANE_FORWARD(swresample(), int, swr_init, (struct SwrContext * s), (s))
ORVANE_FORWARD(swscale(), struct SwsContext*, sws_alloc_context, (), ())
ORVANE_FORWARD(swscale(), void, sws_freeContext, (struct SwsContext * swsContext), (swsContext))
ORVANE_FORWARD(swscale(), struct SwsContext*, sws_getCachedContext,
               (struct SwsContext * context, int srcW, int srcH, enum AVPixelFormat srcFormat, int dstW,
                int dstH, enum AVPixelFormat dstFormat, int flags, SwsFilter* srcFilter, SwsFilter* dstFilter,
                const double* param),
               (context, srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, srcFilter, dstFilter, param))
ORVANE_FORWARD(swscale(), const int*, sws_getCoefficients, (int colorspace), (colorspace))
ORVANE_FORWARD(swscale(), struct SwsContext*, sws_getContext,
               (int srcW, int srcH, enum AVPixelFormat srcFormat, int dstW, int dstH,
                enum AVPixelFormat dstFormat, int flags, SwsFilter* srcFilter, SwsFilter* dstFilter,
                const double* param),
               (srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, srcFilter, dstFilter, param))
ORVANE_FORWARD(swscale(), int, sws_scale,
               (struct SwsContext * c, const uint8_t* const srcSlice[], const int srcStride[], int srcSliceY,
                int srcSliceH, uint8_t* const dst[], const int dstStride[]),
               (c, srcSlice, srcStride, srcSliceY, srcSliceH, dst, dstStride))
ORVANE_FORWARD(swscale(), int, sws_init_context,
               (struct SwsContext * sws_context, SwsFilter* srcFilter, SwsFilter* dstFilter),
               (sws_context, srcFilter, dstFilter))
ORVANE_FORWARD(swscale(), int, sws_scale_frame, (struct SwsContext * c, AVFrame* dst, const AVFrame* src),
               (c, dst, src))
ORVANE_FORWARD(swscale(), int, sws_setColorspaceDetails,
               (struct SwsContext * c, const int inv_table[4], int srcRange, const int table[4], int dstRange,
                int brightness, int contrast, int saturation),
               (c, inv_table, srcRange, table, dstRange, brightness, contrast, saturation))
