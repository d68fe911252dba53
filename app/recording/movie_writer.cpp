#include "app/recording/movie_writer.h"

#include "app/recording/alpha_pixels.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "app/model/record_settings.h"
#include "platform/dispatch/machine.h"
#include "platform/dispatch/thread_name.h"
#include "platform/log/media_log.h"
#include "platform/media/media_file.h"
#include "platform/pixels/pixel_buffer_pool.h"

namespace orvane {
namespace {

constexpr int kSoundRate = 48000;
constexpr std::int64_t kSoundBitrate = 192000;
// Stamps of sound chunks jitter; within this many samples a chunk simply follows the last.
constexpr std::int64_t kSoundSlack = kSoundRate / 20;
// A fragment goes to the file after this many seconds of picture, or sooner when it grows
// past this many bytes (ProRes frames are large).
constexpr int kFragmentSeconds = 1;
constexpr std::int64_t kFragmentBytes = std::int64_t{16} << 20;
// A movie's hidden name until it holds a picture: "." + its name + this.
constexpr std::string_view kPartSuffix = ".recording";

struct CodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsFree {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct SwrFree {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct FifoFree {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using SwsPtr = std::unique_ptr<SwsContext, SwsFree>;
using SwrPtr = std::unique_ptr<SwrContext, SwrFree>;
using FifoPtr = std::unique_ptr<AVAudioFifo, FifoFree>;

using Error = MovieWriter::Error;
using Kind = MovieWriter::Error::Kind;

Failure<Error> failWith(Kind kind, std::string detail) { return fail(Error{kind, std::move(detail)}); }

int writeToFile(void* opaque, std::uint8_t* data, int size) {
    const int fd = *static_cast<int*>(opaque);
    int left = size;
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<std::size_t>(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            return AVERROR(errno);
        }
        data += n;
        left -= static_cast<int>(n);
    }
    return size;
}

std::int64_t seekInFile(void* opaque, std::int64_t offset, int whence) {
    const int fd = *static_cast<int*>(opaque);
    if (whence & AVSEEK_SIZE) {
        struct stat st {};
        return ::fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : AVERROR(errno);
    }
    const off_t at = ::lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : static_cast<std::int64_t>(at);
}

// Straight colour of a premultiplied channel, indexed [alpha][channel].
const std::array<std::array<std::uint8_t, 256>, 256>& unpremultiplyTable() {
    static const auto table = [] {
        std::array<std::array<std::uint8_t, 256>, 256> t{};
        for (int a = 1; a < 256; ++a)
            for (int c = 0; c < 256; ++c)
                t[a][c] = static_cast<std::uint8_t>(std::min(255, (c * 255 + a / 2) / a));
        return t;
    }();
    return table;
}

void unpremultiply(const QImage& from, std::vector<std::uint8_t>& to) {
    const auto& table = unpremultiplyTable();
    const int w = from.width();
    const int h = from.height();
    to.resize(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* s = from.constScanLine(y);
        std::uint8_t* d = to.data() + static_cast<std::size_t>(y) * w * 4;
        for (int x = 0; x < w; ++x, s += 4, d += 4) {
            const auto& row = table[s[3]];
            d[0] = row[s[0]];
            d[1] = row[s[1]];
            d[2] = row[s[2]];
            d[3] = s[3];
        }
    }
}

// Encoding a transparent take (ProRes, eight times the bytes of H.264) is the bulk of its
// work and may lag behind, its backlog waiting in memory or on disk; taking the pictures and
// the stage may not. During the take its encoders run only on time nothing else wants (the
// spill takes what they leave); the calling thread alone, as each thread has its own policy.
// A thread cannot raise itself again, so the file is finished on threads of their own.
void runOnSpareTime() {
    sched_param none{};
    if (::pthread_setschedparam(::pthread_self(), SCHED_IDLE, &none) == 0) return;
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
}

// Processor seconds the calling thread has had.
double threadSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

const char* trackName(MovieWriter::SoundTrack t) {
    return t == MovieWriter::SoundTrack::system ? "system sound" : "microphone";
}

}  // namespace

std::string MovieWriter::Error::message() const {
    std::string text;
    switch (kind) {
        case Kind::badSettings:
            text = "Неверные параметры записи";
            break;
        case Kind::fileExists:
            text = "Все имена файла заняты";
            break;
        case Kind::cannotCreate:
            text = "Не удалось создать файл записи";
            break;
        case Kind::noEncoder:
            text = "Нет нужного кодека";
            break;
        case Kind::encoderFailed:
            text = "Кодек не справился с записью";
            break;
        case Kind::writeFailed:
            text = "Не удалось записать файл";
            break;
        case Kind::noFrames:
            text = "В записи нет ни одного кадра";
            break;
        case Kind::canceled:
            text = "Запись отменена";
            break;
    }
    if (!detail.empty()) text += ": " + detail;
    return text;
}

MovieWriter::Settings MovieWriter::settingsFor(int width, int height, int fps, bool alpha,
                                               std::vector<SoundTrack> sound) {
    Settings s;
    s.width = width;
    s.height = height;
    s.fps = fps;
    s.sound = std::move(sound);
    if (alpha) {
        s.codec = Codec::prores4444;
        // The encoders may fall far behind on a busy machine: what waits beyond a few frames
        // waits on disk, not in memory.
        s.queueBytes = std::size_t{8} * 4 * static_cast<std::size_t>(std::max(width, 0)) *
                       static_cast<std::size_t>(std::max(height, 0));
        return s;
    }
    const bool hevc = std::min(width, height) > 1080;
    s.codec = hevc ? Codec::hevc : Codec::h264;
    s.bitrate = videoBitrate(std::int64_t{width} * height, fps, hevc);
    return s;
}

namespace {

struct QueuedFrame {
    std::int64_t seq = 0;
    std::int64_t slot = 0;
    QImage image;
    // The picture of the frame before, unchanged: no pixels are kept.
    bool repeat = false;
};

struct SpillRecord {
    enum class Status { writing, ok, failed };
    std::int64_t slot = 0;
    std::uint64_t offset = 0;
    int width = 0;
    int height = 0;
    QImage::Format format = QImage::Format_ARGB32_Premultiplied;
    Status status = Status::writing;
    bool repeat = false;
    std::size_t bytes() const { return repeat ? 0 : static_cast<std::size_t>(width) * height * 4; }
};

// A ProRes frame encoded, or the frame before shown again.
struct Encoded {
    std::int64_t slot = 0;
    bool repeat = false;
    std::vector<PacketPtr> packets;
};

struct SoundTrackState {
    MovieWriter::SoundTrack kind{};
    AVStream* stream = nullptr;
    CodecPtr codec;
    SwrPtr swr;
    int swrRate = 0;
    int swrChannels = 0;
    FifoPtr fifo;
    // Samples placed on the time line so far, and the first one not yet encoded.
    std::int64_t position = 0;
    std::int64_t encoded = 0;
    // The encoder's delay: its first output is this much silence, so the track's own first
    // samples are left out and every later one keeps its time.
    std::int64_t priming = 0;
    bool closed = false;
    std::mutex mutex;
};

// One ProRes encoder context and the thread that runs it. The take's lanes run on spare time;
// when the take ends, lanes of normal priority finish the file. A take lane still in the
// middle of a frame then is let go: its frame is encoded again elsewhere, and the lane ends
// by itself without touching the writer again (it owns its context).
struct EncoderLane {
    CodecPtr codec;
    std::thread thread;
    bool forTake = true;
    // Held while the lane hands on a frame; `orphan` set under it means the writer is gone
    // for this lane.
    std::mutex mutex;
    bool orphan = false;
    // Under the writer's `mutex`: the frame being encoded, kept for another lane to redo.
    std::optional<QueuedFrame> current;
};

namespace fs = std::filesystem;

fs::path partName(const fs::path& movie) {
    return movie.parent_path() / ("." + movie.filename().string() + std::string(kPartSuffix));
}

// The name " 2", " 3", … before the extension.
fs::path numbered(const fs::path& path, int n) {
    if (n <= 1) return path;
    return path.parent_path() / (path.stem().string() + " " + std::to_string(n) + path.extension().string());
}

// Renames without ever replacing a file; false with errno set when it could not.
bool renameNew(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
    // A file system without that rename: a hard link is as exclusive.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return true;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) return false;
    std::error_code ec;
    if (fs::exists(to, ec)) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

// The picture encoder of `settings`, opened; none with the encoder's error in `error`.
CodecPtr openVideoCodec(const MovieWriter::Settings& settings, const AVCodec* encoder, bool globalHeader,
                        int& error) {
    using Codec = MovieWriter::Codec;
    CodecPtr c(avcodec_alloc_context3(encoder));
    if (!c) {
        error = AVERROR(ENOMEM);
        return c;
    }
    c->width = settings.width;
    c->height = settings.height;
    c->time_base = AVRational{1, settings.fps};
    c->framerate = AVRational{settings.fps, 1};
    c->sample_aspect_ratio = AVRational{1, 1};
    c->color_range = AVCOL_RANGE_MPEG;
    c->colorspace = AVCOL_SPC_BT709;
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_IEC61966_2_1;
    if (globalHeader) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    switch (settings.codec) {
        case Codec::h264:
            c->pix_fmt = AV_PIX_FMT_YUV420P;
            c->bit_rate = settings.bitrate;
            c->gop_size = settings.fps * 2;
            // Frames in order: a fragment then starts and ends where its pictures do.
            c->max_b_frames = 0;
            c->thread_count = settings.threads;
            av_dict_set(&options, "preset", settings.h264Preset.c_str(), 0);
            av_dict_set(&options, "profile", "high", 0);
            break;
        case Codec::hevc: {
            c->pix_fmt = AV_PIX_FMT_YUV420P;
            c->bit_rate = settings.bitrate;
            c->gop_size = settings.fps * 2;
            av_dict_set(&options, "preset", settings.hevcPreset.c_str(), 0);
            av_dict_set(&options, "profile", "main", 0);
            std::string params = "log-level=error:bframes=0";
            if (settings.threads > 0)
                params += ":pools=" + std::to_string(settings.threads) +
                          ":frame-threads=" + std::to_string(std::min(settings.threads, 4));
            av_dict_set(&options, "x265-params", params.c_str(), 0);
            break;
        }
        case Codec::prores4444:
            c->pix_fmt = AV_PIX_FMT_YUVA444P10LE;
            c->thread_count = 1;
            av_dict_set(&options, "profile", "4444", 0);
            av_dict_set(&options, "vendor", "apl0", 0);
            // A fixed fine quantiser: the encoder's own search for one costs five times
            // the time and gave larger files on screen pictures.
            c->flags |= AV_CODEC_FLAG_QSCALE;
            c->global_quality = FF_QP2LAMBDA * 2;
            break;
    }
    error = avcodec_open2(c.get(), encoder, &options);
    av_dict_free(&options);
    if (error < 0) c.reset();
    return c;
}

}  // namespace

struct MovieWriter::State {
    Settings settings;
    // The movie's name, and the hidden one it has until its first fragment.
    fs::path path;
    fs::path part;
    fs::path asked;
    bool named = false;
    int fd = -1;
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    AVStream* videoStream = nullptr;
    AVRational videoTimeBase{1, 30};
    // One context for H.264 and HEVC; ProRes frames are independent, one context per lane.
    std::vector<CodecPtr> videoCodecs;
    // Under `lanesMutex`. A take starts with one lane and adds one (up to `laneLimit`) each
    // time its lanes show there is spare time to give one more: on a busy machine the take's
    // lanes get next to none, and each lane holds its frame and its encoder's buffers (some
    // 35 MB at 1080p) whether it runs or not.
    std::mutex lanesMutex;
    std::vector<std::shared_ptr<EncoderLane>> lanes;
    std::size_t laneLimit = 1;
    // The take has ended: no more take lanes.
    bool lanesClosed = false;
    // A take lane found spare time for another; the feeder starts it.
    std::atomic<bool> laneWanted{false};
    // What a new ProRes lane's context is opened with.
    const AVCodec* videoEncoder = nullptr;
    bool globalHeader = false;
    std::vector<std::unique_ptr<SoundTrackState>> tracks;
    std::mutex muxMutex;

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<QueuedFrame> queue;
    // The pixels of the frames in memory: in `queue`, in `work` and with the encoders, until
    // they are encoded. Past `settings.queueBytes` frames wait on disk. The encoders let go
    // of theirs without `mutex`, so taking pictures never waits for an encoder.
    std::atomic<std::size_t> heldBytes{0};
    std::int64_t nextSeq = 0;
    std::int64_t lastSlot = -1;
    bool closing = false;
    bool aborted = false;
    std::optional<Error> failure;

