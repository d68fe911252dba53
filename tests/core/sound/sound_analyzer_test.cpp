/*
 * Feeds synthetic tones, noise and clicks to a SoundAnalyzer and checks the blocks it returns, one
 * per hop of 512 samples. Loudness comes from the newest hop, the spectrum from a window of two
 * hops, and chroma from a longer window on every eighth hop. The analyzer keeps samples between
 * calls, so tests feed enough sound to fill its windows and then look at a late block.
 */
#include "core/sound/sound_analyzer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "core/sound/fft.h"

using namespace orvane;

namespace {

constexpr double kRate = 48000;

// The sines add up from phase zero, so the peak can approach the amplitude times the number of
// tones: three tones at 0.2 stay below 0.6.
std::vector<float> tones(std::initializer_list<double> hz, double amplitude, double rate, size_t n) {
    std::vector<float> x(n, 0.0f);
    for (double f : hz)
        for (size_t k = 0; k < n; ++k)
            x[k] += static_cast<float>(amplitude *
                                       std::sin(2 * std::numbers::pi * f * static_cast<double>(k) / rate));
    return x;
}

// 4096 samples are eight hops, so the last block's two-hop window holds nothing but the steady
// tone.
std::vector<float> sine(double hz, double amplitude, size_t n = 4096, double rate = kRate) {
    return tones({hz}, amplitude, rate, n);
}

std::vector<float> whiteNoise(size_t n, double amplitude) {
    std::vector<float> x(n);
    // The fixed seed gives the same noise on every run, so the bounds in the tests are checked
    // against one known signal.
    std::uint32_t s = 2024;
    for (auto& v : x) {
        s = s * 1664525u + 1013904223u;
        v = static_cast<float>(amplitude * (static_cast<double>(s) / 4294967296.0 * 2 - 1));
    }
    return x;
}

// The sound must complete at least one hop, since back() needs a block to return.
SoundReactor::Block last(SoundAnalyzer& analyzer, const std::vector<float>& x, double rate = kRate) {
    auto blocks = analyzer.feed(x, rate);
    EXPECT_FALSE(blocks.empty());
    return blocks.back();
}

}  // namespace

TEST(RealFft, MatchesTheDirectSum) {
    const size_t n = 64;
    auto x = whiteNoise(n, 1.0);
    RealFft fft(n);
    std::vector<float> re(n / 2), im(n / 2);
    fft.transform(x, re, im);
    // One step more than re and im have slots: bins 0 and n/2 of a real signal have no imaginary
    // part, so the two real values share slot 0.
    for (size_t k = 0; k <= n / 2; ++k) {
        double sr = 0, si = 0;
        for (size_t j = 0; j < n; ++j) {
            const double a = -2 * std::numbers::pi * static_cast<double>(j * k) / n;
            sr += x[j] * std::cos(a);
            si += x[j] * std::sin(a);
        }
        if (k == 0) {
            EXPECT_NEAR(re[0], sr, 1e-4);
        } else if (k == n / 2) {
            EXPECT_NEAR(im[0], sr, 1e-4);  // Nyquist packed beside DC
        } else {
            EXPECT_NEAR(re[k], sr, 1e-4) << k;
            EXPECT_NEAR(im[k], si, 1e-4) << k;
        }
    }
    // 48 is not a power of two, and such a size is refused on construction.
    EXPECT_THROW(RealFft(48), std::invalid_argument);
}

TEST(SoundAnalyzer, HopsOf512OverTheNewest1024) {
    SoundAnalyzer a;
    EXPECT_TRUE(a.feed({}, kRate).empty());
    std::vector<float> zeros(1000, 0.0f);
    auto blocks = a.feed(zeros, kRate);
    ASSERT_EQ(blocks.size(), 1u);
    // 1000 samples give one hop of 512 and leave 488 waiting; the next 24 complete the second hop
    // exactly.
    EXPECT_EQ(a.waiting(), 488);
    EXPECT_DOUBLE_EQ(blocks[0].seconds, 512 / kRate);
    EXPECT_EQ(a.feed(std::vector<float>(24, 0.0f), kRate).size(), 1u);
    EXPECT_EQ(a.waiting(), 0);

    // A click in one hop is heard by that hop and the next (window of two hops), not after.
    SoundAnalyzer b;
    std::vector<float> click(4 * 512, 0.0f);
    // Sample 600 lies in the second hop (512…1023). The windows of blocks 1 and 2 cover it, while
    // that of block 3 starts at 1024.
    click[600] = 1.0f;
    auto heard = b.feed(click, kRate);
    ASSERT_EQ(heard.size(), 4u);
    EXPECT_DOUBLE_EQ(heard[0].decibels, -180);
    // A single sample of 1.0 among 512 has a mean square of 1/512, which is about −27 dB.
    EXPECT_GT(heard[1].decibels, -40);
    EXPECT_GT(heard[1].flux, 0);
    EXPECT_DOUBLE_EQ(heard[2].decibels, -180);  // the loudness looks at the hop only
    EXPECT_GT(heard[2].voice, -80);             // the spectrum still sees the click
    EXPECT_DOUBLE_EQ(heard[3].voice, -120);
    EXPECT_EQ(heard[3].flux, 0);  // only rises count

    // Cutting the same sound into other chunks changes nothing.
    const auto x = tones({220, 1500, 7000}, 0.2, kRate, 12 * 512 + 77);
    SoundAnalyzer whole, pieces;
    auto expected = whole.feed(x, kRate);
    std::vector<SoundReactor::Block> got;
    // Chunks shorter and longer than a hop, with 1 + 511 ending exactly on a hop border. The list
    // starts over until the sound is used up, and the last chunk is cut from 700 to the 443
    // samples left.
    const size_t lengths[] = {1, 511, 3, 1024, 700, 2000};
    for (size_t at = 0, i = 0; at < x.size(); ++i) {
        const size_t len = std::min(lengths[i % 6], x.size() - at);
        auto part = pieces.feed(std::span<const float>(x).subspan(at, len), kRate);
        got.insert(got.end(), part.begin(), part.end());
        at += len;
    }
    EXPECT_EQ(got, expected);
}

