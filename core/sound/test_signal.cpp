/*
 * Describes one loop of each synthetic sound: the constructor lays out its events and duration,
 * and the queries map absolute times onto that loop. pitch and trend answer from formulas and time
 * windows rather than from samples, so they hold only while the shapes in the renderer stay the
 * same. noise is stateless and supplies the renderer's random samples.
 */
#include "core/sound/test_signal.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/base/split_mix64.h"

namespace orvane {

namespace {


// Syllable starts in seconds. They lie at least 0.25 s apart, so each 0.18 s syllable ends before
// the next begins.
constexpr std::array<double, 9> kSyllables = {0.3, 0.55, 0.8, 1.45, 1.7, 2.35, 2.6, 2.85, 3.1};

// One bar of the drum pattern from `start`: hats, then kicks, then snares.
void appendDrumBar(std::vector<TestSignal::Event>& events, double start, double beat) {
    // Hats fall on half beats: at 120 bpm, every 0.25 s from the bar's start. The three groups are
    // appended out of time order, which the constructor's sort repairs.
    for (int h = 0; h < 8; ++h) events.push_back({start + h * 0.5 * beat, SoundBand::high, "hat"});
    for (int k : {0, 2}) events.push_back({start + k * beat, SoundBand::bass, "kick"});
    for (int s : {1, 3}) events.push_back({start + s * beat, std::nullopt, "snare"});
}

}  // namespace

// The result depends on i and salt alone, so samples can be computed in any order, and each sound
// uses its own salt to avoid repeating another's noise.
double TestSignal::noise(std::int64_t i, std::uint64_t salt) {
    // SplitMix64 adds the golden increment before mixing, so starting one increment back
    // mixes exactly i + salt x golden (wrapping).
    constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ull;
    SplitMix64 mix(static_cast<std::uint64_t>(i) + (salt - 1) * kGolden);
    return 2 * mix.uniform() - 1;
}

TestSignal::TestSignal(Kind kind, double bpm, double sampleRate)
    : kind_(kind), bpm_(std::isnan(bpm) ? 120.0 : std::clamp(bpm, 40.0, 240.0)), sampleRate_(sampleRate) {
    const double beat = 60 / bpm_;
    switch (kind_) {
        case Kind::metronome:
            for (int k = 0; k < 4; ++k) events_.push_back({k * beat, SoundBand::bass, "kick"});
            duration_ = 4 * beat;
            break;
        case Kind::drums:
            appendDrumBar(events_, 0, beat);
            duration_ = 4 * beat;
            break;
        case Kind::song:
            appendDrumBar(events_, 0, beat);
            // The second bar makes the loop eight beats long, one full cycle of the song's four
            // bass notes at two beats each.
            appendDrumBar(events_, 4 * beat, beat);
            duration_ = 8 * beat;
            break;
        case Kind::sweep:
            events_.push_back({0.5, std::nullopt, "tone"});
            duration_ = 10;
            break;
        case Kind::speech:
            for (double t : kSyllables) events_.push_back({t, SoundBand::voice, "syllable"});
            duration_ = 3.75;
            break;
        case Kind::bursts:
            // The burst lasts 0.6 s, so it ends exactly with the 3 s loop.
            events_.push_back({2.4, std::nullopt, "burst"});
            duration_ = 3;
            break;
        case Kind::swell:
        case Kind::noise:
        case Kind::quiet:
            duration_ = 10;
            break;
    }
    // Where a hat falls together with a kick or a snare, the hat stays first.
    std::stable_sort(events_.begin(), events_.end(),
                     [](const Event& a, const Event& b) { return a.time < b.time; });
}

namespace {

double fold(double t, double duration) {
    double x = std::fmod(t, duration);
    // fmod keeps the sign of t: -0.5 in a 2 s loop becomes 1.5.
    if (x < 0) x += duration;
    return x;
}

}  // namespace

std::optional<double> TestSignal::pitch(double at) const {
    const double x = fold(at, duration_);
    if (kind_ == Kind::speech) {
        std::optional<double> start;
        for (const Event& e : events_)
            if (e.time <= x) start = e.time;
        if (!start) return std::nullopt;
        const double d = x - *start;
        // The window leaves out the syllable's fade-in and its last 0.04 s, where it fades out.
        // The formula must match the one in renderSpeech.
        if (d > 0.04 && d < 0.14) return 130 + 20 * std::sin(2 * std::numbers::pi * 1.3 * x);
        return std::nullopt;
    }
    if (kind_ == Kind::sweep) {
        const double y = x - 0.5;
        // The tone climbs from 80 Hz to 1 kHz in 8 s, equal ratios in equal times: halfway, at y =
        // 4, it is about 283 Hz.
        if (y > 0.1 && y < 7.9) return 80 * std::pow(12.5, y / 8);
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<double> TestSignal::trend(double at) const {
    if (kind_ != Kind::swell) return std::nullopt;
    const double x = fold(at, duration_);
    // The level turns at 1 s and 5 s; each answer starts half a second later.
    if (x > 1.5 && x < 5) return 1.0;
    if (x > 5.5 && x < 9) return -1.0;
    return std::nullopt;
}

std::vector<TestSignal::TimedEvent> TestSignal::events(double from, double to) const {
    std::vector<TimedEvent> out;
    if (!(from < to) || events_.empty() || !std::isfinite(from) || !std::isfinite(to)) return out;
    // floor rather than truncation, so negative times work: from = -0.5 in a 2 s loop starts at
    // repetition -1, at -2 s.
    double r = std::floor(from / duration_);
    double s = r * duration_;
    if (!(to > s)) return out;
    while (s < to) {
        for (const Event& e : events_) {
            const double t = s + e.time;
            if (from <= t && t < to) out.push_back({t, e});
        }
        r += 1;
        // Multiplying afresh keeps rounding errors from adding up over many repetitions.
        const double next = r * duration_;
        if (!(next > s)) break;  // times too large to tell repetitions apart
        s = next;
    }
    return out;
}

namespace {

struct KindInfo {
    std::string_view title;
    bool hasTempo;
};

// In case order.
constexpr std::array<KindInfo, 9> kKinds = {{
    {"Метроном (бочка)", true},
    {"Барабаны: бочка, малый, хэт", true},
    {"Тон 80 Гц → 1 кГц", false},
    {"Нарастание и спад", false},
    {"Как речь: слоги и паузы", false},
    {"Всплески после тишины", false},
    {"Ровный шум", false},
    {"Громкая песня", true},
    {"Тихий ровный звук", false},
}};

}  // namespace

// The enum value is the row index, so a new kind needs its row at the same position in kKinds.
std::string_view signalTitle(TestSignal::Kind kind) { return kKinds[static_cast<size_t>(kind)].title; }

bool hasTempo(TestSignal::Kind kind) { return kKinds[static_cast<size_t>(kind)].hasTempo; }

}  // namespace orvane
