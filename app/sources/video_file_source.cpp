/*
 * Plays a video file as upright BGRA frames, paced by the file's own timestamps and looped until
 * it is stopped or stops yielding pictures. `launch` starts one thread on `Player::run`, which
 * opens the file, reports the outcome and then sleeps on a timer. Each wake runs `deliver`: it
 * pulls pictures from `Reader` through `Converter`, hands on those that are due and sets the next
 * wake. The thread shares ownership of the player, so the player's state stays valid even when the
 * source is let go from inside a frame callback.
 */
#include "app/sources/video_file_source.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>

#include "app/sources/sources_config.h"
#include "app/sources/stop_guard.h"
#include "core/base/numeric.h"
#include "platform/clock/clock.h"
#include "platform/dispatch/thread_name.h"
#include "platform/log/log.h"
#include "platform/media/media_file.h"
#include "platform/pixels/pixel_buffer_pool.h"

namespace orvane {

namespace {

std::string fileNameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

void log(const std::string& line) {
    if (Log::enabled()) Log::print(line);
}

// The first real video stream: a cover picture in a sound file is no video.
int firstVideoStream(const AVFormatContext* format) {
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* s = format->streams[i];
        if (s->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
        if (s->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
        return static_cast<int>(i);
    }
    return -1;
}

// One pass over the file: the demuxer and the decoder of its video stream.
class Reader {
public:
    // Each of these calls accepts a pointer that is still null, so a reader that failed half-way
    // through `open` is cleaned up here too.
    ~Reader() {
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        avcodec_free_context(&codec_);
        avformat_close_input(&format_);
    }

    struct Opened {
        std::unique_ptr<Reader> reader;
        std::string error;  // why not, when there is no reader
        bool noVideo = false;
    };

    // A failed step returns its error and lets `r` free what was made before it. `noVideo` is set
    // just for a file that opened but has no real video stream, which `Player::open` reports as a
    // separate kind of error.
    static Opened open(const std::string& path) {
        std::unique_ptr<Reader> r(new Reader());
        auto opened = openMediaFile(path, MediaKind::movie);
        if (!opened) return {nullptr, opened.error()};
        r->format_ = *opened;
        r->stream_ = firstVideoStream(r->format_);
        if (r->stream_ < 0) return {nullptr, "no video track", true};
        const AVStream* stream = r->format_->streams[r->stream_];
        const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
        if (!decoder)
            return {nullptr, std::string("no decoder for ") + avcodec_get_name(stream->codecpar->codec_id)};
        r->codec_ = avcodec_alloc_context3(decoder);
        if (!r->codec_) return {nullptr, avError(AVERROR(ENOMEM))};
        int rc = avcodec_parameters_to_context(r->codec_, stream->codecpar);
        if (rc < 0) return {nullptr, avError(rc)};
        // The codec parameters do not carry the stream's time unit, so it is set by hand before
        // the decoder opens.
        r->codec_->pkt_timebase = stream->time_base;
        // Up to full HD one thread decodes many times faster than the picture plays. Frame
        // threads hand every picture's rows from thread to thread; on cores shared with busy
        // programs each hand-over waits its turn, and one picture took seconds.
        const bool large = std::int64_t{stream->codecpar->width} * stream->codecpar->height > 1920 * 1088;
        // 0 lets FFmpeg choose the count. The limit itself, 2,088,960 pixels, still gets one
        // thread; 3840 × 2160 = 8,294,400 is large.
        r->codec_->thread_count = large ? 0 : 1;
        rc = avcodec_open2(r->codec_, decoder, nullptr);
        if (rc < 0) return {nullptr, avError(rc)};
        r->packet_ = av_packet_alloc();
        r->frame_ = av_frame_alloc();
        if (!r->packet_ || !r->frame_) return {nullptr, avError(AVERROR(ENOMEM))};
        r->timeBase_ = av_q2d(stream->time_base);
        const AVRational rate =
            stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
        // The inverse of the rate: 30000/1001 gives about 0.0334 s. It serves only pictures
        // without a timestamp; an unusable rate falls back to a thirtieth of a second.
        r->frameDuration_ = rate.num > 0 && rate.den > 0 ? av_q2d(av_inv_q(rate)) : 1.0 / 30.0;
        return {std::move(r), {}};
    }

    const AVStream* stream() const { return format_->streams[stream_]; }

    // The next decoded picture and its presentation time, or null at the end of the file or
    // when reading failed (`error` then tells why).
    const AVFrame* next(double& time) {
        for (;;) {
            // Pictures are taken out before a packet goes in, because one packet may yield none or
            // several. The decoder is fed only after it has asked with EAGAIN.
            int rc = avcodec_receive_frame(codec_, frame_);
            if (rc == 0) {
                std::int64_t stamp = frame_->best_effort_timestamp;
                if (stamp == AV_NOPTS_VALUE) stamp = frame_->pts;
                // The stamp counts time base units: 3003 at 1/90000 is about 0.0334 s. Without a
                // stamp the picture follows the last one by a frame duration, so 2.0 s at 25
                // pictures a second gives 2.04; the first of a pass gets 0.
                time = stamp != AV_NOPTS_VALUE ? static_cast<double>(stamp) * timeBase_
                                               : (lastTime_ ? *lastTime_ + frameDuration_ : 0.0);
                lastTime_ = time;
                // The frame stays the reader's own and the next call overwrites it, so the caller
                // must convert it first.
                return frame_;
            }
            if (rc == AVERROR_EOF) return nullptr;
            if (rc != AVERROR(EAGAIN)) {
                error_ = avError(rc);
                return nullptr;
            }
            // Input has already ended, so a decoder that still asks for more ends the pass;
            // otherwise the loop would go on reading past the end.
            if (flushing_) return nullptr;
            rc = av_read_frame(format_, packet_);
            if (rc < 0) {
                // A plain end of file leaves `error_` alone. A real read error is kept, but the
                // pictures already inside the decoder still come out first.
                if (rc != AVERROR_EOF) error_ = avError(rc);
                // Drain what the decoder still holds.
                flushing_ = true;
                avcodec_send_packet(codec_, nullptr);
                continue;
            }
            if (packet_->stream_index == stream_) {
                rc = avcodec_send_packet(codec_, packet_);
                // A damaged packet is skipped; a decoder may recover at the next key frame.
                if (rc < 0 && rc != AVERROR(EAGAIN)) error_ = avError(rc);
            }
            // Packets of other streams are released here as well; `av_read_frame` fills the same
            // packet again and would leak data left in it.
            av_packet_unref(packet_);
        }
    }

    const std::string& error() const { return error_; }

    // Back to the first picture on the open demuxer and decoder, for the next pass: a new open
    // would probe the file again and start the decoder's threads again, which on a busy
    // machine holds the picture up at every loop. False when the file cannot seek.
    bool rewind() {
        const AVStream* s = stream();
        // A stream need not begin at 0, so the target is its own start, in its own time base.
        const std::int64_t start = s->start_time != AV_NOPTS_VALUE ? s->start_time : 0;
        if (av_seek_frame(format_, stream_, start, AVSEEK_FLAG_BACKWARD) < 0) return false;
        // A drained decoder keeps answering end of file until it is flushed.
        avcodec_flush_buffers(codec_);
        lastTime_.reset();
        flushing_ = false;
        error_.clear();
        return true;
    }

private:
    Reader() = default;

    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    int stream_ = -1;
    double timeBase_ = 0;
    double frameDuration_ = 1.0 / 30.0;
    // Seconds of the last picture returned, the base for one without a stamp; empty at the start
    // of a pass.
    std::optional<double> lastTime_;
    bool flushing_ = false;
    std::string error_;
};

std::optional<std::array<std::int32_t, 9>> displayMatrixOf(const AVStream* stream) {
    std::size_t size = 0;
    const std::uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    // Side data too short for nine values counts as no matrix, so the copy below cannot read past
    // its end.
    if (!data || size < sizeof(std::int32_t) * 9) return std::nullopt;
    std::array<std::int32_t, 9> matrix{};
    std::memcpy(matrix.data(), data, sizeof(std::int32_t) * 9);
    return matrix;
}

// Decoded pictures into BGRA pool buffers, turned upright.
class Converter {
public:
    ~Converter() { sws_freeContext(sws_); }

    PixelBufferRef convert(const AVFrame* frame, const VideoFileSource::Orientation& orientation) {
        const int w = frame->width;
        const int h = frame->height;
        // Checked for each picture, since the size may change within a stream.
        if (w <= 0 || h <= 0 || w > PixelBuffer::kMaxSide || h > PixelBuffer::kMaxSide) return nullptr;
        const int outW = orientation.swapsSides() ? h : w;
        const int outH = orientation.swapsSides() ? w : h;
        // A quarter turn makes 1920 × 1080 into 1080 × 1920, so the pool follows the turned size
        // and is rebuilt when that changes.
        if (!pool_ || pool_->width() != outW || pool_->height() != outH) pool_.emplace(outW, outH);
        PixelBufferRef target = pool_->take();
        if (!target) return nullptr;
        PixelBuffer* decoded = target.get();
        if (!orientation.isIdentity()) {
            // An upright picture is converted straight into the pool's buffer. A turned one needs
            // this second buffer in the decoded size, because `apply` reads and writes different
            // pixels; it is kept from picture to picture.
            if (!scratch_ || scratch_->width() != w || scratch_->height() != h)
                scratch_ = PixelBuffer::create(w, h);
            if (!scratch_) return nullptr;
            decoded = scratch_.get();
        }

        AVPixelFormat format = static_cast<AVPixelFormat>(frame->format);
        bool fullRange = frame->color_range == AVCOL_RANGE_JPEG;
        // The old full-range formats are the plain ones with a range flag.
        switch (format) {
            case AV_PIX_FMT_YUVJ420P:
                format = AV_PIX_FMT_YUV420P, fullRange = true;
                break;
            case AV_PIX_FMT_YUVJ422P:
                format = AV_PIX_FMT_YUV422P, fullRange = true;
                break;
            case AV_PIX_FMT_YUVJ444P:
                format = AV_PIX_FMT_YUV444P, fullRange = true;
                break;
            case AV_PIX_FMT_YUVJ440P:
                format = AV_PIX_FMT_YUV440P, fullRange = true;
                break;
            default:
                break;
        }
        // The call returns the same context while size and format stay the same, else frees it and
        // makes another, so `sws_` must take the result. Width and height match on both sides:
        // only the pixel format changes.
        sws_ = sws_getCachedContext(sws_, w, h, format, w, h, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr,
                                    nullptr);
        if (!sws_) return nullptr;
        const int space = frame->colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : frame->colorspace;
        const int* coefficients = sws_getCoefficients(space);
        // Set for each picture, as matrix and range come with the frame. The output is full range;
        // brightness 0 and 1 << 16, which is 1.0 in 16.16 fixed point, leave contrast and
        // saturation unchanged.
        sws_setColorspaceDetails(sws_, coefficients, fullRange ? 1 : 0, sws_getCoefficients(SWS_CS_DEFAULT),
                                 1, 0, 1 << 16, 1 << 16);
        std::uint8_t* planes[4] = {decoded->data(), nullptr, nullptr, nullptr};
        int strides[4] = {saturatingNarrow<int>(decoded->bytesPerRow()), 0, 0, 0};
        if (sws_scale(sws_, frame->data, frame->linesize, 0, h, planes, strides) != h) return nullptr;

        const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
        // The conversion leaves colour independent of alpha, so it is multiplied in here, in place
        // and before the turn copies the pixels.
        if (descriptor && (descriptor->flags & AV_PIX_FMT_FLAG_ALPHA)) premultiply(*decoded);
        if (!orientation.isIdentity() && !orientation.apply(*decoded, *target)) return nullptr;
        return target;
    }

private:
    static void premultiply(PixelBuffer& buffer) {
        for (int y = 0; y < buffer.height(); ++y) {
            std::uint8_t* p = buffer.row(y);
            for (int x = 0; x < buffer.width(); ++x, p += 4) {
                const unsigned a = p[3];
                // Adding 127 rounds to the nearest value: 201 at alpha 128 is 100.89 and becomes
                // 101. Alpha 255 leaves the colour as it was.
                for (int k = 0; k < 3; ++k) p[k] = static_cast<std::uint8_t>((p[k] * a + 127) / 255);
            }
        }
    }

    SwsContext* sws_ = nullptr;
    std::optional<PixelBufferPool> pool_;
    PixelBufferRef scratch_;
};

}  // namespace

std::string VideoFileSource::VideoError::description() const {
    switch (kind) {
        case Kind::noVideoTrack:
            return "no video track in " + path;
        case Kind::unreadable:
            return "cannot read " + path + ": " + reason;
    }
    return "cannot read " + path;
}

VideoFileSource::Orientation VideoFileSource::Orientation::fromDisplayMatrix(
    const std::array<std::int32_t, 9>& m) {
    // Elements a, b, c, d of the container's matrix, as it maps (x, y) to (a·x + c·y, b·x + d·y).
    const double a = m[0] / 65536.0, b = m[1] / 65536.0, c = m[3] / 65536.0, d = m[4] / 65536.0;
    // The four turns and their mirrored forms. The score is the sum of products with the matrix,
    // so a uniform scale does not change the winner: b = 1, c = -1 scores 2 for the candidate with
    // the same b and c, and -2 for its opposite.
    static constexpr Orientation kAll[8] = {{1, 0, 0, 1},  {0, -1, 1, 0}, {-1, 0, 0, -1}, {0, 1, -1, 0},
                                            {-1, 0, 0, 1}, {1, 0, 0, -1}, {0, 1, 1, 0},   {0, -1, -1, 0}};
    Orientation best;
    double bestScore = 0;
    for (const Orientation& o : kAll) {
        const double score = a * o.a + b * o.b + c * o.c + d * o.d;
        // The margin lets the earlier candidate win a tie despite rounding: a matrix turned by 45
        // degrees scores about 1.414 for two of them. An all-zero matrix never gets past 0 and
        // leaves `best` as it was made.
        if (score > bestScore + 1e-9) {
            bestScore = score;
            best = o;
        }
    }
    return best;
}

bool VideoFileSource::Orientation::apply(const PixelBuffer& source, PixelBuffer& target) const {
    const int w = source.width(), h = source.height();
    const int outW = swapsSides() ? h : w;
    const int outH = swapsSides() ? w : h;
    if (target.width() != outW || target.height() != outH) return false;
    // Doubled coordinates about the centre keep the half pixels whole; the inverse of a signed
    // permutation is its transpose. Along an output row the source moves by a fixed step, and
    // tiles keep the column-wise reads of quarter turns in the cache.
    const auto* pixels = reinterpret_cast<const std::uint32_t*>(source.data());
    const std::ptrdiff_t rowWords = static_cast<std::ptrdiff_t>(source.bytesPerRow() / 4);
    // One output pixel to the right moves the source by `a` columns and `c` rows. The row length
    // comes from the stride, so padding at the end of a row is stepped over.
    const std::ptrdiff_t step = a + c * rowWords;
    constexpr int kTile = 64;
    for (int ty = 0; ty < outH; ty += kTile) {
        for (int tx = 0; tx < outW; tx += kTile) {
            const int yEnd = std::min(ty + kTile, outH);
            const int xEnd = std::min(tx + kTile, outW);
            for (int y = ty; y < yEnd; ++y) {
                const int qx = 2 * tx - (outW - 1);
                const int qy = 2 * y - (outH - 1);
                // The sums are even, so halving is exact. For a 3 × 2 source with b = 1, c = -1,
                // output (0, 0) has qx = -1 and qy = -2, giving sx = 0 and sy = 1: the bottom left
                // pixel becomes the top left one.
                const int sx = (a * qx + b * qy + (w - 1)) / 2;
                const int sy = (c * qx + d * qy + (h - 1)) / 2;
                std::ptrdiff_t from = sy * rowWords + sx;
                auto* out = reinterpret_cast<std::uint32_t*>(target.row(y));
                for (int x = tx; x < xEnd; ++x, from += step) out[x] = pixels[from];
            }
        }
    }
    return true;
}

// The state and loop of one playback. The reader, converter and pending picture need no lock,
// because once the thread runs it alone uses them; the timer fields are guarded by `timerMutex`.
struct VideoFileSource::Player {
    // A converted picture that is not due yet, with its time in the file in seconds.
    struct Pending {
        Frame frame;
        double time;
    };
    // Ties a clock reading to a file time. With host 100.0 and stamp 0.5, the picture stamped 0.9
    // is due at 100.4.
    struct LoopStart {
        double host;
        double stamp;
    };

