/*
 * Turns one input stream into a smoothed 0 to 1 level that a repeating 50 ms timer publishes. The
 * stream callback leaves its latest value in the mutex-guarded `Held`, and the timer takes it from
 * there to the signal. `start()` records the wish to meter and watches the server, while `open()`
 * tries to get a stream; a failed try leaves the wish standing, so a later device event tries
 * again. Closing a stream bumps the generation, which retires that stream's timer and error
 * handler.
 */
#include "app/sound/mic_level.h"

#include <algorithm>
#include <cmath>

#include "platform/dispatch/main_queue.h"

namespace orvane {

MicLevel::MicLevel(std::shared_ptr<AudioSystem> audio, MainQueue* queue, QObject* parent)
    : QObject(parent),
      audio_(std::move(audio)),
      queue_(queue ? queue : &MainQueue::shared()),
      self_(std::make_shared<MicLevel*>(this)) {}

MicLevel::MicLevel(double level, QObject* parent) : QObject(parent), still_(level), level_(level) {}

MicLevel::~MicLevel() {
    // Queued blocks hold weak pointers to `self_`, so dropping it first turns those still pending
    // into no-ops.
    self_.reset();
    watch_.reset();
    stream_.reset();
}

// `still_` has to be tested first: a fixed meter has no `audio_` to ask.
bool MicLevel::allowed() const { return still_ || !audio_->accessRefused(); }

// Samples are interleaved, so the stride is the channel count. A steady 0.1 has an RMS of 0.1, or
// -20 dB, which shows as (-20 + 60) / 60 = 0.67. The floor keeps silence away from log10(0): it
// gives -120 dB, clamped to 0.
double MicLevel::levelOf(const float* samples, std::size_t frames, int channels) {
    float sum = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        const float s = samples[i * static_cast<std::size_t>(channels)];
        sum += s * s;
    }
    const float rms = frames > 0 ? std::sqrt(sum / static_cast<float>(frames)) : 0.0f;
    const double decibels = 20.0 * std::log10(std::max(static_cast<double>(rms), 0.000001));
    return std::clamp((decibels + 60.0) / 60.0, 0.0, 1.0);
}

void MicLevel::start(std::optional<std::string> id) {
    if (still_) return;
    if (asked_) {
        if (id == listening_) {
            if (!stream_) open();
            return;
        }
        stop();
    }
    if (!allowed()) return;
    asked_ = true;
    listening_ = std::move(id);
    std::weak_ptr<MicLevel*> weak = self_;
    MainQueue* queue = queue_;
    watch_ = audio_->watch([weak, queue](AudioEvent event) {
        // Other events may arrive while a stream runs; `open()` returns early then, so they do not
        // disturb it.
        if (event == AudioEvent::disconnected || event == AudioEvent::sinksChanged) return;
        queue->async([weak] {
            if (const auto self = weak.lock()) (*self)->open();
        });
    });
    open();
}

void MicLevel::open() {
    if (!asked_ || stream_) return;
    const auto microphones = audio_->microphones();
    const auto find = [&](const std::string& name) {
        return std::find_if(microphones.begin(), microphones.end(),
                            [&](const AudioDevice& d) { return d.name == name; });
    };
    // An unknown id meters the default input; a default that is no microphone gives way to
    // the first microphone.
    std::optional<std::string> source;
    auto device = microphones.end();
    if (listening_) device = find(*listening_);
    if (device != microphones.end()) {
        source = device->name;
    } else if (const auto fallback = audio_->defaultSource();
               fallback && find(*fallback) != microphones.end()) {
        // `source` stays empty here, so the recording asks for the default input rather than
        // naming a device.
        device = find(*fallback);
    } else if (!microphones.empty()) {
        device = microphones.begin();
        source = device->name;
    }
    if (device == microphones.end() || device->channels <= 0 || device->sampleRate <= 0) return;

    const int generation = generation_;
    std::weak_ptr<MicLevel*> weak = self_;
    MainQueue* queue = queue_;
    // The chunk callback shares ownership of `held_` and does not touch the meter itself, which
    // belongs to the main thread.
    auto stream = audio_->record(
        source, device->channels,
        [held = held_](const AudioChunk& chunk) {
            if (chunk.frames == 0 || !chunk.samples) return;
            const double value = levelOf(chunk.samples, chunk.frames, chunk.channels);
            std::lock_guard lock(held->mutex);
            // Rises at once and falls gradually: silence after 0.8 gives 0.68, then 0.578.
            held->latest = std::max(value, held->latest * 0.85);
        },
        [weak, queue, generation](const AudioError&) {
            // The device or the server went away: meter again on what is there now.
            queue->async([weak, generation] {
                const auto self = weak.lock();
                // A stream closed in the meantime has an older generation, so its late error
                // cannot tear down its successor.
                if (!self || (*self)->generation_ != generation) return;
                (*self)->close();
                (*self)->setLevel(0);
                (*self)->open();
            });
        });
    if (!stream.ok()) return;
    stream_ = std::move(stream).value();
    queue_->asyncAfter(kTick, [weak, generation] {
        if (const auto self = weak.lock()) (*self)->publish(generation);
    });
}

void MicLevel::publish(int generation) {
    if (generation != generation_ || !stream_) return;
    double value = 0;
    {
        std::lock_guard lock(held_->mutex);
        value = held_->latest;
        // The level also fades when no chunks arrive: 0.5 is followed by 0.4, then 0.32.
        held_->latest *= 0.8;
    }
    setLevel(value);
    std::weak_ptr<MicLevel*> weak = self_;
    queue_->asyncAfter(kTick, [weak, generation] {
        if (const auto self = weak.lock()) (*self)->publish(generation);
    });
}

void MicLevel::close() {
    ++generation_;
    stream_.reset();
    // Clears the old peak so that the next stream does not start from it.
    std::lock_guard lock(held_->mutex);
    held_->latest = 0;
}

void MicLevel::stop() {
    if (still_) return;
    // Cleared so that an `open()` already queued by the watch finds nothing to do.
    asked_ = false;
    watch_.reset();
    close();
    setLevel(0);
}

void MicLevel::setLevel(double level) {
    if (level == level_) return;
    level_ = level;
    emit levelChanged();
}

}  // namespace orvane
