/*
 * Folds successive blocks of sound measurements into one running state. A feed moves time on,
 * follows the levels and decides whether the gate is open; the later steps for onsets, beat, tone,
 * accents and roles read that result, so their order matters. A version setting of 2 or more takes
 * onsets and tempo from the spectrum and adds accents, singing and wave; below that they come from
 * flux and the spacing of onsets. Between blocks, classify and hear bring in findings about
 * instruments and roles. Onset counts, strengths and role hits pile up until take hands out a copy
 * and clears them, while smoothed values run on.
 */
#include "core/sound/sound_reactor.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvane {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The fraction of the distance to its target by which a value with time constant `tau`
// moves in a block of `dt` seconds. A time that is not positive means at once; a block that
// is no positive length moves nothing.
double rateOver(double dt, double tau) {
    // The negated comparisons also catch NaN: a NaN span moves nothing and a NaN time constant
    // acts at once.
    if (!(dt > 0)) return 0;
    if (!(tau > 0)) return 1;
    // The cap lands a long block on the target instead of beyond it: with `tau` 0.1, a block of
    // 0.02 s moves a fifth of the way and one of 0.3 s the whole way.
    return std::min(dt / tau, 1.0);
}

// Limits to lo…hi; NaN gives lo.
double limit(double x, double lo, double hi) {
    if (!(x >= lo)) return lo;
    return std::min(x, hi);
}

// Onset strengths lie in 0.2…1.
double strengthOf(double x) { return std::max(std::min(x, 1.0), 0.2); }

// Power sum in dB over the given bands of a spectrum already turned into powers; −120 when
// none of them lies within it.
double powerSum(std::span<const double> powers, const std::vector<int>& indices) {
    double sum = 0;
    bool any = false;
    for (int i : indices) {
        // The band list may reach past a shorter spectrum. A negative index turns into a huge
        // size_t and is skipped here as well.
        if (static_cast<size_t>(i) >= powers.size()) continue;
        sum += powers[static_cast<size_t>(i)];
        any = true;
    }
    // The tiny addend keeps the logarithm finite when all powers are 0 and then gives about −120,
    // the same as for no band. Two bands at −20 dB add up to 0.02, or about −17 dB.
    return any ? 10.0 * std::log10(sum + 1e-12) : -120;
}

// Fills a buffer owned by the caller, so that repeated blocks of the same size need no new
// allocation.
void toPowers(std::span<const double> spectrum, std::vector<double>& powers) {
    // 10^(x/10) as e^(x·ln 10/10): the same to the last bit or so, at a fraction of the cost.
    constexpr double kScale = std::numbers::ln10 / 10.0;
    powers.resize(spectrum.size());
    for (size_t i = 0; i < spectrum.size(); ++i) powers[i] = std::exp(spectrum[i] * kScale);
}

size_t bandIndex(SoundBand b) { return static_cast<size_t>(b); }

}  // namespace

// ---- Block ----

SoundReactor::Block SoundReactor::Block::silence(double seconds) {
    Block b;
    b.seconds = seconds;
    return b;
}

// ---- Follower ----

double SoundReactor::Follower::feed(double x, double dt, const Settings& s) {
    // Until a first value of at least −90 dB has set a floor, the level just sinks toward 0. The
    // −1 reads as below the gate to callers that test for a result above 0.
    if (x < -90 && !floor) {
        level += (0 - level) * std::min(dt / std::max(s.release, 1e-6), 1.0);
        return -1;
    }
    double f = floor ? *floor : std::min(s.loudestFloor, x);
    // The floor creeps up by at most 0.5 dB per second but drops fast toward quieter sound. With
    // blocks of 0.02 s and a floor of −60, an input of −50 lifts it to −59.99, while −70 lowers it
    // to −60.8. Input under −90 dB leaves it alone, so a dropout does not drag it down.
    if (x >= -90) {
        if (x >= f)
            f += std::min(0.5 * dt, x - f);
        else
            f -= std::min(4 * dt, 1.0) * (f - x);
    }
    f = std::min(f, s.loudestFloor);
    // Applied last, so the quietest floor wins should the two limits cross.
    f = std::max(f, s.quietestFloor);
    floor = f;
    const double g = f + s.gate;
    // The peak jumps up to a louder input and sinks by `peakDecay` dB per second. The next line
    // keeps it at least `range` above the gate, which with a positive range keeps the divisor
    // below from reaching 0.
    peak = std::max(x, peak - dt * s.peakDecay);
    peak = std::max(peak, g + s.range);
    // Position between gate and peak: with the gate at −50 and the peak at −20, an input of −35
    // gives 0.5. It is returned unlimited, so a negative result tells callers that the block lies
    // under the gate, while the level follows the limited value.
    const double p = (x - g) / (peak - g);
    const double t = limit(p, 0, 1);
    const double time = level < t ? s.attack : s.release;
    level += (t - level) * std::min(dt / std::max(time, 1e-6), 1.0);
    return p;
}

