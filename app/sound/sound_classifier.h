#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// What a live classifier reports: label identifier → confidence (0…1).
using SoundConfidences = std::map<std::string, double>;
// Receives a classifier's reports; may be called on any thread.
using SoundHeard = std::function<void(const SoundConfidences&)>;

// A classifier that listens to the live sound and says what is sounding. Both calls return
// at once; the work runs on the classifier's own queue, and results go to the `SoundHeard`
// given at creation.
class LiveSoundClassifier {
public:
    virtual ~LiveSoundClassifier() = default;
    // Mono samples at `sampleRate` (Hz), in stream order.
    virtual void feed(std::vector<float> samples, double sampleRate) = 0;
    // Forgets everything heard.
    virtual void reset() = 0;
};

// The platform's built-in sound classifier. This system has none: the classifier keeps the
// interface, drops what it is fed and says once, on the first feed, that it is unavailable.
// The listener asks `available()` and runs YAMNet in its place when that model is installed.
class InstrumentClassifier : public LiveSoundClassifier {
public:
    // Told why the classifier cannot run; by default the line goes to the log.
    using Report = std::function<void(std::string_view line)>;

    explicit InstrumentClassifier(SoundHeard heard, Report report = {});

    static constexpr bool available() { return false; }

    void feed(std::vector<float> samples, double sampleRate) override;
    void reset() override {}

private:
    SoundHeard heard_;
    Report report_;
    std::atomic<bool> reported_{false};
};

}  // namespace orvane
