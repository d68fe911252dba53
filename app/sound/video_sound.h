#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvane {

class AudioFileDecoder;
class AudioPlayback;
class AudioSystem;
class Clock;
class SerialQueue;
class SoundListener;

// A looping video's sound track: decoded into memory as one-second pieces (at most five
// minutes) on a thread named "orvane.video-sound", played in step with the picture and fed to
// the listener exactly as rendered, so the analysis hears what the user hears (or would, when
// muted). The video source seeks it whenever its loop (re)starts.
//
// Rendering is pulled by the sound server while the sound plays aloud; when it is muted, or
// the server cannot play, a thread of its own renders on the media clock instead. Either way
// the listener is fed on "orvane.video-sound.heard", never on the rendering thread.
class VideoSound {
public:
    static constexpr int kRate = 48000;
    static constexpr int kChannels = 2;
    static constexpr std::size_t kPieceFrames = 48000;
    static constexpr double kLongest = 300;  // seconds of sound kept
    // Frames rendered per wake when rendering on the media clock.
    static constexpr std::size_t kBlock = 512;

    // `listener` (and `clock`) must outlive the sound. Without `audio` an audible sound plays
    // through the user's sound server.
    VideoSound(SoundListener& listener, bool audible);
    VideoSound(SoundListener& listener, bool audible, std::shared_ptr<AudioSystem> audio, const Clock& clock);
    ~VideoSound();
    VideoSound(const VideoSound&) = delete;
    VideoSound& operator=(const VideoSound&) = delete;

    // Opens the file's sound, starts decoding and rendering; silent until the first `seek`.
    // False when the file has no sound or it cannot be read.
    bool load(const std::string& path);
    // 48 000 once loaded.
    std::optional<double> sampleRate() const;
    // Plays from `sample` (48 kHz frames from the start of the file) unless stopped.
    void seek(std::int64_t sample);
    // Silent for good: the player stops and decoding ends.
    void stop();

    bool audible() const { return audible_; }
    // Turns the sound in the room on or off while it plays, from where it is: muting closes
    // the server's stream and renders on the media clock; unmuting opens the stream again.
    // The listener hears it either way.
    void setAudible(bool audible);
    // Whether decoding has finished (all pieces that will come are there).
    bool decoded() const;
    // The next frame to play; none while silent.
    std::optional<std::int64_t> position() const;

    // The render step: fills `frames` interleaved stereo frames of `out` from the play
    // position (silence where there is no sound) and hands a copy to the listener.
    void render(float* out, std::size_t frames);

private:
    struct Track {
        std::vector<std::vector<float>> pieces;  // interleaved, kPieceFrames frames but the last
        bool decoded = false;
        std::optional<std::int64_t> position;
        bool stopped = false;
    };

    void decode(std::shared_ptr<AudioFileDecoder> decoder);
    void runClock();
    void startRendering();
    void startClock();
    void stopClock();

    SoundListener& listener_;
    std::atomic<bool> audible_;
    std::shared_ptr<AudioSystem> audio_;
    const Clock& clock_;

    mutable std::mutex lock_;  // guards `track_`; held only for short copies
    Track track_;
    bool loaded_ = false;

    std::unique_ptr<SerialQueue> heard_;
    std::mutex output_;  // guards `playback_` and the choice between it and the clock
    std::unique_ptr<AudioPlayback> playback_;
    std::thread decoding_;

    std::mutex clockMutex_;
    std::condition_variable clockWake_;
    std::atomic<bool> ending_ = false;
    std::atomic<bool> clockHalted_ = false;  // the clock stops for the server to take over
    std::thread clockThread_;
};

// Hands a `VideoSound` to a picture source through the sound interface that source declares
// (`Port`: load, sampleRate, seek and stop), so neither area needs the other's headers.
template <class Port>
class VideoSoundPort final : public Port {
public:
    explicit VideoSoundPort(std::shared_ptr<VideoSound> sound) : sound_(std::move(sound)) {}

    bool load(const std::string& path) override { return sound_->load(path); }
    std::optional<double> sampleRate() const override { return sound_->sampleRate(); }
    void seek(std::int64_t sample) override { sound_->seek(sample); }
    void stop() override { sound_->stop(); }

    const std::shared_ptr<VideoSound>& sound() const { return sound_; }

private:
    std::shared_ptr<VideoSound> sound_;
};

}  // namespace orvane