// ---- OnsetDetector ----

SoundReactor::OnsetDetector::Outcome SoundReactor::OnsetDetector::feed(double v, double time, double dt,
                                                                       bool armed, const Settings& s) {
    Outcome out;
    // Taken before the statistics learn this value, so a hit is judged against what came before it
    // and not against itself.
    out.threshold = mean + s.onsetDeviations * deviation;
    if (armed && v > 0.001 && v > out.threshold && time - last >= s.onsetGap) {
        last = time;
        // Strength is the excess relative to the threshold: 0.3 over a threshold of 0.2 gives 0.5,
        // and 0.21 gives 0.05, which is raised to 0.2.
        out.strength = strengthOf((v - out.threshold) / std::max(out.threshold, 0.001));
    }
    // A value that is no number would poison the statistics for good.
    if (std::isfinite(v)) {
        // Learning has a time constant of half a second and goes on while the detector is not
        // armed, so the threshold is already adapted when the gate opens.
        const double rate = std::min(2 * dt, 1.0);
        mean += rate * (v - mean);
        deviation += rate * (std::abs(v - mean) - deviation);
    }
    return out;
}

// ---- SpectrumOnsets ----

std::vector<double> SoundReactor::SpectrumOnsets::feed(std::span<const double> s, double dt,
                                                       const Settings& st) {
    std::vector<double> excess;
    feed(s, dt, st, excess);
    return excess;
}

// Writes for each band by how many dB its rise exceeds what is usual there. The first spectrum, or
// one with a different number of bands, only restarts the history and gives zeros.
void SoundReactor::SpectrumOnsets::feed(std::span<const double> s, double dt, const Settings& st,
                                        std::vector<double>& excess) {
    const size_t n = s.size();
    excess.assign(n, 0.0);
    if (recent.empty() || recent.front().size() != n) {
        recent.assign(1, std::vector<double>(s.begin(), s.end()));
        mean.assign(n, 0.0);
        deviation.assign(n, 0.0);
        return;
    }
    const double rate = std::min(2 * dt, 1.0);
    for (size_t i = 0; i < n; ++i) {
        double top = -kInfinity;
        for (const auto& r : recent)
            if (i < r.size()) top = std::max(top, r[i]);
        // The rise is measured from the highest of up to three recent spectra, so a band that dips
        // and comes back does not count. After −50, −40 and −45, a value of −30 is a rise of 10,
        // not 15. Bands at or below −85 dB do not rise at all.
        const double rise = (s[i] - top >= 0 && s[i] > -85) ? s[i] - top : 0;
        const double threshold = st.spectrumRise + mean[i] + st.spectrumDeviations * deviation[i];
        excess[i] = std::max(rise - threshold, 0.0);
        // The statistics learn the rise only up to the threshold, so a strong hit lifts the
        // threshold little and the next hit can still pass it.
        const double c = std::min(rise, threshold);
        mean[i] += rate * (c - mean[i]);
        deviation[i] += rate * (std::abs(c - mean[i]) - deviation[i]);
    }
    if (recent.size() >= 3) {
        // Reuse the oldest spectrum's storage for the newest.
        std::rotate(recent.begin(), recent.begin() + 1, recent.end());
        recent.back().assign(s.begin(), s.end());
        while (recent.size() > 3) recent.erase(recent.begin());
    } else {
        recent.emplace_back(s.begin(), s.end());
    }
}

// ---- Accent ----

