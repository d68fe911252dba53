#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/choice.h"
#include "core/sound/sound_bands.h"

namespace orvane {

// A synthetic test sound whose content is known exactly: its timed events, the pitch it
// plays and whether its loudness rises or falls. Loops endlessly.
class TestSignal {
public:
    enum class Kind { metronome, drums, sweep, swell, speech, bursts, noise, song, quiet };

    struct Event {
        double time = 0;                // seconds from the start of one loop
        std::optional<SoundBand> band;  // where the analysis should hear its onset
        std::string name;               // "kick", "snare", "hat", "syllable", "tone", "burst"
        bool operator==(const Event&) const = default;
    };

    struct TimedEvent {
        double time = 0;  // absolute seconds since the loop first started
        Event event;
        bool operator==(const TimedEvent&) const = default;
    };

    // The tempo is limited to 40 ... 240 bpm (NaN gives 120).
    TestSignal(Kind kind, double bpm, double sampleRate);

    Kind kind() const { return kind_; }
    double bpm() const { return bpm_; }
    double sampleRate() const { return sampleRate_; }
    double duration() const { return duration_; }
    // The loop's events in time order.
    const std::vector<Event>& events() const { return events_; }

    // Room noise level (dB RMS) added to every full rendering; none = no room noise.
    std::optional<double> room = -65;

    // Times are absolute seconds, folded into one loop.
    // The pitch (Hz) played where it is meant to be measurable.
    std::optional<double> pitch(double at) const;
    // +1 where the loudness rises, -1 where it falls (the swell only).
    std::optional<double> trend(double at) const;
    // The events of the repeated loop whose absolute times lie in [from, to).
    std::vector<TimedEvent> events(double from, double to) const;

    // One loop as mono samples at `sampleRate`, deterministic, peaking at most 0.98. With
    // `only`, the drum kinds play only the events of that name without the song's band,
    // and no kind adds room noise.
    std::vector<float> render(std::optional<std::string_view> only = std::nullopt) const;

    // Counter-based hash noise in [-1, 1): SplitMix64's output mix of i + salt x golden.
    static double noise(std::int64_t i, std::uint64_t salt);

private:
    Kind kind_;
    double bpm_;
    double sampleRate_;
    double duration_ = 0;
    std::vector<Event> events_;
};

// The case names only; anything else is no kind.
template <>
struct Choice<TestSignal::Kind> {
    using K = TestSignal::Kind;
    static constexpr std::array<ChoiceCase<K>, 9> cases{{{K::metronome, "metronome"},
                                                        {K::drums, "drums"},
                                                        {K::sweep, "sweep"},
                                                        {K::swell, "swell"},
                                                        {K::speech, "speech"},
                                                        {K::bursts, "bursts"},
                                                        {K::noise, "noise"},
                                                        {K::song, "song"},
                                                        {K::quiet, "quiet"}}};
    static constexpr K fallback = K::drums;
};

inline constexpr auto kAllTestSignalKinds = allCases<TestSignal::Kind>();

// Russian display text of a kind; it is also the key of the application's string table.
std::string_view signalTitle(TestSignal::Kind kind);
// Whether the kind plays at a chosen tempo (the beat kinds).
bool hasTempo(TestSignal::Kind kind);

}  // namespace orvane
