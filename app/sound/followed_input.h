#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/base/result.h"
#include "platform/audio/audio_system.h"

namespace orvane {

class SerialQueue;
class SoundListener;

// Records one source of the sound server and keeps it recording: whenever
// the server's lists or defaults change, `pick` chooses the source again, and the stream
// moves to a new choice, or reopens when its device or the server comes back after being
// lost. Streams are opened and closed only on a queue of its own, never on the server's
// thread. The handlers run on that queue too; the owner hops to its own thread.
class FollowedInput {
public:
    // The source to record from as the server is now; none when there is nothing to hear.
    using Pick = std::function<std::optional<AudioDevice>(const AudioSystem&)>;

    struct Handlers {
        // The stream ended on its own: device unplugged, server gone, access refused.
        std::function<void(const AudioError&)> lost;
        // Recording again after a loss (`moved` false), or moved on to another source while
        // it ran (`moved` true).
        std::function<void(const AudioDevice&, bool moved)> opened;
    };

    // `listener` must outlive the input.
    FollowedInput(std::shared_ptr<AudioSystem> audio, SoundListener& listener, std::string queueLabel,
                  Pick pick);
    // Hands every chunk to `chunks`, on the server's thread.
    FollowedInput(std::shared_ptr<AudioSystem> audio, AudioSystem::ChunkHandler chunks,
                  std::string queueLabel, Pick pick);
    ~FollowedInput();
    FollowedInput(const FollowedInput&) = delete;
    FollowedInput& operator=(const FollowedInput&) = delete;

    // Set before `start`.
    void setHandlers(Handlers handlers) { handlers_ = std::move(handlers); }

    // Opens the picked source and follows it from then on; a failure leaves nothing running.
    // `noSuchDevice` when `pick` finds nothing. Waits for the queue.
    Result<AudioDevice, AudioError> start();
    // The same on the queue, without waiting; `done` runs there.
    void startLater(std::function<void(const Result<AudioDevice, AudioError>&)> done);
    // Closes the stream and stops following; no handler runs after it returns. Waits for a
    // start under way.
    void stop();

    // The source recorded now; none while waiting for it.
    std::optional<AudioDevice> device() const;

private:
    Result<AudioDevice, AudioError> open();
    void refresh();
    void ended(int generation, const AudioError& error);

    std::shared_ptr<AudioSystem> audio_;
    AudioSystem::ChunkHandler chunks_;
    Pick pick_;
    Handlers handlers_;

    // Touched on the queue only, except `device_`, which `mutex_` guards for readers.
    bool following_ = false;
    int generation_ = 0;  // bumped with every stream, so a late end of an old one is ignored
    std::unique_ptr<AudioStream> stream_;
    std::unique_ptr<AudioWatch> watch_;
    mutable std::mutex mutex_;
    std::optional<AudioDevice> device_;

    // Last: stopped first, so no queued work outlives the fields above.
    std::unique_ptr<SerialQueue> queue_;
};

}  // namespace orvane