void SoundReactor::Accent::feed(double decibels, double floor, double dt, const Settings& s) {
    // An accent is the gap between a fast and a slow follower. The fast one rises within about 5
    // ms and falls over 0.1 s; the slow one adapts over `accentMemory`, so a steady sound loses
    // its accent however loud it is.
    const double x = std::max(decibels, floor);
    double f = fast.value_or(x);
    f += (f < x ? rateOver(dt, 0.005) : rateOver(dt, 0.1)) * (x - f);
    double sl = slow.value_or(x);
    // Keeps the slow follower within `accentRange` of the input, so after a huge jump it needs no
    // long climb before further accents can show. With a range of 12, a gap of 6 dB between the
    // followers gives 0.5.
    sl = std::max(sl, x - s.accentRange);
    sl += rateOver(dt, s.accentMemory) * (x - sl);
    fast = f;
    slow = sl;
    value = s.accentRange > 0 ? limit((f - sl) / s.accentRange, 0, 1) : 0;
}

// ---- Wave ----

void SoundReactor::Wave::feed(double decibels, double floor, double t, double dt, const Settings& s) {
    const double x = std::max(decibels, floor);
    double sm = smooth.value_or(x);
    sm += rateOver(dt, 0.3) * (x - sm);
    smooth = sm;
    // The smoothing above runs on every block, but the line is fitted to points at least 0.1 s
    // apart, which keeps the list short whatever the block length.
    if (t < nextPoint) return;
    nextPoint = t + 0.1;
    points.push_back({t, sm});
    const double oldest = t - s.waveSeconds;
    points.erase(points.begin(), std::find_if(points.begin(), points.end(),
                                              [&](const Point& p) { return p.time >= oldest; }));
    // With fewer than five points the former slope stays in place.
    if (points.size() < 5) return;
    double mt = 0, md = 0;
    for (const Point& p : points) {
        mt += p.time;
        md += p.decibels;
    }
    mt /= static_cast<double>(points.size());
    md /= static_cast<double>(points.size());
    // Least-squares line through the points, in dB per second: five points 0.1 s apart, each 0.5
    // dB above the last, give a slope of 5.
    double num = 0, den = 0;
    for (const Point& p : points) {
        num += (p.time - mt) * (p.decibels - md);
        den += (p.time - mt) * (p.time - mt);
    }
    slope = den > 0 ? num / den : 0;
}

// ---- Spectrum bands and zones ----

std::vector<int> SoundReactor::spectrumBands(FrequencyRange range, std::span<const double> centres) {
    const auto& edges = spectrumEdges();
    std::vector<int> out;
    for (size_t i = 0; i < static_cast<size_t>(kSpectrumBandCount); ++i) {
        // A band without a given centre uses the geometric mean of its edges: 100 and 400 Hz give
        // 200.
        const double centre = i < centres.size() ? centres[i] : std::sqrt(edges[i] * edges[i + 1]);
        if (range.contains(centre)) out.push_back(static_cast<int>(i));
    }
    return out;
}

std::map<SoundReactor::Zone, double> SoundReactor::zoneLevels(std::span<const double> spectrum,
                                                              std::span<const double> centres) {
    std::vector<double> powers;
    toPowers(spectrum, powers);
    std::map<Zone, double> out;
    for (Zone z : kAllSoundZones) out[z] = powerSum(powers, spectrumBands(zoneRange(z), centres));
    return out;
}

// Works out which spectrum bands belong to which range only when the centres or the custom range
// change. The result refers to the shared cache, so a later call with other centres overwrites
// what an earlier caller still holds.
const SoundReactor::BandIndices& SoundReactor::indicesFor(std::span<const double> centres) {
    BandIndices& ix = indices_;
    // The flag is needed because an empty list of centres is a valid input and would otherwise
    // match the cache before it was ever filled.
    const bool same = ix.valid && ix.custom == settings.customRange &&
                      std::equal(centres.begin(), centres.end(), ix.centres.begin(), ix.centres.end());
    if (same) return ix;
    ix.centres.assign(centres.begin(), centres.end());
    ix.custom = settings.customRange;
    ix.valid = true;
    for (Band b : kAllSoundBands)
        ix.bands[bandIndex(b)] = spectrumBands(bandRange(b, settings.customRange), centres);
    for (Zone z : kAllSoundZones) ix.zones[static_cast<size_t>(z)] = spectrumBands(zoneRange(z), centres);
    ix.low = spectrumBands({20, 120}, centres);
    return ix;
}

