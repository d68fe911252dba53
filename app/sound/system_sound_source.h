#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/audio/audio_system.h"

namespace orvane {

class FollowedInput;
class SoundListener;

// Everything the machine plays, as the monitor of the default sink hears it, feeding the
// listener. When the default sink changes, listening moves to the new sink's monitor; when
// the monitor or the server goes away, the source says so and listens again once it is back.
// Made on the main thread for every start; `begin` once, `end` once.
class SystemSoundSource {
public:
    struct SystemSoundError {
        std::string step;  // "monitor": nothing plays anywhere; "record": the stream did not open
        AudioError audio;

        // "системный звук: " + step + " (" + the server's message + ")".
        std::string description() const;
        bool operator==(const SystemSoundError&) const = default;
    };

    // Handlers of the running source; they run on the source's own thread, and the owner
    // hops to its own. Set before `begin`.
    struct Handlers {
        // The stream ended: the sink was removed, the server went away or refused.
        std::function<void(const AudioError&)> lost;
        // Listening again after a loss.
        std::function<void()> resumed;
        // Moved to the monitor of another default sink.
        std::function<void()> changed;
    };

    // `listener` must outlive the source.
    SystemSoundSource(std::shared_ptr<AudioSystem> audio, SoundListener& listener);
    ~SystemSoundSource();
    SystemSoundSource(const SystemSoundSource&) = delete;
    SystemSoundSource& operator=(const SystemSoundSource&) = delete;

    void setHandlers(Handlers handlers);

    std::string name() const { return "Системный звук компьютера"; }
    // The monitor listened to now; none while waiting for one.
    std::optional<std::string> monitor() const;

    // Starts on the source's own thread and gives the result there: none, or the error.
    void begin(std::function<void(const std::optional<SystemSoundError>&)> done);
    // Stops for good, after a start under way; harmless on a source that never started.
    void end();

    // The device that carries the system's sound now: the default sink's monitor.
    static std::optional<AudioDevice> monitorDevice(const AudioSystem& audio);

private:
    std::shared_ptr<AudioSystem> audio_;
    std::unique_ptr<FollowedInput> input_;
};

}  // namespace orvane
