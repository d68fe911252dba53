#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/base/result.h"
#include "platform/media/media_file.h"

namespace orvane {

// Why a sound file gave no samples.
struct AudioDecodeError {
    enum class Kind {
        // The file cannot be opened, read or decoded; `reason` says why.
        unreadable,
        // The file opens but holds no sound stream.
        noSound,
    };
    Kind kind = Kind::unreadable;
    std::string path;
    std::string reason;

    std::string description() const;
    bool operator==(const AudioDecodeError&) const = default;
};

// Sound decoded into memory: interleaved float frames.
struct DecodedSound {
    std::vector<float> samples;
    int channels = 0;
    int sampleRate = 0;
    // True when decoding stopped at the frame limit before the end of the file.
    bool truncated = false;

    std::size_t frames() const {
        return channels > 0 ? samples.size() / static_cast<std::size_t>(channels) : 0;
    }
};

// Reads the first sound stream of a local file (a sound file, or a movie's sound track with
// `MediaKind::movie`), decoded and resampled to float at the asked channel count (1 or 2; 0
// keeps the file's own, more than two mixed down to two) and rate (0 keeps the file's own).
// Files open as `openMediaFile` opens them, so a FIFO, device or playlist cannot block the
// caller. A stream whose channels or rate change midway is converted frame by frame.
class AudioFileDecoder {
public:
    static Result<std::unique_ptr<AudioFileDecoder>, AudioDecodeError> open(
        const std::filesystem::path& file, int channels, int sampleRate, MediaKind kind = MediaKind::sound);
    ~AudioFileDecoder();
    AudioFileDecoder(const AudioFileDecoder&) = delete;
    AudioFileDecoder& operator=(const AudioFileDecoder&) = delete;

    int channels() const;
    int sampleRate() const;

    // Decodes on until at least one frame comes out, appending interleaved frames to `out`;
    // gives the frames appended, 0 once the file is done.
    Result<std::size_t, AudioDecodeError> read(std::vector<float>& out);

    // The whole file, at most `maxFrames` frames (the rest is not decoded).
    static Result<DecodedSound, AudioDecodeError> decode(const std::filesystem::path& file, int channels,
                                                         int sampleRate, std::size_t maxFrames,
                                                         MediaKind kind = MediaKind::sound);

private:
    struct State;
    explicit AudioFileDecoder(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace orvane