    std::string path;
    std::string fileName;
    std::shared_ptr<Sound> sound;
    OnSound onSound;
    StopGuard stopGuard;
    std::atomic<bool> started{false};

    // Set by `start` before the thread exists; the thread's own afterwards.
    OnFrame onFrame;
    OnOpened onOpened;
    Orientation orientation;
    std::unique_ptr<Reader> reader;
    std::string readerError;
    Converter converter;
    std::optional<Pending> pending;
    std::optional<LoopStart> loopStart;
    // Reads in a row that gave no picture; a converted picture sets it back to 0.
    int emptyReopens = 0;

    // The one-shot pacing timer: the thread sleeps until `due`, then runs a delivery step.
    std::mutex timerMutex;
    std::condition_variable timerChanged;
    std::optional<std::chrono::steady_clock::time_point> due;
    bool cancelled = false;
    std::thread thread;

    // `cancelled` is never cleared, so a cancel that comes before the thread waits still ends
    // `runTimer`.
    void cancelTimer() {
        std::lock_guard lock(timerMutex);
        cancelled = true;
        timerChanged.notify_all();
    }

    void schedule(double seconds) {
        const auto delay = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(std::max(seconds, 0.0)));
        // No notify is needed: the callers run on the source's own thread, which is not waiting at
        // that moment.
        std::lock_guard lock(timerMutex);
        due = std::chrono::steady_clock::now() + delay;
    }