// ---- Reactor ----

SoundReactor::SoundReactor(Settings s) : settings(std::move(s)) {
    // Minus infinity lets the first onset pass the test for the minimum gap.
    lastBandOnset_.fill(-kInfinity);
    lastZoneOnset_.fill(-kInfinity);
}

// Returns the strength of an onset across the whole spectrum, if there is one. Onsets of single
// bands and zones are written straight into the state and can occur without it.
std::optional<double> SoundReactor::spectrumHit(const Block& block, double dt, bool armed,
                                                const std::array<double, 4>& bandAbove,
                                                const std::array<double, 7>& zoneAbove) {
    if (block.spectrum.empty()) return std::nullopt;
    // Runs before the test for `armed`, so the usual rise of each band is learned even while the
    // gate is closed.
    spectrumOnsets_.feed(block.spectrum, dt, settings, excess_);
    const std::vector<double>& excess = excess_;
    if (!armed) return std::nullopt;
    const double t = time_;
    const BandIndices& ix = indicesFor(block.spectrumCentres);
    // A block this loud lets bands and zones report onsets even when their own followers are not
    // above their gates.
    const bool loud = block.decibels >= settings.absoluteGate;

    auto sumOver = [&](const std::vector<int>& indices, int& count) {
        double sum = 0;
        count = 0;
        for (int i : indices) {
            if (static_cast<size_t>(i) >= excess.size()) continue;
            sum += excess[static_cast<size_t>(i)];
            ++count;
        }
        return sum;
    };

    for (Band b : kAllSoundBands) {
        const size_t k = bandIndex(b);
        int count = 0;
        const double sum = sumOver(ix.bands[k], count);
        // Kept for feed, which derives from it how firmly a hit anchors the beat.
        if (b == Band::bass) bassExcess_ = sum;
        if (sum >= settings.bandSum && t - lastBandOnset_[k] >= settings.onsetGap &&
            (bandAbove[k] > 0 || loud)) {
            lastBandOnset_[k] = t;
            state_.bandOnsets[b] += 1;
            // Three times the needed sum counts as full strength: with `bandSum` 10, a sum of 15
            // gives 0.5.
            const double strength = strengthOf(sum / (3 * settings.bandSum));
            double& best = state_.bandStrength[b];
            best = std::max(best, strength);
        }
    }

    for (Zone z : kAllSoundZones) {
        const size_t k = static_cast<size_t>(z);
        int count = 0;
        const double sum = sumOver(ix.zones[k], count);
        if (count == 0) continue;
        // A zone wider than `zoneBands` needs a proportionally larger sum, as more bands add up
        // more chance rises: with `zoneBands` 4, eight bands need twice `bandSum`. Narrower zones
        // still need the full `bandSum`.
        const double ratio = settings.zoneBands > 0 ? count / settings.zoneBands : kInfinity;
        const double need = ratio < 1 ? settings.bandSum : settings.bandSum * ratio;
        if (sum >= need && t - lastZoneOnset_[k] >= settings.onsetGap && (zoneAbove[k] > 0 || loud)) {
            lastZoneOnset_[k] = t;
            state_.zoneOnsets[z] += 1;
            double& best = state_.zoneStrength[z];
            best = std::max(best, strengthOf(sum / (3 * need)));
        }
    }

    int rising = 0;
    double total = 0;
    for (double e : excess) {
        if (e > 0) ++rising;
        total += e;
    }
    // Either enough bands rise together, or the total is large with at least two bands taking
    // part, so a large total from one band does not suffice by itself.
    const bool broad = rising >= settings.spectrumBands || (total >= settings.spectrumSum && rising >= 2);
    if (broad && t - lastSpectrumOnset_ >= settings.onsetGap) {
        lastSpectrumOnset_ = t;
        return strengthOf(total / (3 * settings.spectrumSum));
    }
    return std::nullopt;
}