TEST(SoundAnalyzer, SilenceReadsTheFloor) {
    SoundAnalyzer a;
    const auto b = last(a, std::vector<float>(2048, 0.0f));
    // Loudness and band levels bottom out at different floors, −180 and −120 dB.
    EXPECT_DOUBLE_EQ(b.decibels, -180);
    for (double level : {b.bass, b.voice, b.high, b.custom}) EXPECT_DOUBLE_EQ(level, -120);
    for (double level : b.spectrum) EXPECT_DOUBLE_EQ(level, -120);
    EXPECT_EQ(b.flux, 0);
    EXPECT_EQ(b.centroid, 0);
    EXPECT_EQ(b.flatness, 0);
    EXPECT_EQ(b.pitch, 0);
    EXPECT_EQ(b.clarity, 0);
    ASSERT_EQ(b.bandFlux.size(), 4u);
    // Quiet enough for the reactor's absolute gate; a −40 dB tone is well above it.
    EXPECT_LT(b.decibels, SoundReactor::Settings{}.absoluteGate);
}

TEST(SoundAnalyzer, LevelsInDecibelsAndTheBandATonesLandsIn) {
    struct Case {
        double hz;
        SoundBand band;
    };
    // Same order as levels[] below; the index comparison depends on it.
    const SoundBand all[] = {SoundBand::bass, SoundBand::voice, SoundBand::high, SoundBand::custom};
    for (const Case c : {Case{100, SoundBand::bass}, Case{1000, SoundBand::voice},
                         Case{3500, SoundBand::custom}, Case{8000, SoundBand::high}}) {
        for (double amplitude : {1.0, 0.1, 0.01}) {
            SoundAnalyzer a;
            const auto x = sine(c.hz, amplitude);
            const auto b = last(a, x);
            const double expected = 20 * std::log10(amplitude);
            // Loudness is the plain RMS of the newest hop (3 dB under the peak over whole
            // periods); the Hann window spreads a tone over bins summing to 1.5 × its peak power.
            double squares = 0;
            for (size_t k = x.size() - 512; k < x.size(); ++k) squares += x[k] * x[k];
            EXPECT_NEAR(b.decibels, 10 * std::log10(squares / 512), 1e-4) << c.hz;
            // At 100 Hz a hop holds barely more than one period, so its RMS depends on where the
            // hop starts and the 3 dB rule does not fit.
            if (c.hz > 500) {
                EXPECT_NEAR(b.decibels, expected - 3.01, 0.1) << c.hz;
            }
            const double levels[] = {b.bass, b.voice, b.high, b.custom};
            for (size_t i = 0; i < 4; ++i) {
                if (all[i] == c.band) {
                    // The factor 1.5 from the Hann window is 10 · log10(1.5) = 1.76 dB.
                    EXPECT_NEAR(levels[i], expected + 1.76, 0.3) << c.hz << " band " << i;
                } else {
                    EXPECT_LT(levels[i], expected - 30) << c.hz << " band " << i;
                }
            }
            // The loudest spectrum band is centred on the tone (low bands are single bins).
            const auto loudest = std::max_element(b.spectrum.begin(), b.spectrum.end()) - b.spectrum.begin();
            const double centre = b.spectrumCentres[static_cast<size_t>(loudest)];
            // The tolerance is one bin (about 47 Hz) for low tones and a tenth of the frequency
            // above: 800 Hz for the tone at 8 kHz.
            EXPECT_NEAR(centre, c.hz, std::max(kRate / 1024, c.hz * 0.1)) << c.hz;
            EXPECT_EQ(a.bands()[static_cast<size_t>(loudest)], b.spectrum[static_cast<size_t>(loudest)]);
        }
    }
    // The adjustable band follows its range.
    SoundAnalyzer a;
    a.customRange = {900, 1100};
    const auto b = last(a, sine(1000, 0.5));
    // The whole tone lies inside both ranges, so both bands sum the same peak.
    EXPECT_NEAR(b.custom, b.voice, 0.1);
}