    bool isCancelled() {
        std::lock_guard lock(timerMutex);
        return cancelled;
    }

    // The source's thread: opens the file, tells the outcome, then paces the pictures.
    static void run(std::shared_ptr<Player> self) {
        setCurrentThreadName("orvane.video-file");
        if (self->isCancelled()) return;  // let go before it began
        const Result<Unit, VideoError> outcome = self->open();
        if (outcome) {
            self->schedule(0);
            // The guard is a member of the player, so a strong pointer here would keep the player
            // alive through itself. If `stop` came while the file was opening, `arm` runs this at
            // once and `runTimer` returns without a delivery.
            self->stopGuard.arm([weak = std::weak_ptr<Player>(self)] {
                const std::shared_ptr<Player> player = weak.lock();
                if (!player) return;
                player->cancelTimer();
                if (player->sound) player->sound->stop();
            });
        }
        // Told before `runTimer`, so the outcome comes ahead of the first frame. The exchange
        // releases the callback and its captures right after the call.
        if (const OnOpened told = std::exchange(self->onOpened, nullptr)) told(outcome);
        if (outcome) self->runTimer();
    }

    Result<Unit, VideoError> open() {
        Reader::Opened opened = Reader::open(path);
        if (!opened.reader) {
            return fail(
                VideoError{opened.noVideo ? VideoError::Kind::noVideoTrack : VideoError::Kind::unreadable,
                           path, opened.error});
        }
        reader = std::move(opened.reader);
        if (const auto matrix = displayMatrixOf(reader->stream())) {
            orientation = Orientation::fromDisplayMatrix(*matrix);
            if (!orientation.isIdentity()) log("video " + fileName + ": turned upright as recorded");
        }
        // A sound that fails to load does not fail the video; `onSound` hears of it on this
        // thread, before the outcome is told.
        if (sound) {
            const bool loaded = sound->load(path);
            if (onSound) onSound(loaded);
        }
        return Unit{};
    }