    int spillFd = -1;
    bool spilling = false;
    std::deque<SpillRecord> spill;
    std::uint64_t spillOffset = 0;
    // Frames on their way to the spill file, and their bytes.
    std::deque<std::pair<SpillRecord*, QImage>> toSpill;
    std::size_t toSpillBytes = 0;
    std::thread spiller;
    std::atomic<std::int64_t> spilled{0};
    // The feeder's buffers for frames brought back from disk.
    std::unique_ptr<PixelBufferPool> readBack;

    // Frames handed to the encoders. Only the feeder fills it, so an encoder on spare time,
    // stopped while it holds `workMutex`, holds up the feeder at most, never the taking of
    // pictures (which locks `mutex` only).
    std::mutex workMutex;
    std::condition_variable workChanged;
    std::deque<QueuedFrame> work;
    std::atomic<std::size_t> workWaiting{0};
    // Frames kept ready for the encoders: one for each and one more, so none waits long.
    std::atomic<std::size_t> workAhead{2};
    // Under `workMutex`: nothing more comes (the feeder is done), the writer stops, the take
    // has ended (its lanes take no more frames).
    bool workDone = false;
    bool workStop = false;
    bool handedOver = false;

    // ProRes packets wait here for the muxer, which writes them in frame order.
    std::mutex orderMutex;
    std::condition_variable orderChanged;
    std::map<std::int64_t, Encoded> ready;
    std::int64_t nextWrite = 0;
    bool muxEnd = false;
    std::thread muxer;
    // Muxer: the packets of the last picture written, for its repeats.
    std::vector<PacketPtr> lastPackets;

    // The appending thread: the buffer appended last, held so that it cannot come back from its
    // pool with other pixels; the same buffer again is the same picture.
    PixelBufferRef lastBuffer;

    std::atomic<std::int64_t> frames{0};
    Costs costs;
    // Frames refused at the door, and frames taken in but lost before their encoder.
    std::atomic<std::int64_t> refused{0};
    std::atomic<std::int64_t> lost{0};
    // Frames taken into the queue or the spill file; guarded by `mutex`.
    std::int64_t accepted = 0;

    // Under `muxMutex`: the fragments. What the file holds for sure ends at `keptBytes`, with
    // `keptFrames` pictures up to slot `keptSlot`.
    std::int64_t writtenSlot = -1;
    std::int64_t fragmentStart = 0;
    std::int64_t fragmentBytes = 0;
    std::int64_t keptBytes = 0;
    std::int64_t keptFrames = 0;
    std::int64_t keptSlot = -1;
    std::function<void(const Error&)> onFailure;
    int workersLeft = 0;
    std::vector<std::thread> workers;
    std::thread feeder;
    bool done = false;

    ~State() { release(); }

    void setFailure(Kind kind, std::string detail) {
        std::optional<Error> first;
        {
            std::lock_guard lock(mutex);
            if (!failure && !closing) first = Error{kind, detail};
            if (!failure) failure = Error{kind, std::move(detail)};
            aborted = true;
            changed.notify_all();
        }
        stopWork();
        // Only a failure during the take is news: `finish` reports the others itself.
        if (first && onFailure) onFailure(*first);
    }

    void stopWork() {
        std::lock_guard lock(workMutex);
        workStop = true;
        workChanged.notify_all();
    }

