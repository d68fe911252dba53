/*
 * Builds the sound readings for a moment purely from time and tempo. No state is kept: time is
 * turned into whole beats, half beats and bars, and the running hit counters are worked out from
 * those counts in closed form. Moments may therefore be asked for in any order, and the same
 * arguments give the same result.
 */
#include "core/window/blob_demo.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>

#include "core/base/numeric.h"

namespace orvane {

namespace {

// Hits of a four-beat pattern up to and including whole beat `e`.
std::int64_t patternCount(std::int64_t e, std::initializer_list<std::int64_t> beatsOfBar) {
    // Full bars give all their hits at once, then the current bar adds the beats already reached.
    // For e = 5 with beats 0 and 2, one full bar gives 2 and beat 0 of the next adds 1, so 3.
    std::int64_t n = (e / 4) * static_cast<std::int64_t>(beatsOfBar.size());
    for (auto b : beatsOfBar)
        if (b <= e % 4) ++n;
    return n;
}

}  // namespace

BlobSound BlobDemo::sound(double time, double bpm) {
    using Zone = SoundReactor::Zone;
    // Stays at 0.25, the 240 bpm period, for faster tempos and for NaN, which fails both
    // comparisons.
    double period = 0.25;
    if (bpm >= 40 && bpm < 240)
        period = 60 / bpm;
    else if (bpm < 40)
        period = 1.5;
    // Beyond this the beat counts would leave 64-bit integers; no real run gets there.
    constexpr double maxTime = 1e12;
    const double t = time > 0 ? std::min(time, maxTime) : 0;

    const double b = t / period;
    const auto e = saturatingCast<std::int64_t>(b);
    const double phase = b - static_cast<double>(e);
    const std::int64_t m = e / 4;
    const std::int64_t o = m % 16;
    const double halves = t / (period / 2);
    const auto h = saturatingCast<std::int64_t>(halves);
    const double hf = halves - static_cast<double>(h);
    const double s = 0.5 + 0.5 * std::sin(std::numbers::pi * b);
    const bool oddBar = m % 2 == 1;

    const std::int64_t kicks = patternCount(e, {0, 2});
    const std::int64_t snares = patternCount(e, {1, 3});

    BlobSound out;
    out.heard = true;
    if (o < 8)
        out.level = 0.45;
    else if (o < 12)
        out.level = 0.45 + 0.1 * static_cast<double>(o - 8);
    else
        out.level = 0.95;
    out.wave = (o >= 8 && o < 12) ? 0.6 : 0;
    out.tempo = 60 / period;
    out.beatPhase = phase;
    out.beats = e + 1;
    out.beatLock = 1;
    out.accent = phase < 0.08 ? 0.9 : 0.2;
    out.zoneLevels = {{Zone::subBass, 0.2 + 0.5 * s}, {Zone::bass, 0.3 + 0.6 * s}};
    out.zoneHits = {{Zone::subBass, kicks}, {Zone::mid, snares}, {Zone::highMid, snares}};
    out.roleLevels = {
        {InstrumentRole::hit, std::exp(-6 * phase)},
        {InstrumentRole::bass, 0.3 + 0.6 * s},
        {InstrumentRole::sparkle, std::exp(-8 * hf)},
        {InstrumentRole::voice, oddBar ? 0.7 : 0},
    };
    // Running totals since time 0. The voice sings four beats in every second bar: at e = 13, 13 /
    // 8 stands for 4 finished hits and 13 % 4 + 1 adds 2, so 6.
    out.roleHits = {
        {InstrumentRole::hit, kicks},
        {InstrumentRole::bass, e / 2 + 1},
        {InstrumentRole::sparkle, h + 1},
        {InstrumentRole::voice, (e / 8) * 4 + (oddBar ? e % 4 + 1 : 0)},
    };
    static constexpr double melody[] = {440, 392, 349.2, 392};
    out.pitch = oddBar ? melody[e % 4] : 0;
    out.voiced = oddBar ? 0.8 : 0;
    out.singing = oddBar ? 0.8 : 0;
    out.clarity = 0;
    static constexpr Harmony::Chord progression[] = {{0, false}, {9, true}, {5, false}, {7, false}};
    out.chord = progression[m % 4];
    out.chordChanges = m;
    out.key = Harmony::Key{0, false};
    out.brightness = 0.5;
    return out;
}

}  // namespace orvane
