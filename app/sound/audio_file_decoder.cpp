/*
 * Turns the first usable sound stream of a file into interleaved float frames by passing packets
 * from the FFmpeg demuxer to the decoder, then through the resampler. `open` builds that chain
 * inside `State`, `read` drives it until some frames come out, and `decode` repeats `read` up to a
 * limit. The end of a file is reached in steps kept in `State`: flushing the decoder, draining the
 * resampler, then finished. The resampler gives one or two channels, and `convert` makes the count
 * handed out from them.
 */
#include "app/sound/audio_file_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <climits>
#include <cstdint>

#include "platform/media/media_file.h"

namespace orvane {

namespace {

}  // namespace

// Only `noSound` returns inside the switch; `unreadable` falls out to the common ending, which
// adds the reason only when there is one.
std::string AudioDecodeError::description() const {
    switch (kind) {
        case Kind::noSound:
            return "no sound in " + path;
        case Kind::unreadable:
            break;
    }
    return "cannot read sound from " + path + (reason.empty() ? "" : ": " + reason);
}

// Owns the FFmpeg objects from the moment each is made. All pointers start null, so a state that
// `open` abandoned halfway can be destroyed like a full one.
struct AudioFileDecoder::State {
    std::string path;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    // Both channel counts are 1 or 2 once `open` succeeds, and they may differ: a mono file asked
    // for as stereo has 1 in `decodedChannels` and 2 here.
    int channels = 0;         // handed out
    int decodedChannels = 0;  // out of the resampler
    int sampleRate = 0;
    // What the resampler takes in; a frame that differs gets a resampler of its own.
    AVChannelLayout inLayout{};
    int inRate = 0;
    int inFormat = -1;
    // Scratch space for the resampler's output, kept between calls so that its memory is reused;
    // its contents mean nothing once `convert` returns.
    std::vector<float> converted;
    bool flushing = false;  // the file is read to its end; the decoder is draining
    bool drained = false;   // the decoder gave its last frame; only the resampler's tail is left
    bool finished = false;  // nothing more comes
    // Set once a frame arrives, even if the resampler still holds all of it back. At the end it
    // separates a partly damaged file from one that gave nothing.
    bool decodedAny = false;
    std::string lastError;  // of a packet that did not decode

    // Each of these free functions accepts a null object, which covers every early return in
    // `open`.
    ~State() {
        av_channel_layout_uninit(&inLayout);
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&swr);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    AudioDecodeError error(std::string reason) const {
        return {AudioDecodeError::Kind::unreadable, path, std::move(reason)};
    }

    // A resampler from `layout`, `rate` and `format` to the channels and rate handed out.
    Result<Unit, AudioDecodeError> resampleFrom(const AVChannelLayout& layout, int rate, int format) {
        // The old resampler goes first, so any failure below leaves `swr` null, and `convert` then
        // gives zero frames instead of using stale settings.
        swr_free(&swr);
        av_channel_layout_uninit(&inLayout);
        if (av_channel_layout_copy(&inLayout, &layout) < 0) return fail(error("out of memory"));
        inRate = rate;
        inFormat = format;
        // `in` is the layout given to the resampler. A stream that tells only its channel count
        // gets the default layout for that count, while `inLayout` keeps the layout as received;
        // otherwise the next identical frame would compare as different and force a rebuild.
        AVChannelLayout in{};
        if (layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&in, layout.nb_channels);
        else
            av_channel_layout_copy(&in, &layout);
        AVChannelLayout outLayout{};
        av_channel_layout_default(&outLayout, decodedChannels);
        // The output format is packed float, all channels in one plane, which is why `convert`
        // passes a single target pointer.
        int rc = swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_FLT, sampleRate, &in,
                                     static_cast<AVSampleFormat>(format), rate, 0, nullptr);
        av_channel_layout_uninit(&in);
        av_channel_layout_uninit(&outLayout);
        if (rc >= 0) rc = swr_init(swr);
        if (rc < 0) {
            swr_free(&swr);
            return fail(error(avError(rc)));
        }
        return Unit{};
    }