    bool failed() {
        std::lock_guard lock(mutex);
        return failure.has_value();
    }

    void release() {
        lastBuffer.reset();
        readBack.reset();
        for (auto& t : tracks) {
            t->codec.reset();
            t->swr.reset();
            t->fifo.reset();
        }
        videoCodecs.clear();
        if (format) {
            format->pb = nullptr;
            avformat_free_context(format);
            format = nullptr;
        }
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        if (fd >= 0) ::close(fd);
        fd = -1;
        if (spillFd >= 0) ::close(spillFd);
        spillFd = -1;
    }

    // --- muxing

    // Each track's packets come in order; the muxer keeps them per track until the fragment
    // goes out, so they need no interleaving.
    bool writePacket(AVPacket* p, AVStream* stream, AVRational from) {
        const bool video = stream == videoStream;
        const std::int64_t slot = p->pts;
        const std::int64_t dts = p->dts;
        const int size = p->size;
        p->stream_index = stream->index;
        av_packet_rescale_ts(p, from, stream->time_base);
        std::unique_lock lock(muxMutex);
        const int r = av_write_frame(format, p);
        if (r < 0) {
            lock.unlock();
            setFailure(Kind::writeFailed, avError(r));
            return false;
        }
        fragmentBytes += size;
        if (!video) return true;
        ++frames;
        writtenSlot = std::max(writtenSlot, slot);
        if (dts != AV_NOPTS_VALUE && dts >= fragmentStart + std::int64_t{kFragmentSeconds} * settings.fps) {
            fragmentStart = dts;
            return flushFragment(lock);
        }
        if (fragmentBytes >= kFragmentBytes) return flushFragment(lock);
        return true;
    }

    // Under `muxMutex`: writes the fragment so far to the file. The first one with a picture
    // gives the movie its name.
    bool flushFragment(std::unique_lock<std::mutex>& lock) {
        fragmentBytes = 0;
        int r = av_write_frame(format, nullptr);
        if (r >= 0) {
            avio_flush(io);
            r = io->error;
        }
        if (r < 0) {
            lock.unlock();
            setFailure(Kind::writeFailed, avError(r));
            return false;
        }
        keptBytes = avio_tell(io);
        keptFrames = frames;
        keptSlot = writtenSlot;
        if (!named && keptFrames > 0 && !name()) {
            const std::string why = std::strerror(errno);
            lock.unlock();
            setFailure(Kind::cannotCreate, path.string() + ": " + why);
            return false;
        }
        return true;
    }

    // Moves the hidden file to the movie's name, or the next free number after it.
    bool name() {
        for (int n = 1; n <= 999; ++n) {
            fs::path candidate = numbered(asked, n);
            if (renameNew(part, candidate)) {
                path = std::move(candidate);
                named = true;
                return true;
            }
            if (errno != EEXIST) return false;
        }
        errno = EEXIST;
        return false;
    }

    void writeVideo(AVPacket* p) {
        if (p->duration <= 0) p->duration = 1;
        writePacket(p, videoStream, videoTimeBase);
    }

    // Frame `seq` from any ProRes lane, for the muxer.
    void deliver(std::int64_t seq, Encoded encoded) {
        std::lock_guard lock(orderMutex);
        ready[seq] = std::move(encoded);
        if (seq == nextWrite) orderChanged.notify_all();
    }

    // Writes the ProRes packets in frame order, at the priority of the thread that opened the
    // writer: a lane on spare time never holds the file (nor the sound's way into it).
    void muxLoop() {
        setCurrentThreadName("orvane.mux");
        std::unique_lock lock(orderMutex);
        for (;;) {
            orderChanged.wait(lock, [&] { return muxEnd || ready.count(nextWrite); });
            const auto it = ready.find(nextWrite);
            if (it == ready.end()) break;
            Encoded frame = std::move(it->second);
            ready.erase(it);
            ++nextWrite;
            lock.unlock();
            if (frame.repeat) {
                // The same picture gives the same packets.
                for (const auto& p : lastPackets) {
                    PacketPtr again(av_packet_clone(p.get()));
                    if (!again) {
                        setFailure(Kind::encoderFailed, "no memory for a packet");
                        break;
                    }
                    again->pts = again->dts = frame.slot;
                    writeVideo(again.get());
                }
            } else {
                lastPackets.clear();
                for (auto& p : frame.packets) {
                    lastPackets.emplace_back(av_packet_clone(p.get()));
                    writeVideo(p.get());
                }
            }
            lock.lock();
        }
    }

    void endMuxer() {
        {
            std::lock_guard lock(orderMutex);
            muxEnd = true;
            orderChanged.notify_all();
        }
        if (muxer.joinable()) muxer.join();
    }

    // --- video

    bool openSpill() {
        const std::filesystem::path folder =
            settings.spillFolder.empty() ? path.parent_path() : settings.spillFolder;
        spillFd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (spillFd < 0) {
            std::string name = (folder / ".orvane-spill-XXXXXX").string();
            spillFd = ::mkstemp(name.data());
            if (spillFd >= 0) ::unlink(name.c_str());
        }
        return spillFd >= 0;
    }

    bool writeSpill(const QImage& image, std::uint64_t offset) {
        const std::size_t rowBytes = static_cast<std::size_t>(image.width()) * 4;
        std::vector<iovec> rows;
        rows.reserve(static_cast<std::size_t>(image.height()));
        for (int y = 0; y < image.height(); ++y)
            rows.push_back({const_cast<uchar*>(image.constScanLine(y)), rowBytes});
        std::size_t at = 0;
        while (at < rows.size()) {
            const int count = static_cast<int>(std::min<std::size_t>(rows.size() - at, IOV_MAX));
            std::size_t want = 0;
            for (int i = 0; i < count; ++i) want += rows[at + i].iov_len;
            const ssize_t n = ::pwritev(spillFd, rows.data() + at, count, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            offset += static_cast<std::uint64_t>(n);
            // A short write leaves the rest of a row; step through what was written.
            std::size_t moved = static_cast<std::size_t>(n);
            while (moved > 0 && at < rows.size()) {
                if (moved >= rows[at].iov_len) {
                    moved -= rows[at].iov_len;
                    ++at;
                } else {
                    rows[at].iov_base = static_cast<char*>(rows[at].iov_base) + moved;
                    rows[at].iov_len -= moved;
                    moved = 0;
                }
            }
            if (n == 0 && want > 0) return false;
        }
        return true;
    }

    std::optional<QImage> readSpill(const SpillRecord& r) {
        // Into buffers of the writer's own, reused once encoded and freed with the writer: no
        // more of them than the frames in memory at once, and none left in the heap after.
        if (!readBack || readBack->width() != r.width || readBack->height() != r.height)
            readBack = std::make_unique<PixelBufferPool>(r.width, r.height);
        const PixelBufferRef buffer = readBack->take();
        if (!buffer) return std::nullopt;
        QImage image = buffer->view();
        if (r.format != image.format() && !image.reinterpretAsFormat(r.format)) return std::nullopt;
        const std::size_t rowBytes = static_cast<std::size_t>(r.width) * 4;
        const bool packed = static_cast<std::size_t>(image.bytesPerLine()) == rowBytes;
        std::uint64_t offset = r.offset;
        for (int y = 0; y < r.height; y += packed ? r.height : 1) {
            const std::size_t want = packed ? r.bytes() : rowBytes;
            std::size_t got = 0;
            auto* into = image.scanLine(y);
            while (got < want) {
                const ssize_t n = ::pread(spillFd, into + got, want - got, static_cast<off_t>(offset + got));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) return std::nullopt;
                got += static_cast<std::size_t>(n);
            }
            offset += want;
        }
        return image;
    }

    // Under `mutex`: a frame of `bytes` may wait in memory. One always may, however large, when
    // none does.
    bool roomFor(std::size_t bytes) const {
        const std::size_t held = heldBytes;
        return held == 0 || held + bytes <= settings.queueBytes;
    }