void SoundReactor::feed(const Block& block) {
    const double dt = block.seconds;
    const bool g2 = settings.version >= 2;
    // The counts run on until take clears them, so updateRoles needs the values from before this
    // block to tell which onsets are new.
    const std::array<int, 4> bandOnsetsBefore = [&] {
        std::array<int, 4> before{};
        for (const auto& [b, n] : state_.bandOnsets) before[bandIndex(b)] = n;
        return before;
    }();

    // 1. Time.
    time_ += dt;

    // 2. Levels.
    const double p = loudness_.feed(block.decibels, dt, settings);
    // The order must match the numeric values of the bands, because bandIndex is used further down
    // to index these arrays.
    const std::array<double, 4> bandLevels = {block.bass, block.voice, block.high, block.custom};
    std::array<double, 4> bandAbove{};
    for (size_t k = 0; k < 4; ++k) bandAbove[k] = bandFollowers_[k].feed(bandLevels[k], dt, settings);

    // 3, 4. Loud block and gate.
    if (p > 0 || (g2 && block.decibels >= settings.absoluteGate)) lastLoud_ = time_;
    state_.open = time_ - lastLoud_ <= settings.hold;
    state_.level = loudness_.level;
    state_.bass = bandFollowers_[0].level;
    state_.voice = bandFollowers_[1].level;
    state_.high = bandFollowers_[2].level;
    state_.custom = bandFollowers_[3].level;
    state_.floor = loudness_.floor.value_or(-120);
    state_.decibels = block.decibels;

    const bool hasSpectrum = !block.spectrum.empty();

    // 5. Claps.
    if (hasSpectrum) {
        if (settings.clapSensitivity != clapSensitivity_) {
            clapSensitivity_ = settings.clapSensitivity;
            clapDetector_.settings = ClapDetector::Settings(clapSensitivity_);
        }
        clapDetector_.feed(block.decibels, block.spectrum, block.spectrumCentres, block.flatness, dt);
        state_.claps += clapDetector_.take();
    }

    // 6. Harmony.
    if (!block.chroma.empty()) {
        // Chroma need not come with every block, so the time since the last one is passed on,
        // limited to 0.2 s. After a pause of 0.5 s the new chroma thus counts for 0.2 s only.
        const double start = std::max(lastChroma_, time_ - 0.2);
        harmony_.feed(block.chroma, time_ - start, state_.open && block.flatness < 0.4);
        lastChroma_ = time_;
        state_.chroma = harmony_.chroma();
        if (const auto& chord = harmony_.chord()) {
            // A stretch without a chord keeps the last one in memory: C, none, C is no change,
            // while C, none, G is one.
            if (lastChord_ && *lastChord_ != *chord) state_.chordChanges += 1;
            lastChord_ = chord;
        }
        state_.chord = harmony_.chord();
        state_.chordConfidence = harmony_.chordConfidence();
        state_.key = harmony_.key();
        state_.keyConfidence = harmony_.keyConfidence();
    }

    // 7. Zones.
    std::array<double, 7> zoneAbove{};
    if (hasSpectrum) {
        // Step 17 reads these powers again for the low band, so they must not be overwritten in
        // between.
        toPowers(block.spectrum, powers_);
        const BandIndices& ix = indicesFor(block.spectrumCentres);
        for (Zone z : kAllSoundZones) {
            const size_t k = static_cast<size_t>(z);
            const double level = powerSum(powers_, ix.zones[k]);
            zoneAbove[k] = zoneFollowers_[k].feed(level, dt, settings);
            state_.zones[z] = zoneFollowers_[k].level;
        }
    }

    // 8. Flux onset; its statistics learn in both generations.
    const auto fluxOnset = onsets_.feed(block.flux, time_, dt, p > 0 && state_.open, settings);

    // 9. Onset.
    std::optional<double> strength;
    double anchor = 1;
    if (g2) {
        strength = spectrumHit(block, dt, state_.open, bandAbove, zoneAbove);
        // Must follow spectrumHit, which refreshes the bass excess. With `bandSum` 10, an excess
        // of 15 gives an anchor of 0.5; a hit without bass still keeps 0.1.
        anchor =
            settings.bandSum > 0 ? std::max(std::min(bassExcess_ / (3 * settings.bandSum), 1.0), 0.1) : 1.0;
    } else {
        strength = fluxOnset.strength;
    }
    if (strength) {
        beatClock_.hit(*strength, anchor);
        state_.onsets += 1;
        // The onset strength holds the strongest hit until take clears it, whereas sharpness
        // survives take and fades in step 11, starting with this very block.
        state_.onsetStrength = std::max(state_.onsetStrength, *strength);
        state_.sharpness = std::max(state_.sharpness, *strength);
        tempoTracker_.hit(time_);
    }

    // 10. Band onsets, first generation.
    if (!g2) {
        for (Band b : kAllSoundBands) {
            const size_t k = bandIndex(b);
            auto it = block.bandFlux.find(b);
            // A band without flux is fed 0, so its detector keeps learning through blocks that do
            // not mention it.
            const double v = it != block.bandFlux.end() ? it->second : 0;
            const auto o = bandDetectors_[k].feed(v, time_, dt, state_.open && bandAbove[k] > 0, settings);
            if (o.strength) {
                state_.bandOnsets[b] += 1;
                double& best = state_.bandStrength[b];
                best = std::max(best, *o.strength);
            }
        }
    }

    // 11. Flux and sharpness.
    state_.flux = block.flux;
    // The decay is exponential, so the outcome does not depend on how a span is cut into blocks. A
    // decay time of 0 drops sharpness at once.
    state_.fluxThreshold = fluxOnset.threshold;
    state_.sharpness *=
        settings.sharpnessDecay > 0 ? std::exp(-std::max(dt, 0.0) / settings.sharpnessDecay) : 0;

    // 12. Tempo tracker upkeep.
    tempoTracker_.slowest = g2 ? 88 : 75;
    tempoTracker_.minimumHits = g2 ? 8 : 4;
    tempoTracker_.update(time_);

    // 13. Level shape and voice, second generation.
    if (g2) {
        accent_.feed(block.decibels, state_.floor, dt, settings);
        // The follower runs on behind a closed gate and only its published value is 0. The band
        // accents below use the floor of the whole sound, not one of their own.
        state_.accent = state_.open ? accent_.value : 0;
        for (Band b : kAllSoundBands) {
            const size_t k = bandIndex(b);
            bandAccents_[k].feed(bandLevels[k], state_.floor, dt, settings);
            state_.bandAccent[b] = state_.open ? bandAccents_[k].value : 0;
        }
        wave_.feed(block.decibels, state_.floor, time_, dt, settings);

        singingDetector_.feed(state_.open ? block.pitch : 0, dt);
        state_.voiced = singingDetector_.voiced();
        // Singing needs two witnesses: a held pitch from the detector and a voice among the latest
        // targets from classify. Targets are used rather than the shown levels, which lag behind
        // while they fall.
        double voiceHeard = 0;
        for (Instrument i : {Instrument::voice, Instrument::singing, Instrument::shout}) {
            auto it = instrumentTargets_.find(i);
            if (it != instrumentTargets_.end()) voiceHeard = std::max(voiceHeard, it->second);
        }
        double target = 0;
        if (singingDetector_.voiced() >= 0.2 && voiceHeard >= settings.voiceHeard)
            target = settings.singingHeld > 0 ? std::min(singingDetector_.held() / settings.singingHeld, 1.0)
                                              : 1.0;
        state_.singing +=
            (state_.singing < target ? rateOver(dt, 0.2) : rateOver(dt, 1)) * (target - state_.singing);
        // The stronger of the classifier's finding and the singing found here, so either one can
        // show it.
        state_.instruments[Instrument::singing] = std::max(heardSinging_, state_.singing);

        const double waveTarget =
            state_.open && settings.waveScale > 0 ? limit(wave_.slope / settings.waveScale, -1, 1) : 0;
        state_.wave += rateOver(dt, 0.2) * (waveTarget - state_.wave);
    }

    // 14. Instruments fall toward their targets.
    fallInstruments(dt);

    // 15. Tempo.
    if (!g2) {
        state_.tempo = tempoTracker_.bpm();
        state_.tempoConfidence = tempoTracker_.confidence();
    } else {
        double flux = 0;
        // Without an earlier spectrum of equal size there is nothing to compare, and the flux
        // stays 0. A block without a spectrum empties the stored one, so the first block after a
        // gap does not look like a hit.
        if (hasSpectrum && previousSpectrum_.size() == block.spectrum.size()) {
            for (size_t i = 0; i < block.spectrum.size(); ++i)
                if (block.spectrum[i] > -85) flux += std::max(block.spectrum[i] - previousSpectrum_[i], 0.0);
        }
        previousSpectrum_.assign(block.spectrum.begin(), block.spectrum.end());
        tempoFinder_.feed(state_.open ? flux : 0, dt);
        state_.tempo = tempoFinder_.bpm();
        state_.tempoConfidence = tempoFinder_.confidence();
    }

    // 16. Beat.
    const int beatsBefore = beatClock_.beats();
    // A tempo that is not trusted enough is passed as 0. The beat count was read before this call,
    // so step 18 gets just the ticks of this block.
    beatClock_.advance(dt, state_.tempoConfidence >= settings.beatTempo ? state_.tempo : 0);

    // 17. Low band, second generation.
    if (g2 && hasSpectrum) {
        const double low = powerSum(powers_, indicesFor(block.spectrumCentres).low);
        // With no history yet the low band is compared with itself, which gives a rise of 0. Later
        // the highest of the last three values is the reference.
        double top = low;
        if (!recentLow_.empty()) top = *std::max_element(recentLow_.begin(), recentLow_.end());
        beatClock_.listen(std::max(low - top, 0.0), dt);
        recentLow_.push_back(low);
        if (recentLow_.size() > 3) recentLow_.erase(recentLow_.begin());
    }

    // 18. Beat reading, gate and peak.
    state_.beatTicks += beatClock_.beats() - beatsBefore;
    state_.beatPhase = beatClock_.phase();
    state_.beatLock = beatClock_.lock();
    state_.gate = state_.floor + settings.gate;
    state_.peak = loudness_.peak;

    // 19. Tone.
    const double rate = rateOver(dt, 0.12);
    if (state_.open && block.centroid > 0) {
        // Brightness is measured in octaves: with `darkest` 200 and `brightest` 3200, four octaves
        // apart, a centroid of 800 lies two octaves up and gives 0.5.
        const double octaves = std::log2(settings.brightest / settings.darkest);
        const double b =
            octaves != 0 ? limit(std::log2(block.centroid / settings.darkest) / octaves, 0, 1) : 0;
        state_.brightness += rate * (b - state_.brightness);
        state_.centroid += rate * (block.centroid - state_.centroid);
        state_.noisiness += rate * (block.flatness - state_.noisiness);
    } else {
        // Brightness and noisiness fade to 0 here, while the centroid keeps its last value.
        state_.brightness -= rate * state_.brightness;
        state_.noisiness -= rate * state_.noisiness;
    }
    if (state_.open && block.pitch > 0 && block.clarity >= settings.pitchClarity) {
        state_.pitch = block.pitch;
        state_.clarity = block.clarity;
        lastPitch_ = time_;
    }
    // A pitch outlives its last clear reading by 0.15 s, so short unclear moments do not interrupt
    // it.
    if (time_ - lastPitch_ > 0.15) {
        state_.pitch = 0;
        state_.clarity = 0;
    }

    // 20. Trend.
    const double x = std::max(block.decibels, state_.floor);
    const double prev = slowDecibels_.value_or(x);
    const double now = prev + rateOver(dt, 0.15) * (x - prev);
    slowDecibels_ = now;
    const double speed = dt > 0 ? (now - prev) / dt : 0;
    slope_ += rateOver(dt, 0.2) * (speed - slope_);
    // The trend stays visible after the gate has closed until the level has nearly faded, so the
    // end of a sound still reads as falling. With `trendScale` 20, a slope of 10 dB per second
    // gives 0.5.
    state_.trend = (state_.open || state_.level > 0.01) && settings.trendScale != 0
                       ? limit(slope_ / settings.trendScale, -1, 1)
                       : 0;

    // 21. Roles.
    updateRoles(bandOnsetsBefore);
}

