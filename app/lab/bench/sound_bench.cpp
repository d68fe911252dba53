/*
 * Plays generated test signals through a SoundAnalyzer and a SoundReactor, block by block as live
 * sound would arrive, and compares the reactor's reading with what the signal is known to contain.
 * One run loops the rendered signal, ignores a warm-up, collects times and values from the
 * reactor's state, and then scores them against the signal's own events. The other methods repeat
 * this for the signal kinds and the two analysis versions and lay the reports out as a text table.
 */
#include "app/lab/bench/sound_bench.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/lab/bench/bench_text.h"
#include "core/sound/sound_analyzer.h"

namespace orvane {

namespace {

constexpr double kSoundBenchRate = 48000;
// Seconds played before scoring starts. A run lasts this much longer than asked, and the expected
// events are taken from the same shifted window.
constexpr double kSoundWarmUp = 2;
constexpr double kSoundEarly = 0.02, kSoundLate = 0.08, kSoundMerge = 0.03;

// Overall, band and kick scores go through here, so they share the same tolerances and can be
// compared.
SoundScore::Hits score(const std::vector<double>& played, const std::vector<double>& found) {
    return SoundScore::hits(played, found, kSoundEarly, kSoundLate, kSoundMerge);
}

// Takes a copy because it sorts. Ten values give the second smallest and the largest (indexes 1
// and 9); a single value is both ends.
SoundBench::Range percentiles(std::vector<double> values) {
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return {values[n / 10], values[9 * n / 10]};
}

// The counter maps may lack a key, which reads as a count of 0.
int countOf(const auto& map, const auto& key) {
    const auto it = map.find(key);
    return it == map.end() ? 0 : it->second;
}

// With nothing played there was nothing to miss, so the share is 100%; 3 found of 4 played gives
// 75%.
std::string shareCell(const SoundScore::Hits& h) {
    const double share = h.played < 1 ? 100 : 100.0 * h.found / h.played;
    return textf("%3.0f%%", share);
}

// A missing score shows as a dash, which keeps "not measured" apart from 0%.
std::string optionalShare(const std::optional<SoundScore::Hits>& h) { return h ? shareCell(*h) : "   —"; }

std::string milliseconds(const std::optional<double>& seconds) {
    return seconds ? textf("%3.0f", *seconds * 1000) : "  —";
}

// Gives the share of pitches called, the median error in cents (0 when there is none) and the
// number of wrong ones, in the order of the table's heading.
std::string pitchCell(const std::optional<SoundScore::Pitch>& p) {
    if (!p) return "—";
    const double called = p->played < 1 ? 100 : 100.0 * p->called / p->played;
    return textf("%s, %4.0f, %d", textf("%3.0f%%", called).c_str(), p->medianCents().value_or(0), p->wrong());
}

}  // namespace

SoundBench::Report SoundBench::run(TestSignal::Kind kind, double seconds, double bpm, bool pitch,
                                   const SoundReactor::Settings& reactorSettings) {
    const TestSignal signal(kind, bpm, kSoundBenchRate);
    const std::vector<float> loop = signal.render();

    SoundAnalyzer analyzer;
    analyzer.findsPitch = pitch;
    SoundReactor reactor(reactorSettings);

    const double rate = signal.sampleRate();
    const auto total = static_cast<long long>((seconds + kSoundWarmUp) * rate);
    const double hop = SoundAnalyzer::kHop / rate;
    // The middle of the scored stretch: for 16 s this is 8 + 2 = 10 s. Beat lock is averaged only
    // after it, when the reactor has had longer to settle.
    const double half = seconds * 0.5 + kSoundWarmUp;

    Report report;
    report.kind = kind;
    report.seconds = seconds;
    std::map<SoundReactor::Band, std::vector<double>> bandFound;
    std::vector<double> beatLocks, levels, accents;
    std::vector<std::pair<double, double>> pitchPairs, trendPairs;
    int scored = 0, jumpy = 0, open = 0;

    std::vector<float> block(SoundAnalyzer::kHop);
    // Only whole blocks are played, and an empty rendering plays none, which also keeps the modulo
    // below from dividing by zero.
    for (long long k = 0; !loop.empty() && SoundAnalyzer::kHop * (k + 1) <= total; ++k) {
        const long long first = SoundAnalyzer::kHop * k;
        for (int i = 0; i < SoundAnalyzer::kHop; ++i)
            block[i] = loop[static_cast<std::size_t>((first + i) % static_cast<long long>(loop.size()))];
        // The end of the block, the earliest moment live code could know its contents. The
        // measured latencies therefore include the wait for the block to fill.
        const double t = static_cast<double>(first + SoundAnalyzer::kHop) / rate;
        for (const SoundReactor::Block& b : analyzer.feed(block, rate)) {
            const SoundReactor::State& before = reactor.state();
            // The counters are copied before the feed, since an event shows only as a counter that
            // has grown. Several onsets within one feed give a single time.
            const int onsets = before.onsets;
            const std::map<SoundReactor::Band, int> bandOnsets = before.bandOnsets;
            const std::map<SoundReactor::Zone, int> zoneOnsets = before.zoneOnsets;
            const int ticks = before.beatTicks;

            reactor.feed(b);
            // The reactor has already taken the block, so its adaptation runs through the warm-up;
            // only the recording is skipped.
            if (t <= kSoundWarmUp) continue;

            const SoundReactor::State& s = reactor.state();
            if (s.onsets > onsets) report.found.push_back(t);
            for (const SoundReactor::Band band : kAllSoundBands)
                if (countOf(s.bandOnsets, band) > countOf(bandOnsets, band)) bandFound[band].push_back(t);
            if (s.beatTicks > ticks) report.beatTicks.push_back(t);
            if (t > half) beatLocks.push_back(s.beatLock);
            for (const SoundReactor::Zone zone : kAllSoundZones)
                if (countOf(s.zoneOnsets, zone) > countOf(zoneOnsets, zone))
                    report.zoneFound[zone].push_back(t);
            // The known value is looked up at the block's start, t - hop. Moments without a known
            // pitch add no pair.
            if (const auto known = signal.pitch(t - hop)) pitchPairs.emplace_back(*known, s.pitch);
            // Before version 2 the swell is read from trend, from then on from wave; the trend
            // score and the jumpy share both use this value.
            const double m = reactorSettings.version < 2 ? s.trend : s.wave;
            if (const auto known = signal.trend(t - hop)) trendPairs.emplace_back(*known, m);
            ++scored;
            levels.push_back(s.level);
            accents.push_back(s.accent);
            if (std::abs(m) > 0.5) ++jumpy;
            if (s.open) ++open;
            // Overwritten at each scored block, so the report keeps the last tempo.
            report.tempo = s.tempo;
            (void)reactor.take();
        }
    }

    std::vector<double> all, kicks;
    std::map<SoundReactor::Band, std::vector<double>> bandPlayed;
    for (const TestSignal::TimedEvent& e : signal.events(kSoundWarmUp, seconds + kSoundWarmUp)) {
        all.push_back(e.time);
        report.played.push_back({e.time, e.event.name});
        // An event without a band counts in the overall score but in no band.
        if (e.event.band) bandPlayed[*e.event.band].push_back(e.time);
        if (e.event.name == "kick") kicks.push_back(e.time);
    }
    report.hits = score(all, report.found);
    for (const SoundReactor::Band band : kAllSoundBands) {
        // The custom band is left out of the scores, though its onsets are collected above.
        if (band == SoundReactor::Band::custom) continue;
        const auto played = bandPlayed.find(band);
        // A band the signal never plays gets no entry, so the table shows a dash and not the 100%
        // of an empty score.
        if (played != bandPlayed.end() && !played->second.empty())
            report.bands[band] = score(played->second, bandFound[band]);
    }
    // Kicks are matched against the onsets of the whole sound, not those of the bass band.
    if (!kicks.empty()) report.kicks = score(kicks, report.found);
    report.level = percentiles(levels);
    report.accent = percentiles(accents);
    report.jumpy = scored > 0 ? static_cast<double>(jumpy) / scored : 0;
    if (pitch && !pitchPairs.empty()) report.pitch = SoundScore::pitch(pitchPairs);
    report.trend = SoundScore::trend(trendPairs);
    report.open = scored > 0 ? static_cast<double>(open) / scored : 0;
    if (!beatLocks.empty()) {
        double sum = 0;
        for (const double l : beatLocks) sum += l;
        report.beatLock = sum / static_cast<double>(beatLocks.size());
    }
    return report;
}

// Noise and quiet run for 60 s, the others for 16 s, which at 120 beats a minute is 32 beats.
std::vector<SoundBench::Report> SoundBench::all(const SoundReactor::Settings& reactor) {
    std::vector<Report> reports;
    for (const TestSignal::Kind kind : kAllTestSignalKinds) {
        const bool long_ = kind == TestSignal::Kind::noise || kind == TestSignal::Kind::quiet;
        reports.push_back(run(kind, long_ ? 60 : 16, 120, true, reactor));
    }
    return reports;
}

// One line per report, in the given order. The cell widths are set by hand to suit the heading, so
// a change to one needs the other.
std::string SoundBench::table(std::span<const Report> reports) {
    std::vector<std::string> lines{
        "signal    | hits found     | extra/s | latency ms (jitter) | kicks in all | bass | voice | high | "
        "pitch: "
        "called, error ¢, wrong | trend | open | level p10–p90 | accent p10–p90 | swell ±0.5"};
    const auto band = [](const Report& r, SoundReactor::Band b) {
        const auto it = r.bands.find(b);
        return it == r.bands.end() ? std::string("   —") : shareCell(it->second);
    };
    for (const Report& r : reports) {
        const std::string trend = r.trend ? textf("%3.0f%%", *r.trend * 100) : "   —";
        // Extra hits are given per second, so runs of 16 s and 60 s compare: 8 extra hits in 16 s
        // show as 0.50.
        lines.push_back(textf(
            "%-9s | %3d/%-3d %s | %7.2f | %s (%s)           | %s         | %s | %s  | %s | %s | %s | %s | "
            "%.2f–%.2f     | %.2f–%.2f      | %s",
            std::string(toString(r.kind)).c_str(), r.hits.found, r.hits.played, shareCell(r.hits).c_str(),
            r.seconds > 0 ? r.hits.extra / r.seconds : 0.0, milliseconds(r.hits.medianLatency()).c_str(),
            milliseconds(r.hits.jitter()).c_str(), optionalShare(r.kicks).c_str(),
            band(r, SoundReactor::Band::bass).c_str(), band(r, SoundReactor::Band::voice).c_str(),
            band(r, SoundReactor::Band::high).c_str(), padRight(pitchCell(r.pitch), 29).c_str(),
            trend.c_str(), textf("%3.0f%%", r.open * 100).c_str(), r.level.low, r.level.high, r.accent.low,
            r.accent.high, textf("%3.0f%%", r.jumpy * 100).c_str()));
    }
    return joinLines(lines);
}

std::string SoundBench::commandLineText() {
    std::string text;
    // Fresh settings for each version: everything except the version number stays at its default,
    // so the two tables differ by the analysis alone.
    for (const int version : {1, 2}) {
        SoundReactor::Settings settings;
        settings.version = version;
        text += "analysis v" + std::to_string(version) + "\n";
        text += table(all(settings)) + "\n";
        text += "\n";
    }
    return text;
}

}  // namespace orvane