    void holdBytes(std::size_t bytes) {
        const std::size_t now = heldBytes += bytes;
        if (static_cast<std::int64_t>(now) > costs.peakHeldBytes) costs.peakHeldBytes = static_cast<std::int64_t>(now);
    }

    // An encoder is done with the pixels of a frame: they leave memory (any thread, no lock).
    void letGo(const QImage& image) {
        heldBytes -= static_cast<std::size_t>(image.sizeInBytes());
        changed.notify_all();
    }

    // `repeat`: the picture is the one appended last.
    bool append(QImage image, double time, bool repeat = false) {
        if (repeat) image = QImage();
        if (!repeat && image.format() != QImage::Format_ARGB32_Premultiplied &&
            image.format() != QImage::Format_RGB32)
            image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if ((!repeat && image.isNull()) || !std::isfinite(time)) {
            ++refused;
            return false;
        }
        const double at = std::round(time * settings.fps);
        std::unique_lock lock(mutex);
        // One frame per slot of the frame grid; a second frame in a slot has no place.
        if (closing || aborted || at < 0 || at <= static_cast<double>(lastSlot) || at > 9e15) {
            ++refused;
            return false;
        }
        const auto slot = static_cast<std::int64_t>(at);
        lastSlot = slot;
        const auto bytes = static_cast<std::size_t>(image.sizeInBytes());
        if (repeat) ++costs.repeated;
        if (!spilling && roomFor(bytes)) {
            queue.push_back({nextSeq++, slot, std::move(image), repeat});
            holdBytes(bytes);
            ++accepted;
            if (static_cast<std::int64_t>(queue.size()) > costs.peakQueued) costs.peakQueued = queue.size();
            changed.notify_all();
            return true;
        }
        if (spillFd < 0 && !openSpill()) {
            ++refused;
            return false;
        }
        spilling = true;
        SpillRecord record{slot, spillOffset, image.width(), image.height(), image.format()};
        if (repeat) {
            // Nothing to write: it keeps its place among the frames on disk.
            record.status = SpillRecord::Status::ok;
            record.repeat = true;
            spill.push_back(record);
            ++accepted;
            changed.notify_all();
            return true;
        }
        spillOffset += record.bytes();
        spill.push_back(record);
        SpillRecord* mine = &spill.back();
        // The spiller writes it while the caller goes on taking pictures, unless the disk lags
        // as well: then the caller waits for its frame to be written.
        if (toSpillBytes + bytes <= settings.queueBytes / 2) {
            toSpill.push_back({mine, std::move(image)});
            toSpillBytes += bytes;
            ++accepted;
            changed.notify_all();
            return true;
        }
        lock.unlock();
        // Only this thread appends and the feeder waits for `writing` records, so `mine`
        // stays put while the pixels go to disk.
        const bool ok = writeSpill(image, record.offset);
        const std::string why = ok ? std::string() : std::strerror(errno);
        lock.lock();
        mine->status = ok ? SpillRecord::Status::ok : SpillRecord::Status::failed;
        if (ok) {
            ++spilled;
            ++accepted;
        } else {
            ++refused;
        }
        changed.notify_all();
        if (!ok) {
            // The backlog lies beside the movie as a rule: the movie is next to fail.
            lock.unlock();
            setFailure(Kind::writeFailed, "backlog file: " + why);
        }
        return ok;
    }

    // Writes the frames that go to the spill file, in order.
    void spillLoop() {
        setCurrentThreadName("orvane.spill");
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return aborted || closing || !toSpill.empty(); });
            if (aborted || toSpill.empty()) break;
            auto [record, image] = std::move(toSpill.front());
            toSpill.pop_front();
            const auto bytes = static_cast<std::size_t>(image.sizeInBytes());
            lock.unlock();
            // Records stay put in their deque until the feeder takes them, which it does only
            // once they are written.
            const bool ok = writeSpill(image, record->offset);
            const std::string why = ok ? std::string() : std::strerror(errno);
            image = QImage();
            lock.lock();
            toSpillBytes -= bytes;
            record->status = ok ? SpillRecord::Status::ok : SpillRecord::Status::failed;
            if (ok)
                ++spilled;
            else
                ++lost;
            changed.notify_all();
            if (!ok) {
                lock.unlock();
                setFailure(Kind::writeFailed, "backlog file: " + why);
                lock.lock();
            }
        }
    }

    // Hands the queue's frames to the encoders, a few at a time, and moves spilled frames back
    // into the queue, in order, as room frees up.
    void feed() {
        setCurrentThreadName("orvane.feed");
        std::unique_lock lock(mutex);
        for (;;) {
            bool handing = false;
            bool reading = false;
            const auto ended = [&] { return closing && queue.empty() && spill.empty(); };
            const auto check = [&] {
                if (aborted) return true;
                handing = !queue.empty() && workWaiting < workAhead;
                reading = !spill.empty() && spill.front().status != SpillRecord::Status::writing &&
                          roomFor(spill.front().bytes());
                return handing || reading || laneWanted || ended();
            };
            // The encoders do not say when they take a frame (see `work`), nor, under this lock,
            // when they let go of one: with frames to hand on or to bring back from disk, look
            // again soon.
            while (!check()) {
                if (queue.empty() && spill.empty())
                    changed.wait(lock);
                else
                    changed.wait_for(lock, std::chrono::milliseconds(5));
            }
            if (aborted) break;
            // Only while frames wait: a lane more would have nothing to do otherwise.
            if (laneWanted.exchange(false) && (!queue.empty() || !spill.empty())) {
                lock.unlock();
                addTakeLane();
                lock.lock();
                continue;
            }
            if (handing) {
                QueuedFrame f = std::move(queue.front());
                queue.pop_front();
                lock.unlock();
                {
                    std::lock_guard hold(workMutex);
                    work.push_back(std::move(f));
                    ++workWaiting;
                    workChanged.notify_one();
                }
                lock.lock();
                continue;
            }
            if (!reading) {
                if (ended()) break;
                continue;
            }
            const SpillRecord r = spill.front();
            spill.pop_front();
            std::optional<QImage> image;
            if (r.repeat) {
                image = QImage();
            } else if (r.status == SpillRecord::Status::ok) {
                lock.unlock();
                image = readSpill(r);
                lock.lock();
                if (!image) ++lost;
            }
            if (image) {
                holdBytes(static_cast<std::size_t>(image->sizeInBytes()));
                queue.push_back({nextSeq++, r.slot, std::move(*image), r.repeat});
            }
            if (spill.empty()) {
                spilling = false;
                spillOffset = 0;
                if (::ftruncate(spillFd, 0) != 0) {
                    // The space comes back when the file closes; nothing is lost.
                }
            }
            changed.notify_all();
        }
        changed.notify_all();
        lock.unlock();
        std::lock_guard hold(workMutex);
        workDone = true;
        workChanged.notify_all();
    }

    // The next frame to encode; none when there is no more for this lane (or for any, with
    // no lane).
    std::optional<QueuedFrame> next(EncoderLane* lane = nullptr) {
        std::unique_lock lock(workMutex);
        const auto over = [&] { return workStop || (lane && lane->forTake && handedOver); };
        workChanged.wait(lock, [&] { return over() || !work.empty() || workDone; });
        if (over() || work.empty()) return std::nullopt;
        QueuedFrame f = std::move(work.front());
        work.pop_front();
        --workWaiting;
        // The pixels are shared, not copied.
        if (lane) lane->current = f;
        return f;
    }

    struct Converter {
        SwsPtr sws;
        int fromWidth = 0;
        int fromHeight = 0;
        std::vector<std::uint8_t> straight;
        // Threads of the scaler's own, each converting a band of the picture: the one encoder
        // of a take in order would otherwise convert every frame alone.
        int threads = 1;
        FramePtr source{av_frame_alloc()};
    };