TEST(SoundAnalyzer, SpectrumCentresFollowTheRate) {
    SoundAnalyzer a;
    const auto at48 = last(a, sine(440, 0.3));
    ASSERT_EQ(at48.spectrumCentres.size(), 32u);
    const double b48 = kRate / 1024;
    // The lowest eight bands hold one bin each, starting at bin 1 and so leaving out DC: 46.875
    // Hz, 93.75 Hz and so on.
    for (size_t k = 0; k < 8; ++k)
        EXPECT_DOUBLE_EQ(at48.spectrumCentres[k], b48 * static_cast<double>(k + 1));
    // Wider bands are centred on the geometric mean of their limits, here about 312.3 bins or 14.6
    // kHz.
    EXPECT_DOUBLE_EQ(at48.spectrumCentres[31], b48 * std::sqrt(286.0 * 341.0));

    // At 16 kHz the top three bands lie above the spectrum.
    const auto at16 = last(a, sine(440, 0.3, 4096, 16000), 16000);
    for (size_t k = 29; k < 32; ++k) {
        EXPECT_DOUBLE_EQ(at16.spectrum[k], -120) << k;
        // Bands without bins read the floor, and the centre of 1e9 puts them far above every real
        // frequency.
        EXPECT_DOUBLE_EQ(at16.spectrumCentres[k], 1e9) << k;
    }
    EXPECT_LT(at16.spectrumCentres[28], 8000);
    // 4…12 kHz reaches past the top at 16 kHz, so the high band holds bins 256…511 of a
    // tone at 6 kHz.
    const auto high = last(a, sine(6000, 0.3, 4096, 16000), 16000);
    EXPECT_NEAR(high.high, 20 * std::log10(0.3) + 1.76, 0.3);
}

TEST(SoundAnalyzer, CentroidFlatnessAndFlux) {
    SoundAnalyzer a;
    const auto tone = a.feed(sine(2000, 0.3, 8 * 512), kRate);
    // Allows an error of about one bin.
    EXPECT_NEAR(tone.back().centroid, 2000, 47);
    EXPECT_LT(tone.back().flatness, 0.05);
    // A steady tone filling the window stops rising.
    EXPECT_GT(tone[0].flux, 0.1);
    EXPECT_LT(tone.back().flux, 0.01);

    SoundAnalyzer n;
    const auto noise = last(n, whiteNoise(4096, 0.5));
    EXPECT_GT(noise.flatness, 0.4);
    EXPECT_LE(noise.flatness, 1.0);
    // White noise centres between 100 Hz and 8 kHz.
    EXPECT_NEAR(noise.centroid, 4050, 300);
}

TEST(SoundAnalyzer, PitchOfASine) {
    for (double hz : {110.0, 220.0, 440.0, 880.0}) {
        SoundAnalyzer a;
        const auto b = last(a, sine(hz, 0.3));
        EXPECT_NEAR(b.pitch, hz, hz * 0.01) << hz;
        EXPECT_GT(b.clarity, 0.9) << hz;
    }
    SoundAnalyzer off;
    // Switched off, pitch and clarity read 0 just as they do for silence.
    off.findsPitch = false;
    const auto b = last(off, sine(220, 0.3));
    EXPECT_EQ(b.pitch, 0);
    EXPECT_EQ(b.clarity, 0);
}

TEST(SoundAnalyzer, ChromaOnEveryEighthHop) {
    // C major: C4, E4, G4.
    const auto chord = tones({261.63, 329.63, 392.00}, 0.2, kRate, 32 * 512);
    SoundAnalyzer a;
    const auto blocks = a.feed(chord, kRate);
    ASSERT_EQ(blocks.size(), 32u);
    // Chroma is present at indices 7, 15, 23 and 31 only; in the other blocks it is empty rather
    // than a repeat of the last one.
    for (size_t i = 0; i < blocks.size(); ++i) EXPECT_EQ(blocks[i].chroma.empty(), (i + 1) % 8 != 0) << i;
    const auto& chroma = blocks[23].chroma;  // the long window is full by now
    ASSERT_EQ(chroma.size(), 12u);
    std::vector<size_t> order(12);
    for (size_t i = 0; i < 12; ++i) order[i] = i;
    // Sorts the class numbers by strength and keeps chroma itself untouched.
    std::sort(order.begin(), order.end(), [&](size_t x, size_t y) { return chroma[x] > chroma[y]; });
    std::vector<size_t> top(order.begin(), order.begin() + 3);
    // Back in ascending order, so the comparison does not depend on which of C, E and G (0, 4, 7)
    // came out strongest.
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top, (std::vector<size_t>{0, 4, 7}));

    SoundAnalyzer off;
    off.findsChroma = false;
    for (const auto& b : off.feed(chord, kRate)) EXPECT_TRUE(b.chroma.empty());
}
