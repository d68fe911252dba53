#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/audio_system.h"

namespace orvane {

// A sound server that exists only in memory, for tests: devices come and go by hand, record
// streams get the samples a test pushes and playback streams keep what they were given.
// Safe from any thread; handlers run on the thread that calls the test's method.
class FakeAudioSystem final : public AudioSystem {
public:
    FakeAudioSystem();
    ~FakeAudioSystem() override;

    bool connected() const override;
    std::vector<AudioDevice> sources() const override;
    std::vector<AudioDevice> sinks() const override;
    std::optional<std::string> defaultSource() const override;
    std::optional<std::string> defaultSink() const override;
    bool accessRefused() const override;
    [[nodiscard]] std::unique_ptr<AudioWatch> watch(EventHandler handler) override;
    [[nodiscard]] Result<std::unique_ptr<AudioStream>, AudioError> record(
        const std::optional<std::string>& source, int channels, ChunkHandler chunks,
        EndHandler ended) override;
    [[nodiscard]] Result<std::unique_ptr<AudioPlayback>, AudioError> play(
        const std::optional<std::string>& sink, int channels, PullHandler pull, EndHandler ended) override;

    // Adds a source, listed last.
    void addSource(AudioDevice device);
    // Adds a sink and its monitor source (named after the sink + ".monitor" unless given).
    void addSink(AudioDevice device);
    // Removes a source or a sink (with its monitor); streams pinned to it end with
    // `noSuchDevice`.
    void remove(const std::string& name);
    void setDefaults(std::optional<std::string> source, std::optional<std::string> sink);
    // Losing the server ends every stream with `noServer` and empties the lists until it
    // returns with them.
    void setConnected(bool connected);
    // The server refuses new record streams (and says so) until told otherwise.
    void setAccessRefused(bool refused);
    // The next stream opened fails with `error`.
    void failNext(AudioError error);
    // Ends every stream recording from `source` with `error`.
    void endStreams(const std::string& source, AudioError error);

    // Hands `samples` (interleaved, of each stream's channel count) to every record stream
    // of `source`, default-following ones included when `source` is the default; gives how
    // many streams got them.
    int push(const std::string& source, const std::vector<float>& samples);
    // Asks every playback stream on `sink` for `frames` frames from its pull handler.
    void pull(const std::string& sink, std::size_t frames);
    // Everything played to `sink` so far, written and pulled, in order.
    std::vector<float> played(const std::string& sink) const;
    // Streams opened and not yet destroyed or ended.
    int openStreams() const;

private:
    struct State;
    class Stream;
    class Watch;

    std::shared_ptr<State> state_;
};

}  // namespace orvane