    void runTimer() {
        std::unique_lock lock(timerMutex);
        for (;;) {
            timerChanged.wait(lock, [&] { return cancelled || due; });
            if (cancelled) break;
            const auto when = *due;
            // True means cancelled or rescheduled before the time came; false means the time was
            // reached and a delivery is owed.
            if (timerChanged.wait_until(lock, when, [&] { return cancelled || due != when; })) {
                if (cancelled) break;
                continue;
            }
            // Cleared first, so that the delivery can set the next time. If it sets none, the loop
            // sleeps until it is cancelled.
            due.reset();
            // `schedule`, `isCancelled` and `cancelTimer` take this same mutex during a delivery,
            // and a frame callback may call `stop`, so holding it would deadlock.
            lock.unlock();
            deliver();
            lock.lock();
        }
    }

    void openReader() {
        Reader::Opened opened = Reader::open(path);
        // On failure the reader becomes null, and the next `nextFrame` counts that as another
        // empty read.
        reader = std::move(opened.reader);
        readerError = opened.error;
    }

    // Gives one picture, or nothing after preparing the next pass; the caller then tries again.
    std::optional<Pending> nextFrame() {
        if (reader) {
            double time = 0;
            if (const AVFrame* decoded = reader->next(time)) {
                if (PixelBufferRef buffer = converter.convert(decoded, orientation)) {
                    emptyReopens = 0;
                    return Pending{Frame(std::move(buffer)), time};
                }
                // A picture that cannot be converted counts as a read without a picture.
                readerError = "picture could not be converted";
            } else {
                readerError = reader->error();
            }
        }
        ++emptyReopens;
        // A normal end of a pass counts 1 and rewinds. If no picture follows, counts 2 and 3 open
        // the file anew, and the fourth empty read stops the source.
        if (emptyReopens > 3) {
            const std::string why = readerError.empty() ? "no frames" : readerError;
            log("video " + fileName + " stopped reading: " + why + "; stopped");
            stopGuard.stop();
            return std::nullopt;
        }
        // A pass that ended cleanly starts again on the same reader; a failed one on a new reader.
        if (!(emptyReopens == 1 && readerError.empty() && reader && reader->rewind())) openReader();
        // Timestamps start over with the new pass, so the clock is tied to its first picture
        // again.
        loopStart.reset();
        return std::nullopt;
    }

