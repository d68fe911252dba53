#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/result.h"

namespace orvane {

// Every stream of the layer carries float32 samples at this rate.
inline constexpr int kAudioSampleRate = 48000;

enum class AudioErrorKind {
    noServer,       // no sound server to talk to, or it went away
    noSuchDevice,   // the named device does not exist, or vanished while in use
    accessRefused,  // the server refused this client or the device
    streamFailed,   // anything else
};

struct AudioError {
    AudioErrorKind kind = AudioErrorKind::streamFailed;
    std::string message;  // the server's own description, for the log

    bool operator==(const AudioError&) const = default;
};

// One source (something to record from) or sink (something to play to).
struct AudioDevice {
    std::string name;         // the server's unique name; what streams are opened with
    std::string description;  // what the user sees
    // Sources only: the sink whose output this source monitors; none for a real input.
    std::optional<std::string> monitorOf;
    // Sinks only: the source that monitors this sink.
    std::string monitorSource;
    bool hardware = false;   // backed by a sound card, not a software device
    std::string bus;         // "pci", "usb", "bluetooth"… as the server says; may be empty
    std::string formFactor;  // "internal", "headset", "webcam"…; may be empty
    int channels = 0;
    int sampleRate = 0;

    bool isMonitor() const { return monitorOf.has_value(); }
    bool operator==(const AudioDevice&) const = default;
};

enum class AudioEvent {
    connected,        // the server is reachable (again) and the lists are filled
    disconnected,     // the server went away; the lists are empty until it returns
    sourcesChanged,   // `sources()` now gives another list
    sinksChanged,     // `sinks()` now gives another list
    defaultsChanged,  // the default source or sink is another one
};

// One block of recorded sound, valid only while the chunk handler runs.
struct AudioChunk {
    const float* samples = nullptr;  // interleaved
    std::size_t frames = 0;
    int channels = 0;
    int sampleRate = 0;
};

// A running record or playback stream; destroying it ends the stream, after which its
// handlers never run again.
class AudioStream {
public:
    virtual ~AudioStream() = default;
};

class AudioPlayback : public AudioStream {
public:
    // Queues interleaved samples of the stream's channel count; they play after whatever is
    // queued already. A partial frame at the end is dropped.
    virtual void write(const float* samples, std::size_t count) = 0;
};

// A running watch of the server; destroying it ends the watch.
class AudioWatch {
public:
    virtual ~AudioWatch() = default;
};

// The sound server as the application sees it: device lists that follow the server, record
// and playback streams. Handlers run on the layer's own thread (for the real server, the
// thread of its main loop); they must not block, and must not open or destroy streams of
// the layer except the one whose handler runs.
class AudioSystem {
public:
    using EventHandler = std::function<void(AudioEvent)>;
    using ChunkHandler = std::function<void(const AudioChunk&)>;
    // Called once when a stream ends on its own (device gone, server gone, refused).
    using EndHandler = std::function<void(const AudioError&)>;
    // Fills `out` with up to `frames` interleaved frames and gives how many it wrote.
    using PullHandler = std::function<std::size_t(float* out, std::size_t frames)>;

    virtual ~AudioSystem() = default;

    virtual bool connected() const = 0;
    // Monitors included, in the server's order.
    virtual std::vector<AudioDevice> sources() const = 0;
    virtual std::vector<AudioDevice> sinks() const = 0;
    virtual std::optional<std::string> defaultSource() const = 0;
    virtual std::optional<std::string> defaultSink() const = 0;
    // Whether the server refused this client or its last record stream.
    virtual bool accessRefused() const = 0;

    [[nodiscard]] virtual std::unique_ptr<AudioWatch> watch(EventHandler handler) = 0;

    // Records `channels` channels of `source` (none: the default source, following it when it
    // changes). A named source that goes away ends the stream with `noSuchDevice`.
    [[nodiscard]] virtual Result<std::unique_ptr<AudioStream>, AudioError> record(
        const std::optional<std::string>& source, int channels, ChunkHandler chunks, EndHandler ended) = 0;
    // Plays to `sink` (none: the default sink). Sound comes from `write` and, when that runs
    // dry, from `pull` when given.
    [[nodiscard]] virtual Result<std::unique_ptr<AudioPlayback>, AudioError> play(
        const std::optional<std::string>& sink, int channels, PullHandler pull, EndHandler ended) = 0;

    // Sources that are microphones: every source that is not a monitor.
    std::vector<AudioDevice> microphones() const;
    // The source that carries the system's sound: the default sink's monitor.
    std::optional<std::string> systemSoundSource() const;

    // The user's PulseAudio server; lives for the whole process.
    static std::shared_ptr<AudioSystem> system();
    // A connection of its own to the server PulseAudio's environment names, waiting up to
    // `seconds` for the first lists; tests use it against a private server.
    static std::shared_ptr<AudioSystem> connectPulse(double seconds = 3.0);
};

}  // namespace orvane
