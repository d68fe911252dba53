#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "app/model/sound_classifier_choice.h"
#include "app/sound/sound_classifier.h"
#include "core/sound/sound_analyzer.h"
#include "core/sound/sound_reactor.h"

namespace orvane {

class Clock;
class SerialQueue;
class YAMNet;

// The one place where sound enters the analysis. Sources hand it chunks on their own
// threads; it downmixes them to mono, cuts them into 512-sample hops, turns every hop into a
// reading of its reactor, keeps 1125 hops of history for the sound panel, feeds the chosen
// live classifier and, on request, writes the mono input to WAV files.
//
// `lock()` guards the analyzer, the reactor, the history and the classifier's results.
// `feed`, `snapshot`, `setClassifies`, `use`, `reset` and the recording calls take it
// themselves; `analyze`, `catchUp`, `reactor`, `analyzer` and `lastFed` expect the caller to
// hold it.
class SoundListener {
public:
    using Classifier = SoundClassifierChoice;

    static constexpr std::size_t historyLength = 1125;  // 12 s of 512-sample hops at 48 kHz
    static constexpr double catchUpAfter = 0.3;         // seconds without sound before silence
    static constexpr double catchUpMost = 2;            // seconds of silence fed per call

    // One analysed hop of the history: the reactor's reading after the hop, and what rose
    // during it.
    struct Sample {
        double time = 0;  // media time of the end of the hop
        double decibels = 0;
        double level = 0;
        bool open = false;
        double bass = 0;
        double voice = 0;
        double high = 0;
        double flux = 0;
        double fluxThreshold = 0;
        bool onset = false;
        bool bassHit = false;
        bool voiceHit = false;
        bool highHit = false;
        std::set<SoundReactor::Zone> zoneHits;
        double sharpness = 0;
        double trend = 0;
        double brightness = 0;
        double noisiness = 0;
        double pitch = 0;

        bool operator==(const Sample&) const = default;
    };

    // One label of the last classification.
    struct Label {
        std::string name;
        double confidence = 0;

        bool operator==(const Label&) const = default;
    };

    // What the sound panel receives.
    struct Snapshot {
        std::vector<Sample> samples;  // oldest first
        std::vector<double> bands;    // the analyzer's spectrum levels, dB
        SoundReactor::State state;
        std::vector<Label> classes;  // most confident first, at most five
    };

    // Loads the YAMNet model for `use`; null when it is not installed or does not load.
    using YAMNetLoader = std::function<std::shared_ptr<YAMNet>()>;

    // The real media clock and the installed YAMNet model.
    SoundListener();
    // `clock` must outlive the listener. An empty loader loads the installed model.
    explicit SoundListener(const Clock& clock, YAMNetLoader loadYAMNet = {});
    ~SoundListener();
    SoundListener(const SoundListener&) = delete;
    SoundListener& operator=(const SoundListener&) = delete;

    std::mutex& lock() { return lock_; }

    // Float samples as a source delivers them, ending now on the media clock. Interleaved:
    // frame by frame, `channels` samples each (a trailing partial frame is ignored). Planar:
    // one pointer per channel, each to `frames` samples. Every frame becomes the mean of its
    // channels. Empty or channel-less chunks and rates that are not positive are ignored.
    // Takes the lock.
    void feed(std::span<const float> interleaved, int channels, double sampleRate);
    void feed(std::span<const float* const> planes, int frames, double sampleRate);

    // Mono samples that end at media time `endingAt` (sources on their own clock). Caller
    // holds the lock; `samples` is read only during the call.
    void analyze(std::span<const float> samples, double sampleRate, double endingAt);

    // The history since media time `since` with the bands, the reading and the classes;
    // first catches up to now. Takes the lock.
    Snapshot snapshot(double since);

    // Feeds silence for a gap of more than 0.3 s since the last chunk, at most 2 s per call.
    // Caller holds the lock.
    void catchUp(double now);

    // Caller holds the lock.
    SoundReactor& reactor() { return reactor_; }
    SoundAnalyzer& analyzer() { return analyzer_; }
    // When the last analysed chunk ended; none since the last reset.
    std::optional<double> lastFed() const { return lastFed_; }

    // Turns handing chunks to the classifier on or off. Takes the lock.
    void setClassifies(bool on);

    // Builds and installs the classifier for the choice and returns the one in use: `yamnet`
    // whenever YAMNet loads (this system has no built-in classifier), else `macos`. Builds
    // without the lock, which it takes only for the swap. May take long.
    Classifier use(Classifier choice);

    // A fresh reading and an empty history for a new source; settings, the analyzer, the
    // classifier choice and the recording stay. Takes the lock.
    void reset();

    // Writes every analysed chunk from now on to a mono float WAV file at `file` (an
    // existing file is replaced). A change of sample rate continues in a new file beside
    // it, "name-2.wav", "name-3.wav", …, so nothing recorded is lost. Takes the lock.
    void startRecording(std::filesystem::path file);
    // Stops writing after every queued chunk and returns the file opened last; none when
    // no file could be opened. Takes the lock.
    std::optional<std::filesystem::path> stopRecording();

private:
    struct Hub;
    struct Recording;

    void install(std::unique_ptr<LiveSoundClassifier> classifier);
    void heard(const SoundConfidences& confidences);
    void append(Sample sample);
    SoundHeard heardCallback() const;

    const Clock& clock_;
    YAMNetLoader loadYAMNet_;

    std::mutex lock_;
    SoundAnalyzer analyzer_;
    SoundReactor reactor_;
    std::vector<float> mono_;
    std::vector<Sample> samples_;
    std::size_t oldest_ = 0;
    std::optional<double> lastFed_;
    double lastHop_ = SoundAnalyzer::kHop / 48000.0;
    std::vector<Label> classes_;
    std::shared_ptr<LiveSoundClassifier> classifier_;
    Classifier inUse_ = Classifier::macos;
    bool classifying_ = false;
    std::optional<std::filesystem::path> recordingTo_;

    // Lets classifier results that arrive late find the listener gone.
    std::shared_ptr<Hub> hub_;
    // Touched only on the recording queue.
    std::unique_ptr<Recording> recording_;
    std::unique_ptr<SerialQueue> recordingQueue_;
};

}  // namespace orvane