    // Converts a decoded frame, first rebuilding the resampler when the frame's channels, rate
    // or sample format changed from the last one (a stream may switch between stereo and mono).
    Result<std::size_t, AudioDecodeError> convertFrame(std::vector<float>& out, const AVFrame& input) {
        // A frame without channels, rate or format cannot be converted; it counts as zero frames
        // and `read` moves on to the next.
        if (input.ch_layout.nb_channels <= 0 || input.sample_rate <= 0 || input.format < 0)
            return std::size_t{0};
        // The usual path: the frame matches the resampler as it stands, so the samples held inside
        // it carry on smoothly into this frame.
        if (input.sample_rate == inRate && input.format == inFormat &&
            av_channel_layout_compare(&input.ch_layout, &inLayout) == 0)
            return convert(out, &input);
        // What the old resampler still holds belongs before the new frame.
        std::size_t made = 0;
        if (swr) {
            auto tail = convert(out, nullptr);
            if (!tail) return tail;
            made = *tail;
        }
        if (auto rebuilt = resampleFrom(input.ch_layout, input.sample_rate, input.format); !rebuilt)
            return fail(rebuilt.error());
        auto converted = convert(out, &input);
        if (!converted) return converted;
        // Both parts were appended to `out`, so both are counted: a tail of 20 frames and 1000 new
        // ones give 1020.
        return made + *converted;
    }

    // Converts `input` frames (none: the resampler's tail) and appends them.
    Result<std::size_t, AudioDecodeError> convert(std::vector<float>& out, const AVFrame* input) {
        // Returns frames, not samples. With no input, the null data and zero count passed to
        // `swr_convert` make it give up what it has buffered.
        if (!swr) return std::size_t{0};
        const int in = input ? input->nb_samples : 0;
        // This is an upper bound. The scratch buffer is sized for it, and only the `made` frames
        // really written are copied on.
        const int room = swr_get_out_samples(swr, in);
        if (room < 0) return fail(error(avError(room)));
        if (room == 0) return std::size_t{0};
        const auto from = static_cast<std::size_t>(decodedChannels);
        converted.resize(static_cast<std::size_t>(room) * from);
        auto* target = reinterpret_cast<std::uint8_t*>(converted.data());
        const int made = swr_convert(
            swr, &target, room, input ? const_cast<const std::uint8_t**>(input->extended_data) : nullptr, in);
        if (made < 0) return fail(error(avError(made)));
        const auto frames = static_cast<std::size_t>(made);
        const auto to = static_cast<std::size_t>(channels);
        const std::size_t before = out.size();
        // The write pointer is taken after the resize, since growing the vector may move its
        // memory.
        out.resize(before + frames * to);
        float* o = out.data() + before;
        for (std::size_t i = 0; i < frames; ++i) {
            const float* f = converted.data() + i * from;
            // With both counts limited to 1 or 2, three cases are enough: equal counts copy,
            // stereo to mono takes the mean (0.2 and 0.6 give 0.4), and mono to stereo writes the
            // sample twice.
            if (from == to)
                for (std::size_t c = 0; c < to; ++c) o[i * to + c] = f[c];
            else if (to == 1)
                o[i] = (f[0] + f[1]) * 0.5f;
            else
                o[2 * i] = o[2 * i + 1] = f[0];
        }
        return frames;
    }
};

AudioFileDecoder::AudioFileDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}

AudioFileDecoder::~AudioFileDecoder() = default;

int AudioFileDecoder::channels() const { return state_->channels; }

int AudioFileDecoder::sampleRate() const { return state_->sampleRate; }