    // A scaler of `threads` threads from `width` × `height` BGRA to the codec's frames.
    static SwsContext* scaler(int width, int height, const AVCodecContext* c, int flags, int threads) {
        if (threads <= 1)
            return sws_getContext(width, height, AV_PIX_FMT_BGRA, c->width, c->height, c->pix_fmt, flags,
                                  nullptr, nullptr, nullptr);
        SwsPtr sws(sws_alloc_context());
        if (!sws) return nullptr;
        av_opt_set_int(sws.get(), "srcw", width, 0);
        av_opt_set_int(sws.get(), "srch", height, 0);
        av_opt_set_int(sws.get(), "src_format", AV_PIX_FMT_BGRA, 0);
        av_opt_set_int(sws.get(), "dstw", c->width, 0);
        av_opt_set_int(sws.get(), "dsth", c->height, 0);
        av_opt_set_int(sws.get(), "dst_format", c->pix_fmt, 0);
        av_opt_set_int(sws.get(), "sws_flags", flags, 0);
        av_opt_set_int(sws.get(), "threads", threads, 0);
        if (sws_init_context(sws.get(), nullptr, nullptr) < 0) return nullptr;
        return sws.release();
    }

    static bool convert(Converter& cv, const QImage& image, AVCodecContext* c, AVFrame* out) {
        // Transparent takes at the file's size, the rule: one pass, no straight-colour copy.
        if (c->pix_fmt == AV_PIX_FMT_YUVA444P10LE && image.width() == c->width &&
            image.height() == c->height) {
            if (av_frame_make_writable(out) < 0) return false;
            toYuva444p10(image, out->data, out->linesize);
            return true;
        }
        if (!cv.sws || cv.fromWidth != image.width() || cv.fromHeight != image.height()) {
            const bool same = image.width() == c->width && image.height() == c->height;
            cv.sws.reset(scaler(image.width(), image.height(), c, same ? SWS_POINT : SWS_BICUBIC,
                                c->pix_fmt == AV_PIX_FMT_YUVA444P10LE ? 1 : cv.threads));
            if (!cv.sws) return false;
            // Full-range sRGB pixels into limited-range BT.709.
            sws_setColorspaceDetails(cv.sws.get(), sws_getCoefficients(SWS_CS_DEFAULT), 1,
                                     sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
            cv.fromWidth = image.width();
            cv.fromHeight = image.height();
        }
        if (av_frame_make_writable(out) < 0) return false;
        const std::uint8_t* src[4] = {image.constBits(), nullptr, nullptr, nullptr};
        int srcStride[4] = {static_cast<int>(image.bytesPerLine()), 0, 0, 0};
        if (c->pix_fmt == AV_PIX_FMT_YUVA444P10LE && image.format() == QImage::Format_ARGB32_Premultiplied) {
            // ProRes keeps straight colour beside its alpha.
            unpremultiply(image, cv.straight);
            src[0] = cv.straight.data();
            srcStride[0] = image.width() * 4;
        }
        if (cv.threads <= 1 || c->pix_fmt == AV_PIX_FMT_YUVA444P10LE)
            return sws_scale(cv.sws.get(), src, srcStride, 0, image.height(), out->data, out->linesize) > 0;
        // The threads take frames: the picture is lent as one, without a copy.
        AVFrame* from = cv.source.get();
        if (!from) return false;
        av_frame_unref(from);
        from->format = AV_PIX_FMT_BGRA;
        from->width = image.width();
        from->height = image.height();
        from->data[0] = const_cast<std::uint8_t*>(src[0]);
        from->linesize[0] = srcStride[0];
        from->buf[0] = av_buffer_create(
            from->data[0], std::size_t(srcStride[0]) * std::size_t(image.height()),
            [](void*, std::uint8_t*) {}, nullptr, AV_BUFFER_FLAG_READONLY);
        if (!from->buf[0]) return false;
        const int r = sws_scale_frame(cv.sws.get(), out, from);
        av_frame_unref(from);
        return r >= 0;
    }

    // A frame of the codec's own size and pixels, for conversions into.
    static FramePtr codecFrame(const AVCodecContext* c) {
        FramePtr frame(av_frame_alloc());
        if (!frame) return frame;
        frame->format = c->pix_fmt;
        frame->width = c->width;
        frame->height = c->height;
        frame->color_range = c->color_range;
        frame->colorspace = c->colorspace;
        frame->color_primaries = c->color_primaries;
        frame->color_trc = c->color_trc;
        if (av_frame_get_buffer(frame.get(), 0) < 0) frame.reset();
        return frame;
    }

    void workerDone() {
        std::lock_guard lock(mutex);
        --workersLeft;
        changed.notify_all();
    }

    // H.264 and HEVC: one context, frames in order, packets written as they come. Its thread
    // keeps its priority, as a killed take keeps only what it encoded.
    void encodeInOrder(AVCodecContext* c) {
        setCurrentThreadName("orvane.encode");
        Converter cv;
        cv.threads = std::min(usableCores(), 4);
        FramePtr frame = codecFrame(c);
        PacketPtr packet(av_packet_alloc());
        if (!frame || !packet) {
            setFailure(Kind::encoderFailed, "no memory for a frame");
            workerDone();
            return;
        }
        auto drain = [&] {
            for (;;) {
                const int r = avcodec_receive_packet(c, packet.get());
                if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
                if (r < 0) {
                    setFailure(Kind::encoderFailed, avError(r));
                    return false;
                }
                writeVideo(packet.get());
                av_packet_unref(packet.get());
            }
        };
        while (auto f = next()) {
            auto begun = StageCost::Clock::now();
            // A repeat sends the picture converted last once more.
            if (!f->repeat && !convert(cv, f->image, c, frame.get())) {
                setFailure(Kind::encoderFailed, "colour conversion failed");
                break;
            }
            if (!f->repeat) costs.convert.since(begun);
            begun = StageCost::Clock::now();
            letGo(f->image);
            f->image = QImage();
            frame->pts = f->slot;
            const int r = avcodec_send_frame(c, frame.get());
            if (r < 0) {
                setFailure(Kind::encoderFailed, avError(r));
                break;
            }
            if (!drain()) break;
            costs.encode.since(begun);
        }
        if (!failed()) {
            avcodec_send_frame(c, nullptr);
            drain();
        }
        workerDone();
    }

    // Under `workMutex`: the lane is done with its frame, pixels and all.
    void dropCurrent(EncoderLane& lane) {
        if (!lane.current) return;
        letGo(lane.current->image);
        lane.current.reset();
    }

    // ProRes: one lane of several, each frame on its own. Once the writer may have let the lane
    // go (it is a take lane and the take has ended), only the lane itself is touched.
    void encodeIntra(const std::shared_ptr<EncoderLane>& lane) {
        setCurrentThreadName(lane->forTake ? "orvane.encode" : "orvane.finish");
        if (lane->forTake) runOnSpareTime();
        AVCodecContext* c = lane->codec.get();
        Converter cv;
        FramePtr frame = codecFrame(c);
        PacketPtr packet(av_packet_alloc());
        // A failure is news only while the writer still waits for this lane.
        auto report = [&](const std::string& detail) {
            std::lock_guard hold(lane->mutex);
            if (!lane->orphan) setFailure(Kind::encoderFailed, detail);
            return !lane->orphan;
        };
        if (!frame || !packet) report("no memory for a frame");
        while (frame && packet) {
            {
                std::lock_guard hold(lane->mutex);
                if (lane->orphan) return;
            }
            auto f = next(lane.get());
            if (!f) break;
            if (f->repeat) {
                std::lock_guard hold(lane->mutex);
                if (lane->orphan) return;
                {
                    std::lock_guard lock(workMutex);
                    dropCurrent(*lane);
                }
                deliver(f->seq, Encoded{f->slot, true, {}});
                continue;
            }
            const auto begun = StageCost::Clock::now();
            const double cpuBefore = threadSeconds();
            if (!convert(cv, f->image, c, frame.get())) {
                if (!report("colour conversion failed")) return;
                break;
            }
            const auto converted = StageCost::Clock::now();
            f->image = QImage();
            frame->pts = f->slot;
            int r = avcodec_send_frame(c, frame.get());
            std::vector<PacketPtr> packets;
            while (r >= 0) {
                r = avcodec_receive_packet(c, packet.get());
                if (r < 0) break;
                packets.emplace_back(av_packet_alloc());
                av_packet_move_ref(packets.back().get(), packet.get());
            }
            if (r != AVERROR(EAGAIN) && r != AVERROR_EOF) {
                if (!report(avError(r))) return;
                break;
            }
            for (auto& p : packets) {
                p->pts = p->dts = f->slot;
                p->duration = 1;
                p->flags |= AV_PKT_FLAG_KEY;
            }
            const std::chrono::duration<double> took = StageCost::Clock::now() - begun;
            std::lock_guard hold(lane->mutex);
            if (lane->orphan) return;
            {
                std::lock_guard lock(workMutex);
                dropCurrent(*lane);
            }
            costs.convert.add(converted - begun);
            costs.encode.since(converted);
            deliver(f->seq, Encoded{f->slot, false, std::move(packets)});
            // The lane had a core for most of its frame: there is time for one more lane.
            if (lane->forTake && threadSeconds() - cpuBefore >= 0.75 * took.count()) {
                laneWanted = true;
                changed.notify_all();
            }
        }
        std::lock_guard hold(lane->mutex);
        if (lane->orphan) return;
        {
            std::lock_guard lock(workMutex);
            dropCurrent(*lane);
        }
        workerDone();
    }

    // Feeder: another take lane, when the take has room for one. Its context is opened here,
    // off the take lanes' spare time.
    void addTakeLane() {
        {
            std::lock_guard hold(lanesMutex);
            if (lanesClosed || lanes.size() >= laneLimit) return;
        }
        auto lane = std::make_shared<EncoderLane>();
        int error = 0;
        lane->codec = openVideoCodec(settings, videoEncoder, globalHeader, error);
        // Without memory for one more, the lanes there are go on.
        if (!lane->codec) return;
        std::lock_guard hold(lanesMutex);
        if (lanesClosed || lanes.size() >= laneLimit) return;
        {
            std::lock_guard lock(mutex);
            ++workersLeft;
        }
        lanes.push_back(lane);
        workAhead = lanes.size() + 1;
        startLane(lane);
    }

    void startLane(const std::shared_ptr<EncoderLane>& lane) {
        lane->thread = std::thread([this, lane] { encodeIntra(lane); });
    }

    // The take has ended: lanes of the calling thread's priority finish the file. Take lanes
    // that wait for a frame end; one in the middle of a frame is let go and its frame redone.
    // Without new contexts (no memory) the take lanes finish it as they are.
    void handOver() {
        std::vector<std::shared_ptr<EncoderLane>> take;
        {
            std::lock_guard hold(lanesMutex);
            lanesClosed = true;
            take = lanes;
        }
        std::vector<std::shared_ptr<EncoderLane>> fresh;
        for (std::size_t i = 0; i < laneLimit; ++i) {
            auto f = std::make_shared<EncoderLane>();
            f->forTake = false;
            int error = 0;
            f->codec = openVideoCodec(settings, videoEncoder, globalHeader, error);
            if (!f->codec) return;
            fresh.push_back(std::move(f));
        }
        {
            std::lock_guard lock(mutex);
            workersLeft += static_cast<int>(fresh.size());
        }
        {
            std::lock_guard lock(workMutex);
            handedOver = true;
            workChanged.notify_all();
        }
        int gone = 0;
        for (const auto& lane : take) {
            std::lock_guard hold(lane->mutex);
            std::lock_guard lock(workMutex);
            if (!lane->current) continue;
            work.push_front(std::move(*lane->current));
            ++workWaiting;
            lane->current.reset();
            lane->orphan = true;
            ++gone;
            lane->thread.detach();
        }
        {
            std::lock_guard lock(mutex);
            workersLeft -= gone;
            changed.notify_all();
        }
        for (const auto& lane : take)
            if (lane->thread.joinable()) lane->thread.join();
        take.clear();
        std::lock_guard hold(lanesMutex);
        lanes = std::move(fresh);
        workAhead = lanes.size() + 1;
        for (const auto& lane : lanes) startLane(lane);
    }

    // Waits for the lanes, letting go of any still in the middle of a frame.
    void endLanes() {
        for (const auto& lane : lanes) {
            std::lock_guard hold(lane->mutex);
            std::lock_guard lock(workMutex);
            if (!lane->current || !lane->thread.joinable()) continue;
            dropCurrent(*lane);
            lane->orphan = true;
            lane->thread.detach();
        }
        for (const auto& lane : lanes)
            if (lane->thread.joinable()) lane->thread.join();
        lanes.clear();
    }

    // --- sound

    bool encodeSound(SoundTrackState& t, int count) {
        FramePtr frame(av_frame_alloc());
        frame->nb_samples = count;
        frame->format = AV_SAMPLE_FMT_FLTP;
        frame->sample_rate = kSoundRate;
        av_channel_layout_copy(&frame->ch_layout, &t.codec->ch_layout);
        if (count > 0) {
            if (av_frame_get_buffer(frame.get(), 0) < 0 ||
                av_audio_fifo_read(t.fifo.get(), reinterpret_cast<void**>(frame->data), count) < count) {
                setFailure(Kind::encoderFailed, "sound buffer");
                return false;
            }
            frame->pts = t.encoded + t.priming;
            t.encoded += count;
        }
        int r = avcodec_send_frame(t.codec.get(), count > 0 ? frame.get() : nullptr);
        if (r < 0) {
            setFailure(Kind::encoderFailed, avError(r));
            return false;
        }
        PacketPtr packet(av_packet_alloc());
        for (;;) {
            r = avcodec_receive_packet(t.codec.get(), packet.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r < 0) {
                setFailure(Kind::encoderFailed, avError(r));
                return false;
            }
            const bool ok = writePacket(packet.get(), t.stream, t.codec->time_base);
            av_packet_unref(packet.get());
            if (!ok) return false;
        }
    }

    bool encodeWhole(SoundTrackState& t) {
        const int size = t.codec->frame_size;
        while (av_audio_fifo_size(t.fifo.get()) >= size)
            if (!encodeSound(t, size)) return false;
        return true;
    }

    bool place(SoundTrackState& t, float* const* planes, std::int64_t count) {
        std::int64_t at = 0;
        if (t.position < t.priming) {
            const std::int64_t skip = std::min(count, t.priming - t.position);
            at += skip;
            t.position += skip;
        }
        while (at < count) {
            const int n = static_cast<int>(std::min<std::int64_t>(count - at, 4096));
            void* parts[2] = {planes[0] + at, planes[1] + at};
            if (av_audio_fifo_write(t.fifo.get(), parts, n) < n) {
                setFailure(Kind::encoderFailed, "sound buffer");
                return false;
            }
            at += n;
            t.position += n;
            if (!encodeWhole(t)) return false;
        }
        return true;
    }

    bool appendSound(SoundTrackState& t, std::span<const float> samples, int channels, int rate,
                     double time) {
        std::lock_guard lock(t.mutex);
        if (t.closed || failed()) return false;
        if (!t.swr || t.swrRate != rate || t.swrChannels != channels) {
            AVChannelLayout in{};
            av_channel_layout_default(&in, channels);
            SwrContext* swr = nullptr;
            const int r = swr_alloc_set_opts2(&swr, &t.codec->ch_layout, AV_SAMPLE_FMT_FLTP, kSoundRate, &in,
                                              AV_SAMPLE_FMT_FLT, rate, 0, nullptr);
            av_channel_layout_uninit(&in);
            t.swr.reset(swr);
            if (r < 0 || swr_init(swr) < 0) {
                t.swr.reset();
                return false;
            }
            t.swrRate = rate;
            t.swrChannels = channels;
        }
        const int inCount = static_cast<int>(samples.size() / static_cast<std::size_t>(channels));
        const int room = swr_get_out_samples(t.swr.get(), inCount);
        if (room < 0) return false;
        std::vector<float> left(static_cast<std::size_t>(room) + 1);
        std::vector<float> right(left.size());
        std::uint8_t* out[2] = {reinterpret_cast<std::uint8_t*>(left.data()),
                                reinterpret_cast<std::uint8_t*>(right.data())};
        const std::uint8_t* in[1] = {reinterpret_cast<const std::uint8_t*>(samples.data())};
        const int got = swr_convert(t.swr.get(), out, room, in, inCount);
        if (got < 0) return false;

        const auto start = static_cast<std::int64_t>(std::llround(time * kSoundRate));
        std::int64_t skip = 0;
        if (start > t.position + kSoundSlack) {
            std::vector<float> silence(4096, 0.0f);
            float* planes[2] = {silence.data(), silence.data()};
            while (t.position < start)
                if (!place(t, planes, std::min<std::int64_t>(start - t.position, 4096))) return false;
        } else if (start < t.position - kSoundSlack) {
            skip = std::min<std::int64_t>(got, t.position - start);
        }
        float* planes[2] = {left.data() + skip, right.data() + skip};
        return place(t, planes, got - skip);
    }

    // Silence up to the end of the picture, so a track that lost its sound for a while (or
    // for good) still runs with the picture.
    bool closeSound(SoundTrackState& t, std::int64_t end) {
        std::lock_guard lock(t.mutex);
        t.closed = true;
        if (failed()) return false;
        if (t.position < end) {
            std::vector<float> silence(4096, 0.0f);
            float* planes[2] = {silence.data(), silence.data()};
            while (t.position < end)
                if (!place(t, planes, std::min<std::int64_t>(end - t.position, 4096))) return false;
        }
        const int rest = av_audio_fifo_size(t.fifo.get());
        if (rest > 0 && !encodeSound(t, rest)) return false;
        return encodeSound(t, 0);
    }
};

MovieWriter::MovieWriter(std::unique_ptr<State> state) : s_(std::move(state)) {}

MovieWriter::~MovieWriter() {
    if (s_ && !s_->done) cancel();
}

std::filesystem::path MovieWriter::path() const {
    std::lock_guard lock(s_->muxMutex);
    return s_->path;
}
const MovieWriter::Settings& MovieWriter::settings() const { return s_->settings; }
std::int64_t MovieWriter::frames() const { return s_->frames; }
std::int64_t MovieWriter::dropped() const {
    std::lock_guard lock(s_->mutex);
    return std::max<std::int64_t>(0, s_->lastSlot + 1 - s_->accepted) + s_->lost;
}
void MovieWriter::setFailureHandler(std::function<void(const Error&)> handler) {
    s_->onFailure = std::move(handler);
}

int MovieWriter::removeLeftovers(const std::filesystem::path& folder) {
    int removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= kPartSuffix.size() + 1 || name.front() != '.' || !name.ends_with(kPartSuffix) ||
            !it->is_regular_file(ec))
            continue;
        std::error_code gone;
        if (fs::remove(it->path(), gone)) ++removed;
    }
    return removed;
}
std::int64_t MovieWriter::spilled() const { return s_->spilled; }
const MovieWriter::Costs& MovieWriter::costs() const { return s_->costs; }

