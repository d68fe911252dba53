#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/microphone_info.h"
#include "core/base/result.h"
#include "platform/audio/audio_system.h"

namespace orvane {

class FollowedInput;
class SoundListener;

// One microphone of the sound server feeding the listener. Made on the main thread for every
// start, started once and stopped once. A chosen microphone that is not there gives way to
// the default input, and the default input is followed when it changes. A running source
// that loses its device or the server says so and listens again when they come back.
class MicrophoneSource {
public:
    using Info = MicrophoneInfo;

    struct MicrophoneError {
        enum class Kind {
            deviceNotFound,  // the asked id names no source of the server
            noInput,         // there is no microphone to record from
            audio,           // the sound server's own failure, passed on as it is
        };
        Kind kind = Kind::noInput;
        std::string id;    // deviceNotFound: the asked id
        AudioError audio;  // audio: what the server said

        // The text the user may see; a lost server has no text of its own, only its message.
        std::string description() const;
        bool refused() const { return kind == Kind::audio && audio.kind == AudioErrorKind::accessRefused; }
        bool operator==(const MicrophoneError&) const = default;
    };

    // Handlers of a running source; they run on the source's own thread, and the owner hops
    // to its own. Set before `start`.
    struct Handlers {
        // The stream ended: the device was unplugged, the server went away or refused.
        std::function<void(const MicrophoneError&)> lost;
        // Listening again, or on another device (the default input changed): `name` may
        // have changed.
        std::function<void()> resumed;
    };

    // `id` none: the default input. An id the server does not know fails with
    // `deviceNotFound`; no microphone at all with `noInput`. `listener` must outlive the source.
    static Result<std::unique_ptr<MicrophoneSource>, MicrophoneError> make(std::shared_ptr<AudioSystem> audio,
                                                                           std::optional<std::string> id,
                                                                           SoundListener& listener);
    ~MicrophoneSource();
    MicrophoneSource(const MicrophoneSource&) = delete;
    MicrophoneSource& operator=(const MicrophoneSource&) = delete;

    void setHandlers(Handlers handlers);

    // What the user sees: the description of the device listened to, "Микрофон" without one.
    std::string name() const;
    // The server's name of the device listened to; none while waiting for one.
    std::optional<std::string> device() const;

    Result<Unit, MicrophoneError> start();
    // Stops for good; harmless on a source that never started.
    void stop();

    // The server's microphones in its order; monitors are never among them.
    static std::vector<Info> microphones(const AudioSystem& audio);

    // The device to listen to now: the asked one while it is there, else the default input
    // when it is a microphone, else the first microphone.
    static std::optional<AudioDevice> pick(const AudioSystem& audio, const std::optional<std::string>& id);

private:
    MicrophoneSource(std::shared_ptr<AudioSystem> audio, std::optional<std::string> id,
                     SoundListener& listener, std::string name);

    std::shared_ptr<AudioSystem> audio_;
    std::optional<std::string> id_;
    std::string firstName_;
    std::unique_ptr<FollowedInput> input_;
};

}  // namespace orvane