Result<std::unique_ptr<AudioFileDecoder>, AudioDecodeError> AudioFileDecoder::open(
    const std::filesystem::path& file, int channels, int sampleRate, MediaKind kind) {
    // Made before anything is opened: its path goes into every error below, and its destructor
    // releases whatever was acquired when a step fails.
    auto s = std::make_unique<State>();
    s->path = file.string();
    s->sampleRate = sampleRate;

    auto opened = openMediaFile(file, kind);
    if (!opened) return fail(s->error(opened.error()));
    s->format = *opened;

    const AVCodec* decoder = nullptr;
    // Having no sound stream has its own result code and becomes `noSound`. Other negative codes,
    // such as a stream without a decoder, make the file unreadable.
    s->stream = av_find_best_stream(s->format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (s->stream == AVERROR_STREAM_NOT_FOUND)
        return fail(AudioDecodeError{AudioDecodeError::Kind::noSound, s->path, {}});
    if (s->stream < 0 || !decoder) return fail(s->error("no decoder for its sound"));
    const AVStream* stream = s->format->streams[s->stream];

    s->codec = avcodec_alloc_context3(decoder);
    if (!s->codec) return fail(s->error("out of memory"));
    int rc = avcodec_parameters_to_context(s->codec, stream->codecpar);
    if (rc >= 0) rc = avcodec_open2(s->codec, decoder, nullptr);
    if (rc < 0) return fail(s->error(avError(rc)));
    if (s->codec->sample_rate <= 0 || s->codec->ch_layout.nb_channels <= 0)
        return fail(s->error("sound without a rate or channels"));
    // Must be settled before `resampleFrom`, which reads the output rate and `decodedChannels`
    // from the state.
    if (sampleRate <= 0) s->sampleRate = s->codec->sample_rate;
    // The resampler keeps the file's own channels (more than two mixed down to two); the asked
    // count is made here, as a plain mean or copy, so levels stay as recorded.
    s->decodedChannels = std::min(s->codec->ch_layout.nb_channels, 2);
    // A six-channel file has `decodedChannels` 2: asked for 0 channels it hands out 2, and asked
    // for 1 it hands out the mean of those two.
    s->channels = channels > 0 ? std::min(channels, 2) : s->decodedChannels;
    if (auto made = s->resampleFrom(s->codec->ch_layout, s->codec->sample_rate, s->codec->sample_fmt); !made)
        return fail(made.error());

    s->packet = av_packet_alloc();
    s->frame = av_frame_alloc();
    if (!s->packet || !s->frame) return fail(s->error("out of memory"));
    return std::unique_ptr<AudioFileDecoder>(new AudioFileDecoder(std::move(s)));
}

// Each turn first asks the decoder for a frame and reads a packet only when it wants more input,
// because one packet may hold several frames. After the end, further calls skip the loop.
Result<std::size_t, AudioDecodeError> AudioFileDecoder::read(std::vector<float>& out) {
    State& s = *state_;
    while (!s.finished) {
        if (s.drained) {
            auto tail = s.convert(out, nullptr);
            // Set before the tail is looked at, so the resampler is emptied once, whether that
            // gives frames, nothing or an error.
            s.finished = true;
            if (!tail) return tail;
            if (*tail > 0) return tail;
            break;
        }
        int rc = avcodec_receive_frame(s.codec, s.frame);
        if (rc == 0) {
            s.decodedAny = true;
            auto made = s.convertFrame(out, *s.frame);
            // Released before the result is tested, so the error return does not leave the frame
            // holding its buffers.
            av_frame_unref(s.frame);
            if (!made) return made;
            // Zero here only means that the resampler kept the input or the frame was unusable.
            // Returning it would tell the caller that the file is done.
            if (*made > 0) return made;
            continue;
        }
        if (rc == AVERROR_EOF) {
            s.drained = true;
            continue;
        }
        if (rc != AVERROR(EAGAIN)) {
            // A frame that does not decode is skipped, as players do with a damaged stretch.
            s.lastError = avError(rc);
            continue;
        }
        // The whole file has been sent already, so a decoder asking for more input has nothing
        // left to wait for.
        if (s.flushing) {
            s.drained = true;
            continue;
        }
        rc = av_read_frame(s.format, s.packet);
        if (rc == AVERROR_EOF) {
            s.flushing = true;
            // A null packet puts the decoder into draining: it hands out the frames it still
            // holds, then reports the end.
            avcodec_send_packet(s.codec, nullptr);
            continue;
        }
        // A failure to read the file ends decoding with an error, unlike a packet that fails to
        // decode, which is only remembered in `lastError`.
        if (rc < 0) return fail(s.error(avError(rc)));
        // Packets of other streams, such as a movie's pictures, are dropped unread.
        if (s.packet->stream_index == s.stream) {
            rc = avcodec_send_packet(s.codec, s.packet);
            if (rc < 0 && rc != AVERROR(EAGAIN)) s.lastError = avError(rc);
        }
        av_packet_unref(s.packet);
    }
    // A file whose every packet failed is broken, not silent.
    if (!s.decodedAny && !s.lastError.empty()) return fail(s.error(s.lastError));
    // Also reached by a file with some damaged packets, as long as at least one frame decoded.
    return std::size_t{0};
}

Result<DecodedSound, AudioDecodeError> AudioFileDecoder::decode(const std::filesystem::path& file,
                                                                int channels, int sampleRate,
                                                                std::size_t maxFrames, MediaKind kind) {
    auto opened = open(file, channels, sampleRate, kind);
    if (!opened) return fail(opened.error());
    AudioFileDecoder& decoder = **opened;
    DecodedSound sound;
    sound.channels = decoder.channels();
    sound.sampleRate = decoder.sampleRate();
    const auto perFrame = static_cast<std::size_t>(sound.channels);
    for (;;) {
        // The limit is tested between reads, so the last read may overshoot. With a limit of 1000
        // and reads of 600 stereo frames, the second read reaches 1200, the loop stops, and the
        // samples are cut to 2000.
        if (sound.samples.size() / perFrame >= maxFrames) {
            sound.truncated = true;
            break;
        }
        auto made = decoder.read(sound.samples);
        // An error midway discards the samples decoded so far; the caller gets either a sound or
        // an error.
        if (!made) return fail(made.error());
        if (*made == 0) break;
    }
    if (sound.samples.size() / perFrame > maxFrames) sound.samples.resize(maxFrames * perFrame);
    sound.samples.shrink_to_fit();
    return sound;
}

}  // namespace orvane