std::string MovieWriter::Costs::text(std::int64_t spilled) const {
    return convert.text("convert") + ", " + encode.text("encode") + ", queue peak " +
           std::to_string(peakQueued.load()) + " (" + std::to_string(peakHeldBytes.load() >> 20) +
           " MB), spilled " + std::to_string(spilled) + ", repeated " +
           std::to_string(repeated.load());
}

Result<std::unique_ptr<MovieWriter>, MovieWriter::Error> MovieWriter::open(const std::filesystem::path& path,
                                                                           const Settings& settings) {
    if (settings.width <= 0 || settings.height <= 0 || settings.width % 2 || settings.height % 2 ||
        settings.width > PixelBuffer::kMaxSide || settings.height > PixelBuffer::kMaxSide)
        return failWith(Kind::badSettings, "size " + std::to_string(settings.width) + "x" +
                                               std::to_string(settings.height) + " is not even and positive");
    MediaLog::install();
    if (settings.fps <= 0 || settings.fps > 1000)
        return failWith(Kind::badSettings, "frame rate " + std::to_string(settings.fps));
    if (settings.codec != Codec::prores4444 && settings.bitrate <= 0)
        return failWith(Kind::badSettings, "no bit rate");
    if (path.empty() || !path.has_filename()) return failWith(Kind::badSettings, "no file name");

    const char* encoderName = settings.codec == Codec::h264   ? "libx264"
                              : settings.codec == Codec::hevc ? "libx265"
                                                              : "prores_ks";
    const AVCodec* encoder = avcodec_find_encoder_by_name(encoderName);
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!encoder || (!settings.sound.empty() && !aac))
        return failWith(Kind::noEncoder, encoder ? "aac" : encoderName);

    auto s = std::make_unique<State>();
    s->settings = settings;
    s->asked = path;
    s->videoTimeBase = AVRational{1, settings.fps};

    // Taken names get a number, so an earlier take is never overwritten. The hidden name
    // holds the movie's name for this take until the first fragment takes it.
    for (int n = 1; n <= 999 && s->fd < 0; ++n) {
        const fs::path candidate = numbered(path, n);
        std::error_code ec;
        if (fs::exists(candidate, ec)) continue;
        const fs::path part = partName(candidate);
        s->fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (s->fd >= 0) {
            s->path = candidate;
            s->part = part;
        } else if (errno != EEXIST) {
            return failWith(Kind::cannotCreate, candidate.string() + ": " + std::strerror(errno));
        }
    }
    if (s->fd < 0) return failWith(Kind::fileExists, path.string());

    // From here a failure removes the file it made.
    auto fault = [&](Kind kind, std::string detail) {
        s->release();
        std::error_code ec;
        std::filesystem::remove(s->part, ec);
        return failWith(kind, std::move(detail));
    };

    int r = avformat_alloc_output_context2(&s->format, nullptr, "mov", nullptr);
    if (r < 0 || !s->format) return fault(Kind::cannotCreate, avError(r));
    constexpr int kIoBuffer = 1 << 18;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBuffer));
    s->io = avio_alloc_context(buffer, kIoBuffer, 1, &s->fd, nullptr, writeToFile, seekInFile);
    if (!s->io) {
        av_free(buffer);
        return fault(Kind::cannotCreate, "no memory");
    }
    s->format->pb = s->io;
    s->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    const bool globalHeader = s->format->oformat->flags & AVFMT_GLOBALHEADER;

    // More encoders than the cores the program may use only take turns on them.
    const int cores = usableCores();
    const int threads = settings.threads > 0 ? settings.threads : cores;
    const bool intra = settings.codec == Codec::prores4444;
    s->videoEncoder = encoder;
    s->globalHeader = globalHeader;
    // ProRes: the take's first lane; more as spare time allows (see `lanes`).
    s->laneLimit = intra ? static_cast<std::size_t>(std::max(threads, 1)) : 1;
    {
        CodecPtr c = openVideoCodec(settings, encoder, globalHeader, r);
        if (!c) return fault(Kind::encoderFailed, std::string(encoderName) + ": " + avError(r));
        s->videoCodecs.push_back(std::move(c));
    }

    s->videoStream = avformat_new_stream(s->format, nullptr);
    if (!s->videoStream) return fault(Kind::cannotCreate, "no memory");
    avcodec_parameters_from_context(s->videoStream->codecpar, s->videoCodecs.front().get());
    if (settings.codec == Codec::hevc) s->videoStream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
    s->videoStream->time_base = s->videoTimeBase;
    s->videoStream->avg_frame_rate = AVRational{settings.fps, 1};
    s->videoStream->r_frame_rate = AVRational{settings.fps, 1};

    for (SoundTrack kind : settings.sound) {
        auto t = std::make_unique<SoundTrackState>();
        t->kind = kind;
        t->codec.reset(avcodec_alloc_context3(aac));
        if (!t->codec) return fault(Kind::encoderFailed, "no memory");
        t->codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
        t->codec->sample_rate = kSoundRate;
        const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        av_channel_layout_copy(&t->codec->ch_layout, &stereo);
        t->codec->bit_rate = kSoundBitrate;
        t->codec->time_base = AVRational{1, kSoundRate};
        if (globalHeader) t->codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        r = avcodec_open2(t->codec.get(), aac, nullptr);
        if (r < 0) return fault(Kind::encoderFailed, "aac: " + avError(r));
        t->priming = std::max(0, t->codec->initial_padding);
        t->fifo.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 2, t->codec->frame_size * 4));
        t->stream = avformat_new_stream(s->format, nullptr);
        if (!t->fifo || !t->stream) return fault(Kind::encoderFailed, "no memory");
        avcodec_parameters_from_context(t->stream->codecpar, t->codec.get());
        t->stream->time_base = t->codec->time_base;
        av_dict_set(&t->stream->metadata, "handler_name", trackName(kind), 0);
        s->tracks.push_back(std::move(t));
    }

    // Fragments from the start (the index first, empty); each fragment's offsets count from
    // its own header, so one cut short does not confuse the ones before it. No time stamp is
    // below zero (no reordered frames, the sound's priming placed before its first sample),
    // so the tracks need no edit lists, which readers of fragments do not all honour.
    s->format->avoid_negative_ts = AVFMT_AVOID_NEG_TS_MAKE_NON_NEGATIVE;
    AVDictionary* muxing = nullptr;
    av_dict_set(&muxing, "use_editlist", "0", 0);
    av_dict_set(&muxing, "movflags", "+frag_custom+empty_moov+default_base_moof", 0);
    r = avformat_write_header(s->format, &muxing);
    av_dict_free(&muxing);
    if (r < 0) return fault(Kind::writeFailed, avError(r));

    State* st = s.get();
    st->workersLeft = static_cast<int>(st->videoCodecs.size());
    st->workAhead = st->videoCodecs.size() + 1;
    st->feeder = std::thread([st] { st->feed(); });
    st->spiller = std::thread([st] { st->spillLoop(); });
    if (intra) {
        st->muxer = std::thread([st] { st->muxLoop(); });
        std::lock_guard hold(st->lanesMutex);
        for (auto& c : st->videoCodecs) {
            auto lane = std::make_shared<EncoderLane>();
            lane->codec = std::move(c);
            st->lanes.push_back(lane);
            st->startLane(lane);
        }
        st->videoCodecs.clear();
    } else {
        st->workers.emplace_back([st, c = st->videoCodecs.front().get()] { st->encodeInOrder(c); });
    }
    return std::unique_ptr<MovieWriter>(new MovieWriter(std::move(s)));
}

