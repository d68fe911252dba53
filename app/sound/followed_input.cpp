/*
 * Keeps one recording stream open on whichever source `pick` chooses, doing all opening, closing
 * and switching on one serial queue. `start` and `stop` enter the queue and wait; server events
 * and stream ends are posted to it and handled by `refresh` and `ended`. Both lead to `open`,
 * which replaces the stream. `mutex_` covers only `device_`, so `device` can answer from another
 * thread without waiting for the queue.
 */
#include "app/sound/followed_input.h"

#include <span>

#include "app/sound/sound_listener.h"
#include "platform/dispatch/serial_queue.h"

namespace orvane {

FollowedInput::FollowedInput(std::shared_ptr<AudioSystem> audio, SoundListener& listener,
                             std::string queueLabel, Pick pick)
    : FollowedInput(
          std::move(audio),
          [listener = &listener](const AudioChunk& chunk) {
              // The span counts samples, not frames: 480 stereo frames make 960.
              listener->feed(
                  std::span(chunk.samples, chunk.frames * static_cast<std::size_t>(chunk.channels)),
                  chunk.channels, chunk.sampleRate);
          },
          std::move(queueLabel), std::move(pick)) {}

FollowedInput::FollowedInput(std::shared_ptr<AudioSystem> audio, AudioSystem::ChunkHandler chunks,
                             std::string queueLabel, Pick pick)
    : audio_(std::move(audio)),
      chunks_(std::move(chunks)),
      pick_(std::move(pick)),
      queue_(std::make_unique<SerialQueue>(std::move(queueLabel))) {}

// Closing the watch and the stream first ends the sources of new work; what is still queued holds
// a bare `this` and is dropped.
FollowedInput::~FollowedInput() {
    stop();
    queue_->stop(SerialQueue::StopMode::drop);
}

Result<AudioDevice, AudioError> FollowedInput::start() {
    std::optional<Result<AudioDevice, AudioError>> result;
    queue_->sync([&] {
        if (following_) {
            // A second start is refused and leaves the running stream as it is.
            result.emplace(fail(AudioError{AudioErrorKind::streamFailed, "already recording"}));
            return;
        }
        result.emplace(open());
        if (!result->ok()) return;
        // Set only after a successful `open`, so a failed start leaves neither a watch nor a retry
        // behind. Events arriving from here on queue up behind this block.
        following_ = true;
        watch_ = audio_->watch([this](AudioEvent event) {
            // A lost server ends the stream, which says so itself.
            if (event == AudioEvent::disconnected) return;
            queue_->async([this] { refresh(); });
        });
    });
    // Empty only when the queue did not run the block.
    if (!result) return fail(AudioError{AudioErrorKind::streamFailed, "the input is closing"});
    return std::move(*result);
}

void FollowedInput::startLater(std::function<void(const Result<AudioDevice, AudioError>&)> done) {
    queue_->async([this, done = std::move(done)] {
        // `start` enters the queue again from work already running on it, so this relies on a
        // nested `sync` running in place.
        const Result<AudioDevice, AudioError> result = start();
        if (done) done(result);
    });
}

void FollowedInput::stop() {
    queue_->sync([this] {
        following_ = false;
        watch_.reset();
        stream_.reset();
        ++generation_;
        std::lock_guard lock(mutex_);
        device_.reset();
    });
}

std::optional<AudioDevice> FollowedInput::device() const {
    std::lock_guard lock(mutex_);
    return device_;
}

// The old stream is closed before the new source is picked, so a failure leaves no stream and
// `device` gives none. `device_` is filled only once the new stream is open.
Result<AudioDevice, AudioError> FollowedInput::open() {
    stream_.reset();
    {
        std::lock_guard lock(mutex_);
        device_.reset();
    }
    const std::optional<AudioDevice> device = pick_(*audio_);
    if (!device) {
        if (!audio_->connected()) return fail(AudioError{AudioErrorKind::noServer, "no sound server"});
        return fail(AudioError{AudioErrorKind::noSuchDevice, "no source to record from"});
    }
    const int channels = device->channels > 0 ? device->channels : 1;
    const int generation = ++generation_;
    auto stream = audio_->record(
        device->name, channels,
        [chunks = chunks_](const AudioChunk& chunk) {
            if (!chunk.samples || chunk.frames == 0 || chunk.channels <= 0) return;
            chunks(chunk);
        },
        [this, generation](const AudioError& error) {
            // Posted rather than handled here, so the stream is not destroyed from inside its own
            // callback.
            queue_->async([this, generation, error] { ended(generation, error); });
        });
    if (!stream.ok()) return fail(stream.error());
    stream_ = std::move(stream).value();
    std::lock_guard lock(mutex_);
    device_ = device;
    return *device;
}

void FollowedInput::ended(int generation, const AudioError& error) {
    // The end of stream 3 may arrive after stream 4 was opened; its number no longer matches, and
    // the new stream stays untouched.
    if (!following_ || generation != generation_) return;
    stream_.reset();
    {
        std::lock_guard lock(mutex_);
        device_.reset();
    }
    if (handlers_.lost) handlers_.lost(error);
    // Another source may stand in at once (an unplugged microphone gives way to another).
    refresh();
}

void FollowedInput::refresh() {
    if (!following_) return;
    const std::optional<AudioDevice> want = pick_(*audio_);
    const std::optional<AudioDevice> now = device();
    if (stream_) {
        // A source that vanished ends its stream, which reopens then.
        if (!want || !now || want->name == now->name) return;
        // If the move fails, the old stream is gone too, so `lost` is told and a later server
        // event tries again through the branch below.
        auto moved = open();
        if (moved.ok()) {
            if (handlers_.opened) handlers_.opened(moved.value(), true);
        } else if (handlers_.lost) {
            handlers_.lost(moved.error());
        }
        return;
    }
    if (!want) return;
    // A failed reopening is not reported: the loss already was, and the next server event brings
    // another try.
    auto back = open();
    if (back.ok() && handlers_.opened) handlers_.opened(back.value(), false);
}

}  // namespace orvane
