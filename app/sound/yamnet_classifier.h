#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/sound/sound_classifier.h"
#include "app/sources/vision_kit.h"

namespace orvane {

class SerialQueue;

// YAMNet, the published audio-event model: it scores the AudioSet classes from 0.96 s
// patches of log-mel spectrogram at 16 kHz. The model does not ship with the application;
// the user installs an ONNX file with one input "patch" (1 × 96 × 64 float) and one output
// "scores", and beside it a JSON file of the same name ending in ".json" that holds the
// array of the 521 class names in score order.
//
// Apart from its fixed tables and the network it keeps no state between calls; its methods
// run on the caller's thread, and the network is used by one caller at a time.
class YAMNet {
public:
    static constexpr int classCount = 521;
    static constexpr double rate = 16000;
    static constexpr int frames = 96, bands = 64, hop = 160, window = 400, fftSize = 512;
    static constexpr int patchSamples = (frames - 1) * hop + window;  // 15 600: 0.975 s
    static constexpr int fftBins = fftSize / 2 + 1;

    struct Entry {
        double time = 0;  // the end of the patch, seconds from the start of the file
        SoundConfidences confidences;
    };

    // "Orvane/Models/YAMNet.onnx" in the data folder.
    static std::filesystem::path modelFile();
    // The class names' file beside a model file.
    static std::filesystem::path classesFile(const std::filesystem::path& model);
    static bool isInstalled() { return isInstalled(modelFile()); }
    static bool isInstalled(const std::filesystem::path& model);

    // The installed model, or null: silently when it is not installed or its class list is
    // not 521 names; with the log line "YAMNet failed to load: …" when the network cannot be
    // read (or the vision module, which runs it, cannot be opened), declares another input than
    // a 1 × 96 × 64 float "patch", or does not give 521 finite scores for a patch of silence.
    static std::shared_ptr<YAMNet> load() { return load(modelFile()); }
    static std::shared_ptr<YAMNet> load(const std::filesystem::path& model);

    const std::vector<std::string>& names() const { return names_; }

    // The 96 × 64 log-mel patch, frame by frame, of the first 15 600 samples at 16 kHz;
    // empty when fewer are given.
    std::vector<float> patch(std::span<const float> samples) const;
    // The model's scores for one patch, in order; none when the patch is not 6 144 values
    // or the network fails.
    std::optional<std::vector<double>> scores(std::span<const float> patch);
    // One entry per 0.975 s patch of the file, every 0.5 s; a file shorter than one patch
    // is padded with silence in front. Empty when the file cannot be read.
    std::vector<Entry> classify(const std::filesystem::path& file);

    // A sound file's first audio stream as mono samples at `rate`, or none.
    static std::optional<std::vector<float>> read(const std::filesystem::path& file, double rate);

    // The weight of FFT bin k in mel band m at k · 64 + m (HTK mel scale, 125 Hz to 7 500 Hz).
    static const std::vector<float>& melMatrix();

private:
    YAMNet() = default;

    std::vector<std::string> names_;
    VisionKit* kit_ = nullptr;
    std::mutex netLock_;  // guards net_: classify and the live queue may share one model
    std::unique_ptr<SoundNetwork> net_;
};

// Turns a stream of samples at any rate into a stream at a fixed rate with the sound
// library's best converter, whose low pass keeps what lies above the new Nyquist frequency
// from folding down. Consecutive calls at one rate continue one stream (the converter keeps
// the filter's tail between them, so the output lags the input by the filter's delay); a new
// rate starts anew.
class StreamResampler {
public:
    explicit StreamResampler(double target);
    ~StreamResampler();
    StreamResampler(const StreamResampler&) = delete;
    StreamResampler& operator=(const StreamResampler&) = delete;

    // The resampled samples ready so far; none for a rate that is not positive or a converter
    // that cannot be made (then the one made before stays).
    std::vector<float> process(std::span<const float> samples, double rate);
    // Drops the converter and what it holds.
    void reset();

private:
    struct Converter;
    double target_;
    double sourceRate_ = 0;
    std::unique_ptr<Converter> converter_;
};

// The live classifier on YAMNet: resamples the sound to 16 kHz and, at most once every
// 0.25 s of new sound, reports the classes of the newest 0.975 s whose score is above 0.05.
// Works on its own queue "orvane.yamnet"; `heard` is called there.
class YAMNetClassifier : public LiveSoundClassifier {
public:
    static constexpr int reportEvery = 4000;  // samples at 16 kHz

    YAMNetClassifier(std::shared_ptr<YAMNet> yamnet, SoundHeard heard);
    // Drops work that has not started and waits for the running piece.
    ~YAMNetClassifier() override;

    void feed(std::vector<float> samples, double sampleRate) override;
    void reset() override;
    // Waits until the work queued so far has run.
    void flush();

private:
    void hear(const std::vector<float>& samples, double sampleRate);

    std::shared_ptr<YAMNet> yamnet_;
    SoundHeard heard_;
    // Touched only on the queue.
    StreamResampler resampler_{YAMNet::rate};
    std::vector<float> recent_;
    int sinceLast_ = 0;
    std::unique_ptr<SerialQueue> queue_;
};

}  // namespace orvane