SoundReactor::State SoundReactor::take() {
    State out = state_;
    state_.onsets = 0;
    state_.onsetStrength = 0;
    state_.bandOnsets.clear();
    state_.bandStrength.clear();
    state_.zoneOnsets.clear();
    state_.zoneStrength.clear();
    state_.beatTicks = 0;
    state_.chordChanges = 0;
    state_.claps = 0;
    for (auto& [role, reading] : state_.roles) reading.hit = false;
    return out;
}

// ---- Instruments and roles ----

void SoundReactor::classify(const std::map<std::string, double>& confidences) {
    const auto presence = instrumentPresence(confidences);
    instrumentTargets_ = presence;
    // The result of instrumentPresence must contain singing, since at() throws when the key is
    // absent.
    heardSinging_ = presence.at(Instrument::singing);
    for (const auto& [i, value] : presence) {
        auto it = state_.instruments.find(i);
        if (it == state_.instruments.end()) {
            if (value > 0) state_.instruments[i] = value;
        } else if (value > it->second) {
            it->second = value;
        }
    }
}

void SoundReactor::fallInstruments(double dt) {
    const double rate = rateOver(dt, settings.instrumentRelease);
    for (auto& [i, level] : state_.instruments) {
        auto it = instrumentTargets_.find(i);
        // An instrument that the last classify did not name falls toward 0.
        const double target = it != instrumentTargets_.end() ? it->second : 0;
        if (target < level) level += rate * (target - level);
    }
}