    void deliver() {
        for (;;) {
            // Checked before each picture, because the frame callback itself may have stopped the
            // source.
            if (stopGuard.isStopped()) return;
            if (!pending) {
                pending = nextFrame();
                if (!pending) break;
            }
            const double t = pending->time;
            const double now = mediaTime();
            if (!loopStart) {
                if (sound) {
                    if (const std::optional<double> rate = sound->sampleRate(); rate && *rate > 0) {
                        // Brings the sound to the picture at the start of every pass: 0.5 s at
                        // 48,000 samples a second is sample 24,000.
                        sound->seek(saturatingCast<std::int64_t>(std::max(t, 0.0) * *rate));
                    }
                }
                loopStart = LoopStart{now, t};
            }
            // The first picture of a pass compares 0 with 0 and goes out at once. Late pictures
            // are not skipped: after a stall of 0.2 s at 25 pictures a second, about five go out
            // back to back.
            if (t - loopStart->stamp > now - loopStart->host) break;
            Frame frame = std::move(pending->frame);
            pending.reset();
            if (onFrame) onFrame(std::move(frame));
        }
        scheduleNext();
    }

    void scheduleNext() {
        if (isCancelled() || stopGuard.isStopped()) return;
        // Decoded ahead of time, both to learn when to wake and to have the picture ready then.
        if (!pending) pending = nextFrame();
        // Without a picture, or with the first one of a new pass, there is no time to aim for yet,
        // so `deliver` runs again a millisecond later.
        if (!pending || !loopStart) {
            schedule(0.001);
            return;
        }
        const double delay = loopStart->host + (pending->time - loopStart->stamp) - mediaTime();
        // Cut down to whole microseconds, so rounding never makes a picture late. A wake slightly
        // too early fails the test in `deliver` and is scheduled again.
        schedule(std::floor(std::max(delay, 0.0) * 1e6) / 1e6);
    }
};

std::string VideoFileSource::expandHome(const std::string& path) {
    // Only "~" alone or a leading "~/" is expanded: with home "/home/u", "~/a.mp4" becomes
    // "/home/u/a.mp4", while "~u/a.mp4" stays as written.
    if (path != "~" && path.rfind("~/", 0) != 0) return path;
    const auto& home = SourcesConfig::current().home;
    if (!home || home->empty()) return path;
    return *home + path.substr(1);
}

VideoFileSource::VideoFileSource(std::string path, std::shared_ptr<Sound> sound, OnSound onSound)
    : player_(std::make_shared<Player>()) {
    player_->path = expandHome(path);
    player_->fileName = fileNameOf(player_->path);
    player_->sound = std::move(sound);
    player_->onSound = std::move(onSound);
}

VideoFileSource::~VideoFileSource() {
    player_->cancelTimer();
    // A source that was never started has no thread to wait for.
    if (!player_->thread.joinable()) return;
    if (player_->thread.get_id() == std::this_thread::get_id()) {
        // Let go from its own frame callback: the thread ends by itself and holds the player.
        player_->thread.detach();
    } else {
        // Waits for a delivery under way, so on this path the frame callback is not called after
        // the destructor returns. A thread cannot join itself, hence the branch above.
        player_->thread.join();
    }
}

std::string VideoFileSource::name() const { return "Video: " + player_->fileName; }

const std::string& VideoFileSource::path() const { return player_->path; }

Result<Unit, SourceError> VideoFileSource::start(OnFrame onFrame) {
    Result<Unit, VideoError> result = play(std::move(onFrame));
    if (!result) return fail(SourceError{result.error().description()});
    return Unit{};
}

Result<Unit, VideoFileSource::VideoError> VideoFileSource::play(OnFrame onFrame) {
    struct Outcome {
        std::mutex mutex;
        std::condition_variable told;
        std::optional<Result<Unit, VideoError>> value;
    };
    // Shared with the callback, because the source's thread may still be inside `notify_all` when
    // this function wakes and returns.
    auto outcome = std::make_shared<Outcome>();
    const bool launched = launch(std::move(onFrame), [outcome](const Result<Unit, VideoError>& r) {
        std::lock_guard lock(outcome->mutex);
        outcome->value = r;
        outcome->told.notify_all();
    });
    if (!launched) return Unit{};  // a source runs once
    std::unique_lock lock(outcome->mutex);
    // The condition also covers an outcome told before the wait began.
    outcome->told.wait(lock, [&] { return outcome->value.has_value(); });
    return *outcome->value;
}

// Returns without waiting; `onOpened` is called on the source's thread. On a source already
// started both callbacks are dropped uncalled.
void VideoFileSource::begin(OnFrame onFrame, OnOpened onOpened) {
    launch(std::move(onFrame), std::move(onOpened));
}

bool VideoFileSource::launch(OnFrame onFrame, OnOpened onOpened) {
    Player& p = *player_;
    // The exchange lets one caller through even when two threads start the source together.
    if (p.started.exchange(true)) return false;
    p.onFrame = std::move(onFrame);
    p.onOpened = std::move(onOpened);
    // Created after both callbacks are in place, since the new thread reads them without a lock.
    // It gets its own shared pointer to the player.
    p.thread = std::thread(&Player::run, player_);
    return true;
}

// Does not wait for the thread, so a frame callback already running may still finish after this
// returns.
void VideoFileSource::stop() { player_->stopGuard.stop(); }

}  // namespace orvane
