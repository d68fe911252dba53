#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/sources/frame_source.h"
#include "core/base/result.h"
#include "platform/pixels/pixel_buffer.h"

namespace orvane {

// Plays a movie file as the live picture, in a loop, at the speed it was recorded: each
// picture is handed over when its presentation time has come, measured from the start of the
// current pass, and turned upright when the file says it was recorded rotated. A file that
// gives no picture 4 reads in a row stops itself. Only local regular files are opened (a FIFO
// or device would block the open), and always on the source's own thread.
class VideoFileSource final : public FrameSource {
public:
    struct VideoError {
        enum class Kind {
            noVideoTrack,
            // The file cannot be opened, read or decoded at all; `reason` says why.
            unreadable,
        };
        Kind kind = Kind::unreadable;
        std::string path;
        std::string reason;

        std::string description() const;
        bool operator==(const VideoError&) const = default;
    };

    // The file's sound as the video source drives it; the sound inputs implement it.
    class Sound {
    public:
        virtual ~Sound() = default;
        // Loads and decodes the file's sound for playing; false when the file has none or it
        // cannot be read. Afterwards `sampleRate` is known when there is sound.
        virtual bool load(const std::string& path) = 0;
        virtual std::optional<double> sampleRate() const = 0;
        // Puts the play position at `sample`, counted from the start of the file, unless the
        // sound was stopped.
        virtual void seek(std::int64_t sample) = 0;
        // Clears the play position, marks the sound stopped and stops its player.
        virtual void stop() = 0;
    };

    using OnSound = std::function<void(bool hasSound)>;
    // What opening the file came to.
    using OnOpened = std::function<void(const Result<Unit, VideoError>& outcome)>;

    // How the display matrix of a stream turns its pictures: a quarter-turn rotation with or
    // without a mirror, as (x', y') = (a·x + c·y, b·x + d·y) in picture coordinates, y down.
    struct Orientation {
        int a = 1, b = 0, c = 0, d = 1;

        // The nearest of the eight upright orientations to a 3×3 display matrix (16.16 fixed
        // point, the container's convention); the identity for a degenerate matrix.
        static Orientation fromDisplayMatrix(const std::array<std::int32_t, 9>& matrix);
        bool isIdentity() const { return a == 1 && b == 0 && c == 0 && d == 1; }
        bool swapsSides() const { return a == 0; }
        // Writes `source` turned into `target`, whose size must be the turned size.
        bool apply(const PixelBuffer& source, PixelBuffer& target) const;

        bool operator==(const Orientation&) const = default;
    };

    // `path` may begin with "~/" for the home folder. `onSound` is told, on the source's own
    // thread while the file is opened, whether `sound` could be loaded; it is not called
    // without a sound.
    explicit VideoFileSource(std::string path, std::shared_ptr<Sound> sound = nullptr,
                             OnSound onSound = nullptr);
    // Ends playback without running the stop action (a source is stopped before it is let go).
    ~VideoFileSource() override;
    VideoFileSource(const VideoFileSource&) = delete;
    VideoFileSource& operator=(const VideoFileSource&) = delete;

    // "Video: " and the file name.
    std::string name() const override;
    // Waits while the source's thread opens the file.
    Result<Unit, SourceError> start(OnFrame onFrame) override;
    // The same start with the typed error.
    Result<Unit, VideoError> play(OnFrame onFrame);
    // The start that does not wait: returns at once, and the source's thread tells `onOpened`
    // the outcome once, before the first picture. For callers that must not block (the main
    // thread). A source runs once; later starts do nothing.
    void begin(OnFrame onFrame, OnOpened onOpened);
    void stop() override;

    // The path with "~" expanded.
    const std::string& path() const;

    static std::string expandHome(const std::string& path);

private:
    // Starts the source's thread unless the source ran before.
    bool launch(OnFrame onFrame, OnOpened onOpened);

    struct Player;
    std::shared_ptr<Player> player_;
};

}  // namespace orvane