bool MovieWriter::appendVideo(const QImage& image, double time) { return s_->append(image, time); }

bool MovieWriter::appendVideo(const PixelBufferRef& buffer, double time) {
    if (!buffer) {
        ++s_->refused;
        return false;
    }
    const bool repeat = buffer == s_->lastBuffer;
    if (!s_->append(static_cast<const PixelBuffer&>(*buffer).view(), time, repeat)) return false;
    s_->lastBuffer = buffer;
    return true;
}

bool MovieWriter::appendSound(SoundTrack track, std::span<const float> interleaved, int channels, int rate,
                              double time) {
    if (channels <= 0 || channels > 64 || rate <= 0 || !std::isfinite(time)) return false;
    for (auto& t : s_->tracks)
        if (t->kind == track) return s_->appendSound(*t, interleaved, channels, rate, time);
    return false;
}

Result<MovieWriter::Summary, MovieWriter::Error> MovieWriter::finish(
    std::function<void(std::int64_t done, std::int64_t total)> progress) {
    State& s = *s_;
    if (s.done) return failWith(Kind::canceled, "the take is already closed");
    {
        std::lock_guard lock(s.mutex);
        s.closing = true;
        s.changed.notify_all();
    }
    if (s.settings.codec == Codec::prores4444 && !s.failed()) s.handOver();
    {
        std::unique_lock lock(s.mutex);
        // What still waits when the take ends; after a spill that can be many seconds.
        const std::int64_t from = s.frames;
        const std::int64_t total = std::max<std::int64_t>(0, s.accepted - from);
        std::int64_t shown = -1;
        while (s.workersLeft > 0) {
            const std::int64_t doneNow = std::clamp<std::int64_t>(s.frames - from, 0, total);
            if (progress && total > 0 && doneNow != shown) {
                shown = doneNow;
                lock.unlock();
                progress(doneNow, total);
                lock.lock();
                continue;
            }
            s.changed.wait_for(lock, std::chrono::milliseconds(50));
        }
        if (progress && total > 0 && shown != total) progress(total, total);
    }
    s.feeder.join();
    s.spiller.join();
    for (auto& w : s.workers) w.join();
    s.workers.clear();
    s.endLanes();
    s.endMuxer();
    std::int64_t end = 0;
    {
        std::lock_guard lock(s.mutex);
        end = (s.lastSlot + 1) * kSoundRate / s.settings.fps;
    }
    for (auto& t : s.tracks) s.closeSound(*t, end);

    std::optional<Error> error;
    {
        std::lock_guard lock(s.mutex);
        error = s.failure;
    }
    if (!error && s.frames == 0) error = Error{Kind::noFrames, {}};
    if (!error) {
        // The last fragment, then the trailer with the index of the fragments.
        std::unique_lock lock(s.muxMutex);
        if (s.flushFragment(lock)) {
            int r = av_write_trailer(s.format);
            if (r >= 0) {
                avio_flush(s.io);
                r = s.io->error;
            }
            if (r < 0) error = Error{Kind::writeFailed, avError(r)};
        } else {
            std::lock_guard failed(s.mutex);
            error = s.failure;
        }
    }
    if (!error && ::fsync(s.fd) != 0 && errno != EINVAL)
        error = Error{Kind::writeFailed, std::strerror(errno)};
    // A take that failed after its first fragment keeps the fragments written before.
    const bool keep = !error || (error->kind != Kind::noFrames && error->kind != Kind::canceled && s.named &&
                                 s.keptFrames > 0);
    if (error && keep) {
        if (::ftruncate(s.fd, static_cast<off_t>(s.keptBytes)) != 0 || ::fsync(s.fd) != 0) {
            // What follows the last whole fragment is a cut-off one, which readers skip.
        }
    }
    const int fd = s.fd;
    s.fd = -1;
    if (::close(fd) != 0 && !error) error = Error{Kind::writeFailed, std::strerror(errno)};
    s.release();
    s.done = true;
    if (!keep) {
        std::error_code ec;
        std::filesystem::remove(s.part, ec);
        if (s.named) std::filesystem::remove(s.path, ec);
        return fail(*error);
    }
    Summary summary{s.path, s.frames, 0, s.spilled, {}};
    if (error) {
        summary.frames = s.keptFrames;
        summary.dropped = std::max<std::int64_t>(0, s.keptSlot + 1 - s.keptFrames);
        summary.cutShort = error;
    } else {
        summary.dropped = std::max<std::int64_t>(0, s.writtenSlot + 1 - s.frames);
    }
    return summary;
}

void MovieWriter::cancel() {
    State& s = *s_;
    if (s.done) return;
    {
        std::lock_guard lock(s.mutex);
        s.closing = true;
        s.aborted = true;
        if (!s.failure) s.failure = Error{Kind::canceled, {}};
        s.changed.notify_all();
    }
    s.stopWork();
    if (s.feeder.joinable()) s.feeder.join();
    if (s.spiller.joinable()) s.spiller.join();
    for (auto& w : s.workers) w.join();
    s.workers.clear();
    s.endLanes();
    s.endMuxer();
    for (auto& t : s.tracks) {
        std::lock_guard lock(t->mutex);
        t->closed = true;
    }
    s.release();
    s.done = true;
    std::error_code ec;
    std::filesystem::remove(s.part, ec);
    if (s.named) std::filesystem::remove(s.path, ec);
}

}  // namespace orvane
