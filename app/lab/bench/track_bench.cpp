/*
 * Plays recordings through the same analyzer, reactor and conductor chain block by block and
 * condenses what came out into printable figures. A path becomes a list of files; each file
 * becomes a Report, whose text and bar timeline are rendered afterwards from the report alone.
 * While blocks flow, time is kept by adding up block lengths, so results depend on the audio and
 * not on how fast the program runs. The counters gathered in that loop become shares and
 * percentiles only once the file has ended. A separate path feeds the analyzer's pitch to a
 * singing detector and prints a table, with no reactor or conductor involved.
 */
#include "app/lab/bench/track_bench.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <system_error>

#include "app/lab/bench/bench_audio.h"
#include "app/lab/bench/bench_text.h"
#include "app/sound/yamnet_classifier.h"
#include "core/sound/audio_set_names.h"
#include "core/sound/sound_analyzer.h"
#include "core/sound/sound_conductor.h"

namespace orvane {

namespace {

namespace fs = std::filesystem;

// Accepts a text only if the whole of it is one finite number. strtod skips leading white space by
// itself, so that is refused beforehand, and the end pointer must reach the end of the string:
// "50" gives 50, while "50c", " 50", "inf" and an empty text give nothing.
std::optional<double> number(const std::string* text) {
    if (!text || text->empty() || std::isspace(static_cast<unsigned char>(text->front())))
        return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text->c_str(), &end);
    if (end != text->c_str() + text->size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

std::vector<fs::path> TrackBench::files(const std::string& path) {
    fs::path at = path;
    // Only "~" and "~/..." are expanded; "~name" stays as typed. The min keeps substr within a
    // path that is just "~", leaving an empty remainder. Without HOME the path is used literally.
    if (path == "~" || path.starts_with("~/")) {
        const char* home = std::getenv("HOME");
        if (home) at = fs::path(home) / path.substr(std::min<std::size_t>(2, path.size()));
    }
    std::error_code ec;
    if (!fs::exists(at, ec)) return {};
    // A file named directly is returned whatever its extension; the filter below applies to
    // folders.
    if (!fs::is_directory(at, ec)) return {at};
    static const std::set<std::string> extensions{".mp3", ".m4a", ".wav", ".aiff", ".aif", ".flac", ".caf"};
    std::vector<std::string> names;
    fs::directory_iterator it(at, ec);
    if (ec) return {};
    for (const fs::directory_entry& e : it) {
        std::string ext = e.path().extension().string();
        // Extensions are compared in lower case, so "Song.MP3" is found too. The unsigned char
        // parameter matters because tolower is undefined for negative values.
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (extensions.contains(ext)) names.push_back(e.path().filename().string());
    }
    // Directory order is unspecified, so sorting makes runs repeatable. The comparison is by
    // character code: "track10" comes before "track2".
    std::sort(names.begin(), names.end());
    std::vector<fs::path> out;
    for (const std::string& n : names) out.push_back(at / n);
    return out;
}

SingingDetector::Settings TrackBench::voiceSettings(const std::string* heldCents,
                                                    const std::string* heldSeconds) {
    SingingDetector::Settings s;
    s.memory = 1;
    // Each setting falls back on its own, so one unreadable text does not discard the other.
    s.heldCents = number(heldCents).value_or(50);
    s.heldSeconds = number(heldSeconds).value_or(0.15);
    return s;
}

std::string TrackBench::voice(const fs::path& file, const SingingDetector::Settings& singing) {
    auto reader = MonoFileReader::open(file);
    if (!reader) return "cannot read " + file.filename().string();
    SoundAnalyzer analyzer;
    SingingDetector detector(singing);
    std::vector<std::string> lines{"  с  |  дБ  |  тон  | голос | выдержано"};
    // The peak starts at -120 and returns there after each row, which makes it the lowest loudness
    // a row can show.
    double elapsed = 0, mark = 0.5, peak = -120;
    std::vector<float> piece;
    while (reader->read(piece)) {
        for (const SoundReactor::Block& b : analyzer.feed(piece, reader->rate())) {
            detector.feed(b.pitch, b.seconds);
            elapsed += b.seconds;
            peak = std::max(peak, b.decibels);
            // A row is due when the audio passes the next half-second mark. Loudness is the
            // maximum since the previous row, but pitch and the detector's shares are those of the
            // block that crossed the mark. Audio after the last mark gets no row.
            if (mark <= elapsed) {
                lines.push_back(textf("%5.1f | %5.1f | %5.0f | %4.0f%% | %4.0f%%", elapsed, peak, b.pitch,
                                      detector.voiced() * 100, detector.held() * 100));
                mark += 0.5;
                peak = -120;
            }
        }
    }
    return joinLines(lines);
}

}  // namespace orvane

// ---------------------------------------------------------------------------------------------
// Whole tracks

namespace orvane {

namespace {

namespace fs = std::filesystem;

// Takes the percentile in tenths: 9 means p90. The values must already be ascending and the
// numerator below 10, or the index would run past the end. With 5 values, p90 is index 9 * 5 / 10
// = 4, the last one.
double percentileOf(const std::vector<double>& sorted, std::size_t numerator) {
    return sorted.empty() ? 0 : sorted[numerator * sorted.size() / 10];
}

// Turns counts into fractions of the total, largest first. The stable sort leaves equal counts in
// the order they were first met, and the floor of 1 avoids dividing by zero.
template <class K>
std::vector<std::pair<K, double>> shares(const std::vector<std::pair<K, int>>& counted, int total) {
    std::vector<std::pair<K, int>> sorted = counted;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<std::pair<K, double>> out;
    for (const auto& [k, n] : sorted) out.emplace_back(k, static_cast<double>(n) / std::max(total, 1));
    return out;
}

void writeTicks(TrackBench::Ticks& ticks, const std::string& name, int version,
                const std::vector<std::array<double, 3>>& list) {
    nlohmann::json json = nlohmann::json::array();
    for (const auto& t : list) json.push_back({t[0], t[1], t[2]});
    const std::string suffix = "-v" + std::to_string(version) + ".json";
    // Only names written in this run are avoided; a file left by an earlier run is overwritten. A
    // second "song" at version 1 becomes "song-2-v1.json".
    fs::path file = ticks.folder / (name + suffix);
    // Two tracks of one name (song.mp3, song.wav) keep a file each.
    for (int n = 2; ticks.written.contains(file); ++n)
        file = ticks.folder / (name + "-" + std::to_string(n) + suffix);
    ticks.written.insert(file);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << json.dump();
}

}  // namespace

double TrackBench::Report::peakWindows() const {
    // Sorts a copy, because the timeline needs the seconds in their original order.
    std::vector<double> sorted = windowsPerSecond;
    std::sort(sorted.begin(), sorted.end());
    return percentileOf(sorted, 9);
}

double TrackBench::Report::quietShare() const {
    if (windowsPerSecond.empty()) return 0;
    // Comparing with exactly 0.0 is sound here: run() stores whole window counts in this list.
    const auto quiet = std::count(windowsPerSecond.begin(), windowsPerSecond.end(), 0.0);
    return static_cast<double>(quiet) / static_cast<double>(windowsPerSecond.size());
}

std::vector<TrackBench::Classification> TrackBench::classify(const fs::path&) { return {}; }

std::vector<std::pair<Instrument, double>> TrackBench::summary(std::span<const Classification> result) {
    std::map<Instrument, double> sums;
    for (const Classification& c : result)
        for (const auto& [instrument, presence] : instrumentPresence(c.confidences))
            sums[instrument] += presence;
    std::vector<std::pair<Instrument, double>> out;
    // The divisor is the number of windows, so a window without the instrument counts as zero.
    // Presence 0.5 in one window of four averages 0.125 and is kept; in one of six it is about
    // 0.083 and falls under the 0.1 limit.
    const double count = std::max<double>(static_cast<double>(result.size()), 1);
    for (const Instrument i : kAllInstruments)
        if (const double v = sums[i] / count; v >= 0.1) out.emplace_back(i, v);
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    return out;
}

std::optional<TrackBench::Report> TrackBench::run(const fs::path& file, const SoundSettings& settings,
                                                  bool instruments, SoundClassifierChoice classifier,
                                                  const std::shared_ptr<YAMNet>& yamnet, Ticks* ticks) {
    auto reader = MonoFileReader::open(file);
    if (!reader) return std::nullopt;

    std::vector<Classification> heard;
    if (instruments) {
        // With no built-in classifier on this system, `macos` falls back to YAMNet too.
        if (yamnet) {
            const std::vector<Classification> builtIn =
                classifier == SoundClassifierChoice::both ? classify(file) : std::vector<Classification>{};
            for (YAMNet::Entry& e : yamnet->classify(file)) {
                // Unless both classifiers were asked for, the YAMNet result is used alone, and its
                // confidences can be moved out because the entry is not read again.
                if (classifier != SoundClassifierChoice::both) {
                    heard.push_back({e.time, std::move(e.confidences)});
                    continue;
                }
                // Pairs the entry with the built-in result closest in time; on a tie the earlier
                // one in the list stays. If there are no built-in results, the merge gets an empty
                // map.
                const Classification* nearest = nullptr;
                for (const Classification& p : builtIn)
                    if (!nearest || std::abs(p.time - e.time) < std::abs(nearest->time - e.time))
                        nearest = &p;
                heard.push_back(
                    {e.time, AudioSetNames::merge(e.confidences, nearest ? nearest->confidences
                                                                         : std::map<std::string, double>{})});
            }
        } else {
            heard = classify(file);
        }
    }

    SoundAnalyzer analyzer;
    SoundReactor reactor(settings.reactor());
    SoundConductor conductor(settings.conductor());

    Report report;
    report.name = file.stem().string();
    report.version = static_cast<int>(settings.analysis);
    int hits = 0, openBlocks = 0, lockedBlocks = 0, harmonyBlocks = 0, steps = 0, mouthSteps = 0;
    int confidentSeconds = 0, births = 0;
    std::map<SoundReactor::Band, int> bandHits;
    std::vector<double> levels, scales;
    std::map<int, int> votes;
    std::vector<std::pair<Harmony::Key, int>> keyCounts;
    std::vector<std::pair<std::string, int>> chordCounts;
    std::vector<std::array<double, 3>> tickList;
    double elapsed = 0, clock = 0, nextSecond = 1;
    std::size_t handed = 0;
    constexpr double kStep = 1.0 / 30;

    // A linear search over a small list needs only equality from the key type and preserves the
    // order of first appearance, which later decides ties.
    const auto count = [](auto& list, const auto& key) {
        for (auto& [k, n] : list)
            if (k == key) return void(++n);
        list.emplace_back(key, 1);
    };

    std::vector<float> piece;
    while (reader->read(piece)) {
        for (const SoundReactor::Block& b : analyzer.feed(piece, reader->rate())) {
            // Here elapsed is still the end of the previous block. Since a classification is
            // stamped with the end of its window, the reactor receives it only after that audio
            // has gone by, as it would live. The cursor moves forward only, so the list has to be
            // in time order.
            for (; handed < heard.size() && heard[handed].time <= elapsed; ++handed)
                reactor.classify(heard[handed].confidences);
            const SoundReactor::State& before = reactor.state();
            // The counters are copied before the block is fed, so the growth it causes can be seen
            // afterwards.
            const int onsets = before.onsets, beatTicks = before.beatTicks;
            const std::map<SoundReactor::Band, int> bandOnsets = before.bandOnsets;
            reactor.feed(b);
            const SoundReactor::State& s = reactor.state();
            // Counts blocks in which onsets grew, not the onsets themselves: two in one block add
            // one hit. The bands below follow the same rule, with a band absent from the map read
            // as zero.
            if (s.onsets > onsets) ++hits;
            for (const SoundReactor::Band band : kAllSoundBands) {
                const auto now = s.bandOnsets.find(band), was = bandOnsets.find(band);
                if ((now == s.bandOnsets.end() ? 0 : now->second) >
                    (was == bandOnsets.end() ? 0 : was->second))
                    ++bandHits[band];
            }
            if (s.open) {
                ++openBlocks;
                if (s.beatLock >= 0.5) ++lockedBlocks;
            }
            // Time advances before a tick is recorded, so a tick carries the time at the end of
            // its block.
            elapsed += b.seconds;
            if (s.beatTicks > beatTicks) tickList.push_back({elapsed, s.beatLock, s.tempo});
            levels.push_back(s.level);
            // Blocks without chroma or with the sound closed stay out of the harmony denominator,
            // so they do not lower the chord share.
            if (!b.chroma.empty() && s.open) {
                ++harmonyBlocks;
                if (s.key) count(keyCounts, *s.key);
                if (s.chord) count(chordCounts, s.chord->name());
            }
            // Read before the planning loop calls take(), so the tempo vote reflects the state
            // left by this block.
            const double tempo = s.tempo, tempoConfidence = s.tempoConfidence;
            // The conductor runs at 30 steps per second of audio, independent of block length: a
            // short block may bring no step, a long one several.
            while (clock <= elapsed) {
                const SoundConductor::Plan plan = conductor.plan(reactor.take(), kStep);
                // The budget is reported back in full, as if every window offered had been opened;
                // the same number feeds the per-second count while the plan is open.
                conductor.spend(plan.motionBudget);
                ++steps;
                if (plan.open) {
                    births += plan.motionBudget;
                    scales.push_back(plan.scale);
                    if (plan.voice) ++mouthSteps;
                }
                if (plan.echo) ++report.echoes;
                clock += kStep;
            }
            // One block may cross several second marks. The windows gathered so far go to the
            // first of them and the others get zero, so nothing is counted twice: 12 windows and
            // two marks give 12, 0. An unfinished last second is not stored.
            bool crossed = false;
            while (nextSecond <= elapsed) {
                report.windowsPerSecond.push_back(crossed ? 0 : births);
                crossed = true;
                nextSecond += 1;
                if (tempo > 0 && tempoConfidence >= 0.3) {
                    // Each confident second casts one vote for its tempo rounded to a whole BPM,
                    // so 119.6 and 120.4 support the same value.
                    ++votes[static_cast<int>(std::lround(tempo))];
                    ++confidentSeconds;
                }
            }
            if (crossed) births = 0;
        }
    }
    report.seconds = elapsed;
    // With no audio there is nothing to divide by, so the report keeps its defaults apart from
    // name, version and seconds, and no tick file is written.
    if (levels.empty() || !(elapsed > 0)) return report;

    report.open = static_cast<double>(openBlocks) / static_cast<double>(levels.size());
    std::sort(levels.begin(), levels.end());
    // There is one level per block, so these are percentiles over blocks. The list must be sorted
    // first.
    report.level = {percentileOf(levels, 1), levels[levels.size() / 2], percentileOf(levels, 9)};
    report.hitsPerSecond = hits / elapsed;
    for (const auto& [band, n] : bandHits) report.bandHitsPerSecond[band] = n / elapsed;
    if (!scales.empty()) {
        std::sort(scales.begin(), scales.end());
        report.scale = {percentileOf(scales, 1), percentileOf(scales, 9)};
    }
    report.mouth = steps > 0 ? static_cast<double>(mouthSteps) / steps : 0;
    if (!votes.empty()) {
        // On equal votes the slower tempo wins, because the map is ordered by tempo and
        // max_element returns the first maximum.
        const auto most = std::max_element(votes.begin(), votes.end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; });
        report.tempo = most->first;
        // Covers every confident second, including those that voted for another tempo.
        report.tempoShare = confidentSeconds / std::max(elapsed, 1.0);
    }
    if (instruments) report.instruments = summary(heard);
    // This is the key the reactor holds at the end of the track; the shares below describe the
    // whole course of it.
    report.key = reactor.state().key;
    report.beatShare = static_cast<double>(lockedBlocks) / std::max(openBlocks, 1);
    if (ticks) writeTicks(*ticks, report.name, report.version, tickList);
    int keyTotal = 0, chordTotal = 0;
    for (const auto& [k, n] : keyCounts) keyTotal += n;
    for (const auto& [c, n] : chordCounts) chordTotal += n;
    // Key and chord shares are fractions of the blocks where one was named, while chordShare
    // relates named chords to all harmony blocks.
    report.keys = shares(keyCounts, keyTotal);
    report.chordShare = static_cast<double>(chordTotal) / std::max(harmonyBlocks, 1);
    report.chords = shares(chordCounts, chordTotal);
    return report;
}

std::string TrackBench::timeline(const Report& report) {
    static const std::array<const char*, 8> bars{"▁", "▂", "▃", "▄", "▅", "▆", "▇", "█"};
    const std::vector<double>& w = report.windowsPerSecond;
    // Bars are scaled to the busiest single second, at least 1, so a five-second mean reaches full
    // height only if all its seconds are that busy.
    double top = 1;
    for (const double v : w) top = std::max(top, v);
    std::string out;
    for (std::size_t from = 0; from < w.size(); from += 5) {
        const std::size_t to = std::min(from + 5, w.size());
        double sum = 0;
        for (std::size_t i = from; i < to; ++i) sum += w[i];
        // The last group may be shorter than five seconds and is divided by its own length.
        const double mean = sum / static_cast<double>(to - from);
        // A blank means no windows at all in the group; any small positive mean still draws the
        // lowest bar.
        if (mean == 0) {
            out += ' ';
            continue;
        }
        // The factor 7.99 keeps a mean equal to the top at index 7 instead of 8. A mean of 3 with
        // a top of 12 gives 0.25 * 7.99, about 2.0 but just below it, so index 1.
        out += bars[std::min<std::size_t>(7, static_cast<std::size_t>(mean / top * 7.99))];
    }
    return out;
}

std::string TrackBench::text(std::span<const Report> reports) {
    std::vector<std::string> lines;
    for (const Report& r : reports) {
        // Fractions of a second are dropped before splitting into minutes: 185.9 s prints as 3:05.
        const auto whole = static_cast<long long>(r.seconds);
        lines.push_back("■ " + r.name + "  [" + std::to_string(whole / 60) + ":" +
                        textf("%02lld", whole % 60) + "]  анализ v" + std::to_string(r.version));
        lines.push_back(textf("  звук открыт %.0f%% · громкость p10/p50/p90 %.2f / %.2f / %.2f", r.open * 100,
                              r.level.low, r.level.middle, r.level.high));
        // The map holds only bands that had a hit, so a missing one is shown as zero.
        const auto band = [&r](SoundReactor::Band b) {
            const auto it = r.bandHitsPerSecond.find(b);
            return it == r.bandHitsPerSecond.end() ? 0.0 : it->second;
        };
        lines.push_back(textf("  удары %.1f/с (бас %.1f · голос %.1f · высокие %.1f)", r.hitsPerSecond,
                              band(SoundReactor::Band::bass), band(SoundReactor::Band::voice),
                              band(SoundReactor::Band::high)));
        double mean = 0;
        for (const double v : r.windowsPerSecond) mean += v;
        if (!r.windowsPerSecond.empty()) mean /= static_cast<double>(r.windowsPerSecond.size());
        lines.push_back(
            textf("  окна/с: среднее %.0f · пики (p90) %.0f · секунд без окон %.0f%% · размер ×%.2f–×%.2f",
                  mean, r.peakWindows(), r.quietShare() * 100, r.scale.low, r.scale.high));
        const std::string tempo =
            r.tempo ? textf("%.0f BPM (уверенно %.0f%% времени)", *r.tempo, r.tempoShare * 100)
                    : "не определён";
        // The last percentage is the beat lock share, measured over open blocks, whereas the
        // confidence printed beside the tempo is measured over the whole length.
        lines.push_back(
            textf("  голос → рот %.0f%% времени · эхо %d раз · темп %s · доля уверенно %.0f%% времени",
                  r.mouth * 100, r.echoes, tempo.c_str(), r.beatShare * 100));
        std::string heard;
        // The lists arrive sorted by share, so cutting them at five instruments, three keys and
        // six chords keeps the strongest.
        for (std::size_t i = 0; i < r.instruments.size() && i < 5; ++i) {
            if (i > 0) heard += ", ";
            heard += textf("%s %.0f%%", std::string(toString(r.instruments[i].first)).c_str(),
                           r.instruments[i].second * 100);
        }
        lines.push_back("  звучит: " + (heard.empty() ? std::string("—") : heard));
        std::string keys;
        for (std::size_t i = 0; i < r.keys.size() && i < 3; ++i) {
            if (i > 0) keys += ", ";
            keys += textf("%s %.0f%%", r.keys[i].first.name().c_str(), r.keys[i].second * 100);
        }
        std::string chords;
        for (std::size_t i = 0; i < r.chords.size() && i < 6; ++i) {
            if (i > 0) chords += " ";
            chords += textf("%s %.0f%%", r.chords[i].first.c_str(), r.chords[i].second * 100);
        }
        lines.push_back("  тональность: " + (keys.empty() ? std::string("—") : keys) +
                        textf(" · аккорд назван %.0f%% времени: ", r.chordShare * 100) + chords);
        // The bars at both ends make blank groups at the start or end of the track visible.
        lines.push_back("  окна по 5 с: |" + timeline(r) + "|");
        lines.emplace_back();
    }
    return joinLines(lines);
}

}  // namespace orvane
