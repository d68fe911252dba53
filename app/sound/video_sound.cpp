/*
 * Plays a movie's sound from memory: `load` starts a decoding thread that appends pieces to
 * `track_`, and `render` copies frames from them at the play position. `render` is called either
 * by the sound server's stream or by the clock thread, and `output_` guards the switch between the
 * two. Where locks nest, `output_` is taken first, then `lock_` or `clockMutex_`. `stop` marks the
 * track stopped before it takes down the clock and the stream, so a start that comes late finds
 * the mark and does nothing.
 */
#include "app/sound/video_sound.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "app/sound/audio_file_decoder.h"
#include "app/sound/sound_listener.h"
#include "platform/audio/audio_system.h"
#include "platform/clock/clock.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/dispatch/thread_name.h"
#include "platform/log/log.h"

namespace orvane {

namespace {

void log(const std::string& line) {
    if (Log::enabled()) Log::print(line);
}

}  // namespace

VideoSound::VideoSound(SoundListener& listener, bool audible)
    : VideoSound(listener, audible, nullptr, systemClock()) {}

VideoSound::VideoSound(SoundListener& listener, bool audible, std::shared_ptr<AudioSystem> audio,
                       const Clock& clock)
    : listener_(listener),
      audible_(audible),
      audio_(std::move(audio)),
      clock_(clock),
      heard_(std::make_unique<SerialQueue>("orvane.video-sound.heard")) {}

VideoSound::~VideoSound() {
    // The order matters: `stop` makes the decoder leave its loop, so the join need not wait for
    // the whole track. The queue goes last, because `render` posts to it for as long as a clock or
    // a stream is running.
    stop();
    if (decoding_.joinable()) decoding_.join();
    heard_->stop(SerialQueue::StopMode::drop);
}

bool VideoSound::load(const std::string& path) {
    {
        std::lock_guard lock(lock_);
        if (loaded_ || track_.stopped) return false;
    }
    // Opened without the lock, so `render` and `stop` need not wait for the file. That is why
    // `stopped` is looked at again below before the track counts as loaded.
    auto opened = AudioFileDecoder::open(path, kChannels, kRate, MediaKind::movie);
    if (!opened) {
        // A movie without sound is an ordinary case and is not logged; other failures are.
        if (opened.error().kind != AudioDecodeError::Kind::noSound)
            log("video sound: " + opened.error().description());
        return false;
    }
    std::shared_ptr<AudioFileDecoder> decoder = std::move(opened).value();
    {
        std::lock_guard lock(lock_);
        if (track_.stopped) return false;
        loaded_ = true;
    }
    decoding_ = std::thread([this, decoder] { decode(decoder); });
    std::lock_guard out(output_);
    startRendering();
    return true;
}

std::optional<double> VideoSound::sampleRate() const {
    std::lock_guard lock(lock_);
    if (!loaded_) return std::nullopt;
    return static_cast<double>(kRate);
}

void VideoSound::seek(std::int64_t sample) {
    std::lock_guard lock(lock_);
    if (track_.stopped || !loaded_) return;
    // A negative sample plays from the start. A position beyond what is decoded is accepted, and
    // `render` gives silence there.
    track_.position = std::max<std::int64_t>(sample, 0);
}

void VideoSound::stop() {
    {
        // Clearing the position silences any render that takes the lock after this, even before
        // the stream is closed.
        std::lock_guard lock(lock_);
        track_.position.reset();
        track_.stopped = true;
    }
    // The clock thread is taken out under its lock: `setAudible` and a lost server move or start
    // it from other threads. Once ending, no clock starts again; one that `setAudible` took out
    // itself is joined there, before it lets go of the output that is reset below.
    std::thread running;
    {
        std::lock_guard lock(clockMutex_);
        ending_ = true;
        clockWake_.notify_all();
        // A thread cannot join itself, so when `stop` runs on the clock thread the handle stays in
        // `clockThread_` for a later `stop`, such as the destructor's, to join.
        if (clockThread_.get_id() != std::this_thread::get_id()) running = std::move(clockThread_);
    }
    if (running.joinable()) running.join();
    std::lock_guard out(output_);
    playback_.reset();
}

void VideoSound::setAudible(bool audible) {
    // `exchange` gives the old value, so a call that changes nothing returns here without touching
    // the output.
    if (audible_.exchange(audible) == audible) return;
    {
        std::lock_guard lock(lock_);
        // Before loading, `load` starts the right way; once stopped, nothing plays.
        if (!loaded_ || track_.stopped) return;
    }
    std::lock_guard out(output_);
    if (audible) {
        // The old renderer is gone before the new one starts, in both directions. Two at once
        // would each advance the one play position and feed the listener twice.
        stopClock();
        startRendering();
    } else {
        playback_.reset();
        startClock();
    }
}

bool VideoSound::decoded() const {
    std::lock_guard lock(lock_);
    return track_.decoded;
}

std::optional<std::int64_t> VideoSound::position() const {
    std::lock_guard lock(lock_);
    return track_.position;
}

void VideoSound::decode(std::shared_ptr<AudioFileDecoder> decoder) {
    setCurrentThreadName("orvane.video-sound");
    // 300 s × 48,000 = 14,400,000 frames, about 115 MB as stereo floats. The limit is checked
    // before a read, so the last read may pass it a little.
    constexpr auto limit = static_cast<std::size_t>(kLongest * kRate);
    constexpr std::size_t perFrame = kChannels;
    std::vector<float> scratch;
    std::vector<float> piece;
    piece.reserve(kPieceFrames * perFrame);
    std::size_t total = 0;
    for (;;) {
        {
            std::lock_guard lock(lock_);
            if (track_.stopped) break;
        }
        if (total >= limit) break;
        scratch.clear();
        auto made = decoder->read(scratch);
        if (!made) {
            log("video sound stopped decoding: " + made.error().description());
            break;
        }
        if (*made == 0) break;
        total += *made;
        // Cuts what was read into pieces of exactly 96,000 floats, which `render` relies on to
        // find a piece by division. With 90,000 floats in `piece` and 10,000 read, 6,000 complete
        // it and 4,000 begin the next.
        for (std::size_t at = 0; at < scratch.size();) {
            const std::size_t room = kPieceFrames * perFrame - piece.size();
            const std::size_t take = std::min(room, scratch.size() - at);
            piece.insert(piece.end(), scratch.begin() + static_cast<std::ptrdiff_t>(at),
                         scratch.begin() + static_cast<std::ptrdiff_t>(at + take));
            at += take;
            if (piece.size() == kPieceFrames * perFrame) {
                // The lock is held only to append. Appending may move the outer vector's storage,
                // so `render` reads the pieces under the same lock.
                std::lock_guard lock(lock_);
                track_.pieces.push_back(std::move(piece));
                piece = {};
                piece.reserve(kPieceFrames * perFrame);
            }
        }
    }
    // Reached after an error or a stop as well. The short last piece and `decoded` are published
    // under one lock; otherwise `render` could take the track as ended while its tail was still
    // missing.
    std::lock_guard lock(lock_);
    if (!piece.empty()) track_.pieces.push_back(std::move(piece));
    track_.decoded = true;
}

void VideoSound::render(float* out, std::size_t frames) {
    constexpr std::size_t perFrame = kChannels;
    // Silence first, so whatever the copy below does not reach stays silent. With no position the
    // listener is still fed, with zeros.
    std::memset(out, 0, frames * perFrame * sizeof(float));
    {
        std::lock_guard lock(lock_);
        if (track_.position) {
            std::int64_t v = *track_.position;
            std::size_t w = 0;
            // Goes piece by piece. From position 95,900 with 512 frames wanted, index is 1 and
            // offset 47,900: 100 frames come from piece 1, then 412 from piece 2, and the position
            // becomes 96,412.
            while (w < frames) {
                const std::int64_t index = v / static_cast<std::int64_t>(kPieceFrames);
                const std::int64_t offset = v - index * static_cast<std::int64_t>(kPieceFrames);
                if (index >= static_cast<std::int64_t>(track_.pieces.size())) break;
                const std::vector<float>& piece = track_.pieces[static_cast<std::size_t>(index)];
                const auto held = static_cast<std::int64_t>(piece.size() / perFrame);
                // Only the last piece may be short, so an offset beyond its frames means there is
                // nothing more to copy.
                if (held <= offset) break;
                const std::size_t n = std::min(frames - w, static_cast<std::size_t>(held - offset));
                std::memcpy(out + w * perFrame, piece.data() + static_cast<std::size_t>(offset) * perFrame,
                            n * perFrame * sizeof(float));
                v += static_cast<std::int64_t>(n);
                w += n;
            }
            // If decoding is behind, the missing frames still count as played: with 100 of 512
            // copied, the position moves on by 512, which keeps the sound in step with the
            // picture.
            if (w == frames)
                track_.position = v;
            else if (track_.decoded)
                track_.position.reset();  // the sound has ended: silent until the next seek
            else
                track_.position = v + static_cast<std::int64_t>(frames - w);  // time moves on
        }
    }
    // The listener hears what was rendered, at full level even when muted.
    heard_->async([this, copy = std::vector<float>(out, out + frames * perFrame)] {
        listener_.feed(copy, kChannels, kRate);
    });
}

void VideoSound::startRendering() {
    // The caller holds `output_`. An open stream already renders, so nothing more is started.
    if (playback_) return;
    {
        // Asked under `output_`, which `stop` takes only after marking the track stopped: a
        // stop that came after the caller's own look is seen here, and nothing opens after it.
        std::lock_guard lock(lock_);
        if (track_.stopped) return;
    }
    if (audible_) {
        // The system's server is looked up only when a sound is first to be heard, so one that
        // stays muted never asks for it.
        if (!audio_) audio_ = AudioSystem::system();
        if (audio_) {
            auto opened = audio_->play(
                std::nullopt, kChannels,
                [this](float* out, std::size_t frames) {
                    render(out, frames);
                    return frames;
                },
                [this](const AudioError& error) {
                    // The analysis goes on without the server.
                    log("video sound plays silently: " + error.message);
                    // Called without `output_`, which another thread may hold while it closes this
                    // very stream. `startClock` needs only `clockMutex_`.
                    startClock();
                });
            if (opened) {
                playback_ = std::move(opened).value();
                return;
            }
            log("video sound plays silently: " + opened.error().message);
        }
    }
    startClock();
}

void VideoSound::startClock() {
    std::lock_guard lock(clockMutex_);
    // At most one clock runs, and none starts once the sound is ending or while `stopClock` waits
    // for the old one.
    if (ending_ || clockHalted_ || clockThread_.joinable()) return;
    clockThread_ = std::thread(&VideoSound::runClock, this);
}

void VideoSound::stopClock() {
    std::thread running;
    {
        std::lock_guard lock(clockMutex_);
        // Stays set until the join is over, so the old thread is sure to see it and `startClock`
        // cannot slip in another meanwhile.
        clockHalted_ = true;
        clockWake_.notify_all();
        running = std::move(clockThread_);
    }
    // Joined without `clockMutex_`, which the clock thread needs to leave its wait. The caller may
    // hold `output_`, as the clock thread never takes it.
    if (running.joinable()) running.join();
    std::lock_guard lock(clockMutex_);
    clockHalted_ = false;
}

// Renders on the media clock, block by block, when nothing pulls the sound.
void VideoSound::runClock() {
    setCurrentThreadName("orvane.video-sound.clock");
    std::vector<float> block(kBlock * kChannels);
    const double begun = clock_.mediaTime();
    std::int64_t rendered = 0;
    std::unique_lock lock(clockMutex_);
    const auto halted = [this] { return ending_.load() || clockHalted_.load(); };
    while (!halted()) {
        // Rendering runs unlocked, so `stop` and `stopClock` can raise their flags at once. The
        // flags are atomic because the inner loop reads them without the lock.
        lock.unlock();
        const double now = clock_.mediaTime();
        // Frames that should have been rendered by now. After 0.1 s that is 4,800: nine blocks
        // make 4,608, a tenth would pass it, and the wait below is 5,120 / 48,000 − 0.1 s, about
        // 6.7 ms.
        auto due = static_cast<std::int64_t>(std::max(0.0, now - begun) * kRate);
        // After a long stall the missed sound is skipped rather than rushed through.
        rendered = std::max(rendered, due - kRate);
        while (rendered + static_cast<std::int64_t>(kBlock) <= due && !halted()) {
            render(block.data(), kBlock);
            rendered += static_cast<std::int64_t>(kBlock);
        }
        const double wait = begun +
                            static_cast<double>(rendered + static_cast<std::int64_t>(kBlock)) / kRate -
                            clock_.mediaTime();
        lock.lock();
        // The flags are set under this mutex, so a halt cannot fall between the check and the wait
        // and be missed. A wait that came out negative becomes zero.
        clockWake_.wait_for(lock, std::chrono::duration<double>(std::clamp(wait, 0.0, 1.0)), halted);
    }
}

}  // namespace orvane
