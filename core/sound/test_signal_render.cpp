/*
 * Turns a TestSignal into samples. render works on one loop in double precision: a routine chosen
 * by kind fills the buffer, then room noise is added, peaks are brought under the limit and the
 * result is converted to float. Drum hits and bursts go through Canvas, which mixes a sound in at
 * an offset and wraps it round the loop; the continuous kinds compute each sample from its
 * position. Event times come from the constructor, and the sweep, swell and speech formulas must
 * agree with what pitch and trend report.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/base/numeric.h"
#include "core/sound/test_signal.h"

namespace orvane {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// Raised-cosine fade over the last `f` samples of a sound of `length` samples.
double fade(std::int64_t length, std::int64_t k, std::int64_t f) {
    // left is at least 1 inside a sound, so a fade length of 0 never reaches the division. With f
    // = 960, the gain at left = 480 is 0.5.
    const std::int64_t left = length - k;
    if (left < f)
        return 0.5 - 0.5 * std::cos(static_cast<double>(left) * std::numbers::pi / static_cast<double>(f));
    return 1;
}

// Refers to the caller's buffer, which must outlive it and hold exactly n samples.
struct Canvas {
    std::vector<double>& out;
    double sr;
    std::int64_t n;
    std::int64_t f;  // fade length

    // Adds `value(k, u)` for k = 0 ... length-1 at (start + k) mod n: sounds running past
    // the loop's end wrap to its start.
    template <class Value>
    void add(std::int64_t start, std::int64_t length, Value value) {
        for (std::int64_t k = 0; k < length; ++k) {
            const double u = static_cast<double>(k) / sr;
            // Overlapping sounds add up. At 240 bpm and 48 kHz the metronome loop has 48000
            // samples; its last kick starts at 36000 and lasts 24000, so its second half lands on
            // samples 0 to 11999.
            out[static_cast<size_t>(floorMod(start + k, n))] += fade(length, k, f) * value(k, u);
        }
    }
};

void renderSweep(std::vector<double>& out, double sr) {
    // The sine's phase is the integral of the rising frequency 80 x 12.5^(u/8), which brings in
    // the division by the logarithm. Putting the frequency straight into sin(2 pi f u) would play
    // the wrong pitch.
    const double rate = 80 * 8 / std::log(12.5);
    for (size_t i = 0; i < out.size(); ++i) {
        const double u = static_cast<double>(i) / sr - 0.5;
        if (u < 0 || u >= 8) continue;
        const double g = std::pow(12.5, u / 8);
        // Ramps of 10 ms at both ends avoid clicks.
        const double e = std::min({u / 0.01, (8 - u) / 0.01, 1.0});
        out[i] = 0.3 * e * std::sin(kTwoPi * rate * (g - 1));
    }
}

void renderSwell(std::vector<double>& out, double sr) {
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / sr;
        if (t < 1 || t >= 9) continue;
        double tone = 0;
        for (int h = 1; h <= 6; ++h) tone += std::sin(kTwoPi * 110 * h * t) / h;
        // The level goes from -46 dB at 1 s to -6 dB at 5 s and back by 9 s; at 3 s it is -26 dB,
        // a gain of about 0.05.
        const double db = t < 5 ? -46 + 10 * (t - 1) : -6 - 10 * (t - 5);
        out[i] = (0.5 * tone + 0.05 * TestSignal::noise(static_cast<std::int64_t>(i), 7)) *
                 std::pow(10.0, db / 20);
    }
}

void renderSpeech(std::vector<double>& out, double sr, const std::vector<TestSignal::Event>& events) {
    double phi = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / sr;
        const double p = 130 + 20 * std::sin(kTwoPi * 1.3 * t);
        // The pitch wobbles, so the phase is accumulated sample by sample. This happens before the
        // skips below, so it keeps running through pauses.
        phi += kTwoPi * p / sr;
        std::optional<double> start;
        for (const TestSignal::Event& e : events)
            if (e.time <= t) start = e.time;
        if (!start) continue;
        const double d = t - *start;
        if (d >= 0.18) continue;
        const double e = std::min(d / 0.015, 1.0) * std::min((0.18 - d) / 0.04, 1.0);
        double sum = 0;
        for (int k = 1; k <= 10; ++k) {
            const double kp = k * p;
            // Harmonics are weighted by their frequency, with bumps around 700 and 1200 Hz, so the
            // tone colour stays put while the pitch moves. At p = 130 the fifth harmonic, 650 Hz,
            // gets about 1.18; the 0.12 keeps distant ones present.
            const double a = (kp - 700) / 300;
            const double b = (kp - 1200) / 400;
            sum += std::sin(k * phi) * (std::exp(-a * a) + 0.6 * std::exp(-b * b) + 0.12);
        }
        out[i] = 0.12 * e * sum;
    }
}

void renderNoise(std::vector<double>& out, double amount) {
    double leak = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        const double n = TestSignal::noise(static_cast<std::int64_t>(i), 11);
        // A running average of the same noise favours low frequencies, so the mix is darker than
        // plain noise.
        leak = 0.98 * leak + 0.02 * n;
        out[i] = amount * (0.03 * n + 0.25 * leak);
    }
}

void renderDrum(Canvas& c, const TestSignal::Event& e) {
    const std::int64_t s = saturatingRound<std::int64_t>(c.sr * e.time);
    if (e.name == "kick") {
        // The phase term makes the pitch drop from 120 Hz at the strike towards 50 Hz, since 2.1 /
        // 0.03 adds 70 Hz that dies away. The first 3 ms also carry a noise click.
        c.add(s, saturatingCast<std::int64_t>(0.5 * c.sr), [&](std::int64_t k, double u) {
            double v =
                0.7 * std::exp(-u / 0.15) * std::sin(kTwoPi * (50 * u + 2.1 * (1 - std::exp(-u / 0.03))));
            if (u < 0.003) v += 0.1 * TestSignal::noise(s + k, 1);
            return v;
        });
    } else if (e.name == "snare") {
        c.add(s, saturatingCast<std::int64_t>(0.4 * c.sr), [&](std::int64_t k, double u) {
            return 0.25 * std::exp(-u / 0.08) * std::sin(kTwoPi * 190 * u) +
                   0.35 * std::exp(-u / 0.12) * TestSignal::noise(s + k, 2);
        });
    } else {
        // Differenced noise: bright, like a hat.
        c.add(s, saturatingCast<std::int64_t>(0.15 * c.sr), [&](std::int64_t k, double u) {
            return 0.2 * std::exp(-u / 0.03) *
                   (TestSignal::noise(s + k, 4) - TestSignal::noise(s + k - 1, 4));
        });
    }
}

void addSongBand(std::vector<double>& out, double sr, double beat) {
    constexpr std::array<double, 4> kRoots = {55, 55, 65.4, 49};
    constexpr std::array<double, 3> kPad = {220, 261.6, 329.6};
    double c = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / sr;
        // A bass note lasts two beats: at 120 bpm, 2.5 s falls in the third one, 65.4 Hz.
        const auto index = floorMod<std::int64_t>(saturatingFloor<std::int64_t>(t / (2 * beat)), 4);
        // Accumulating the phase lets the note change without a jump in the waveform.
        c += kTwoPi * kRoots[static_cast<size_t>(index)] / sr;
        const double beats = t / beat;
        const double b = beats - std::floor(beats);
        // Each beat swells in over its first 2 % and then decays to about 62 % of full level.
        out[i] += std::min(b / 0.02, 1.0) * 0.22 * (0.6 + 0.4 * std::exp(-3 * b)) *
                  (std::sin(c) + 0.5 * std::sin(2 * c) + std::sin(3 * c) / 3 + 0.25 * std::sin(4 * c));
        double pad = 0;
        for (double f : kPad)
            pad += std::sin(kTwoPi * f * t) + 0.25 * std::sin(kTwoPi * 2 * f * t) +
                   std::sin(kTwoPi * 3 * f * t) / 9;
        out[i] += 0.05 * pad;
    }
    double peak = 0;
    for (double x : out) peak = std::max(peak, std::abs(x));
    if (!(peak > 0)) peak = 1;
    const double norm = std::tanh(2.5);
    // Soft saturation of the whole mix, drums included, so the drums must already be in the
    // buffer. The peak maps to 1, while a sample at half the peak rises to about 0.86.
    for (double& x : out) x = std::tanh(2.5 * x / peak) / norm;
}

}  // namespace

std::vector<float> TestSignal::render(std::optional<std::string_view> only) const {
    const double sr = sampleRate_;
    const auto n = saturatingRound<std::int64_t>(duration_ * sr);
    // The second test also catches a sample rate that is NaN.
    if (n <= 0 || !(sr > 0)) return {};
    std::vector<double> out(static_cast<size_t>(n), 0.0);

    switch (kind_) {
        case Kind::sweep:
            renderSweep(out, sr);
            break;
        case Kind::swell:
            renderSwell(out, sr);
            break;
        case Kind::speech:
            renderSpeech(out, sr, events_);
            break;
        case Kind::bursts: {
            if (events_.empty()) break;
            Canvas canvas{out, sr, n, saturatingCast<std::int64_t>(0.02 * sr)};
            const std::int64_t s = saturatingRound<std::int64_t>(sr * events_.front().time);
            canvas.add(s, saturatingCast<std::int64_t>(0.6 * sr), [&](std::int64_t k, double u) {
                // This envelope rises in 5 ms and falls over the last 50 ms, on top of the fade
                // that Canvas applies.
                return std::min(u / 0.005, 1.0) * 0.6 * std::min((0.6 - u) / 0.05, 1.0) * noise(s + k, 3);
            });
            break;
        }
        case Kind::noise:
            renderNoise(out, 1);
            break;
        case Kind::quiet:
            renderNoise(out, 0.12);
            break;
        case Kind::metronome:
        case Kind::drums:
        case Kind::song: {
            Canvas canvas{out, sr, n, saturatingCast<std::int64_t>(0.02 * sr)};
            for (const Event& e : events_)
                if (!only || e.name == *only) renderDrum(canvas, e);
            if (kind_ == Kind::song && !only) addSongBand(out, sr, 60 / bpm_);
            break;
        }
    }

    // A room level that is no number adds nothing rather than spoil every sample.
    if (room && std::isfinite(*room) && !only) {
        // Uniform noise between -1 and 1 has an RMS of 1/sqrt(3), so the factor makes the RMS
        // equal the requested level: -65 dB gives an amplitude of about 0.00097.
        const double amount = std::pow(10.0, *room / 20) * std::sqrt(3.0);
        for (size_t i = 0; i < out.size(); ++i) out[i] += amount * noise(static_cast<std::int64_t>(i), 13);
    }

    double peak = 0;
    for (double x : out) peak = std::max(peak, std::abs(x));
    // Scales down only, so quiet kinds keep their level; a peak of 1.4 gives a scale of 0.7.
    if (peak > 0.98) {
        const double scale = 0.98 / peak;
        for (double& x : out) x *= scale;
    }
    // Single precision may round 0.98 itself up; the largest float not above it bounds all.
    const float limit = static_cast<double>(0.98f) > 0.98 ? std::nextafter(0.98f, 0.0f) : 0.98f;
    std::vector<float> samples(out.size());
    for (size_t i = 0; i < out.size(); ++i)
        samples[i] = std::clamp(static_cast<float>(out[i]), -limit, limit);
    return samples;
}

}  // namespace orvane
