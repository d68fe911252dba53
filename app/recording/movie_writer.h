#pragma once

#include <QImage>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/recording/stage_cost.h"
#include "core/base/result.h"
#include "platform/pixels/pixel_buffer.h"

namespace orvane {

// Writes one take into a QuickTime movie, encoding in this process: pictures as H.264 High,
// HEVC Main (tagged hvc1) or ProRes 4444 with alpha, sound as AAC 48 kHz stereo tracks.
//
// The movie is fragmented: about every second what was encoded goes to the file as a
// self-contained fragment, so a take that is cut off (the process killed, the disk full)
// leaves a playable movie of what came before. Until its first fragment the file has a hidden
// name (a dot, the movie's name and ".recording") and gets its own name with that fragment;
// a hidden file left by a killed process holds no picture and `removeLeftovers` deletes it.
//
// Pictures and sound share one time line in seconds, zero at the take's first frame. Frames
// are placed on the grid of the frame rate and queued for the encoders; when the memory for
// frames not yet encoded is used up, frames go losslessly to a temporary spill file and are
// encoded later, at the latest while `finish` runs. A frame is refused only when it cannot be
// kept at all (no place on the grid, the writer failed or is closing). Every slot of the grid
// up to the latest picture that holds no picture counts as dropped, whatever left it empty.
//
// `appendVideo` may be called from one thread at a time, `appendSound` from any thread;
// `finish` and `cancel` once, from any thread, after the last append.
class MovieWriter {
public:
    enum class Codec { h264, hevc, prores4444 };
    enum class SoundTrack { system, microphone };

    struct Settings {
        Codec codec = Codec::h264;
        // The file's size; both sides even.
        int width = 1920;
        int height = 1080;
        int fps = 30;
        // Average video bit rate; ignored by ProRes.
        std::int64_t bitrate = 0;
        // One AAC track for each, in this order; a track is silent wherever it got no sound,
        // up to the end of the picture.
        std::vector<SoundTrack> sound;
        // Encoder threads (ProRes: encoder contexts); 0 means one per core.
        int threads = 0;
        // Memory for the pictures of frames not yet encoded (waiting or with an encoder); past
        // it, frames spill to disk.
        std::size_t queueBytes = std::size_t{256} << 20;
        // Where the spill file goes; empty: beside the movie.
        std::filesystem::path spillFolder;
        // x264 and x265 speed presets; measured to keep up with 1080p30 here.
        std::string h264Preset = "veryfast";
        std::string hevcPreset = "ultrafast";
    };

    // The codec and bit rate of a take: ProRes 4444 for alpha, HEVC when the short side is
    // above 1080, H.264 otherwise, at the video bit rate rule.
    static Settings settingsFor(int width, int height, int fps, bool alpha, std::vector<SoundTrack> sound);

    struct Error {
        enum class Kind {
            badSettings,
            fileExists,
            cannotCreate,
            noEncoder,
            encoderFailed,
            writeFailed,
            noFrames,
            canceled
        };
        Kind kind;
        std::string detail;
        // The user's text: what went wrong and why.
        std::string message() const;
    };

    struct Summary {
        std::filesystem::path path;
        std::int64_t frames = 0;
        std::int64_t dropped = 0;
        // Frames that waited in the spill file.
        std::int64_t spilled = 0;
        // Set when the take stopped early on a failure (the disk full, say): the file keeps
        // what was written before it.
        std::optional<Error> cutShort;
    };

    // Creates the movie exclusively at `path`; when that name is taken, " 2", " 3", … is
    // added before the extension. A failure leaves no file behind.
    [[nodiscard]] static Result<std::unique_ptr<MovieWriter>, Error> open(const std::filesystem::path& path,
                                                                          const Settings& settings);

    // Deletes what interrupted takes left in `folder` (hidden files without a picture); gives
    // how many.
    static int removeLeftovers(const std::filesystem::path& folder);

    // Without `finish`, the take is cancelled and its file deleted.
    ~MovieWriter();
    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;

    // The movie's name; another number when that name was taken before the first fragment.
    std::filesystem::path path() const;
    const Settings& settings() const;

    // A picture at `time` seconds: BGRA with premultiplied alpha (other formats are
    // converted), scaled to the file's size when it differs. The writer keeps the pixels
    // until they are encoded: a `PixelBuffer` must not be written to after it is handed in.
    // The buffer appended last, handed in again, is taken as the same picture: it is neither
    // kept nor converted again (a transparent take's frame is copied from the one before).
    // False when the frame is refused (and counted as dropped).
    bool appendVideo(const QImage& image, double time);
    bool appendVideo(const PixelBufferRef& buffer, double time);

    // Interleaved float samples starting at `time` seconds, any rate and channel count; they
    // are resampled to 48 kHz stereo. Gaps in the time line become silence and overlaps are
    // cut, so small jitter in the stamps does not shift the track. False when the track is
    // not part of this movie or the writer is closing.
    bool appendSound(SoundTrack track, std::span<const float> interleaved, int channels, int rate,
                     double time);

    // Runs once, on the thread that met it, when writing or encoding fails during the take:
    // nothing more is taken, and `finish` keeps what was written. Set before the first append.
    void setFailureHandler(std::function<void(const Error&)> handler);

    std::int64_t frames() const;
    std::int64_t dropped() const;
    std::int64_t spilled() const;

    // What the writer's own steps cost so far: turning pictures into the codec's pixels and
    // encoding them, the most frames that waited for an encoder at once, the most bytes of
    // pictures it held in memory at once, and the frames that showed the picture before again.
    struct Costs {
        StageCost convert;
        StageCost encode;
        std::atomic<std::int64_t> peakQueued{0};
        std::atomic<std::int64_t> peakHeldBytes{0};
        std::atomic<std::int64_t> repeated{0};
        // "convert …, encode …, queue peak N (M MB), spilled N, repeated N".
        std::string text(std::int64_t spilled) const;
    };
    const Costs& costs() const;

    // Encodes the frames that still wait (after a spill, many), reporting `progress(done,
    // total)` of them on this thread, then finishes the file and closes it. A movie without
    // frames is deleted and reported as a failure; so is one whose writing or encoding failed
    // before its first fragment. Failing later, the file keeps its fragments up to the failure
    // and the summary says what cut it short.
    [[nodiscard]] Result<Summary, Error> finish(
        std::function<void(std::int64_t done, std::int64_t total)> progress = {});

    // Stops at once and deletes the file.
    void cancel();

    struct State;

private:
    explicit MovieWriter(std::unique_ptr<State> state);
    std::unique_ptr<State> s_;
};

}  // namespace orvane