void SoundReactor::updateRoles(const std::array<int, 4>& bandOnsetsBefore) {
    // Indexed by the numeric value of the role, which must therefore lie in 0…4. Each role takes
    // the strongest of its instruments, not their sum.
    std::array<double, 5> instrumentLevel{};
    for (Instrument i : kAllInstruments) {
        auto it = state_.instruments.find(i);
        if (it == state_.instruments.end()) continue;
        double& best = instrumentLevel[static_cast<size_t>(settings.roleMap.role(i))];
        best = std::max(best, it->second);
    }
    const double presence = settings.rolePresence;
    for (InstrumentRole role : kAllInstrumentRoles) {
        // Roles reported through hear keep the reading given there until forgetRoles.
        if (toldRoles_.contains(role)) continue;
        const double level = instrumentLevel[static_cast<size_t>(role)];
        const bool present = level >= presence;
        // Full amount is reached at twice the presence threshold: with 0.3, a level of 0.3 gives
        // 0.5, one of 0.45 gives 0.75 and one from 0.6 up gives 1.
        const double amount = present ? (presence > 0 ? std::min(level / (2 * presence), 1.0) : 1.0) : 0;
        auto existing = state_.roles.find(role);
        // A hit from an earlier block is carried over, so it is not lost when several blocks pass
        // before the next take.
        bool hit = existing != state_.roles.end() && existing->second.hit;
        const auto band = roleBand(role);
        if (present && band) {
            auto it = state_.bandOnsets.find(*band);
            const int nowCount = it != state_.bandOnsets.end() ? it->second : 0;
            if (nowCount > bandOnsetsBefore[bandIndex(*band)]) hit = true;
        }
        // A role without a band of its own follows the level of the whole sound.
        double bandLevel = state_.level;
        if (band) {
            switch (*band) {
                case Band::bass:
                    bandLevel = state_.bass;
                    break;
                case Band::voice:
                    bandLevel = state_.voice;
                    break;
                case Band::high:
                    bandLevel = state_.high;
                    break;
                case Band::custom:
                    bandLevel = state_.custom;
                    break;
            }
        }
        state_.roles[role] = RoleLevel{amount * bandLevel, hit, present};
    }
}

void SoundReactor::hear(InstrumentRole role, double level, bool hit) {
    toldRoles_.insert(role);
    const double l = limit(level, 0, 1);
    auto it = state_.roles.find(role);
    // A hit already waiting for take is kept even if this report has none. The role counts as
    // present whatever its level, even at 0.
    if (it != state_.roles.end()) hit = hit || it->second.hit;
    state_.roles[role] = RoleLevel{l, hit, true};
}

// The readings themselves stay as last told until the next feed works them out from the
// instruments again.
void SoundReactor::forgetRoles() { toldRoles_.clear(); }

}  // namespace orvane
