/*
 * Measures how well hits are found per instrument role, once from separate stems and once from
 * their mix. Stems come from a song folder or are generated; a long song is first cut to its
 * busiest stretch. The run takes reference onsets from each stem's samples, then compares them
 * with the hits of a StemMeter fed stem by stem and with those of a SoundReactor fed the mix. The
 * command line ties these steps together and returns the printed text with an exit status.
 */
#include "app/lab/bench/stem_bench.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <system_error>

#include "app/lab/bench/bench_audio.h"
#include "app/lab/bench/bench_text.h"
#include "core/sound/sound_analyzer.h"
#include "core/sound/sound_reactor.h"
#include "core/sound/stem_meter.h"
#include "core/sound/stem_set.h"
#include "core/sound/test_signal.h"
#include "platform/defaults/regular_file.h"

namespace orvane {

namespace {

namespace fs = std::filesystem;

// Seconds at the start of the stems that the detectors hear but that are not scored. The busiest
// stretch is cut with this much sound in front of it.
constexpr double kWarmUp = 2;
constexpr double kEarly = 0.03, kLate = 0.08, kMerge = 0.03;
// Decibels relative to full scale; a second of a stem louder than this counts as busy.
constexpr double kBusy = -45;

// The mean square is floored at 1e-12, so silence or a count of 0 gives -120 dB and not minus
// infinity. A mean of 0.25 gives about -6 dB.
double meanDecibels(double sumOfSquares, std::size_t count) {
    const double mean = count > 0 ? sumOfSquares / static_cast<double>(count) : 0;
    return 10 * std::log10(std::max(mean, 1e-12));
}

// An empty relative path means the root itself. A folder that cannot be opened gives no list,
// which differs from the empty list of an empty folder. An entry whose kind cannot be read counts
// as a file.
std::optional<std::vector<StemSet::Entry>> listFolder(const fs::path& root, const std::string& relative) {
    std::error_code ec;
    fs::directory_iterator it(relative.empty() ? root : root / relative, ec);
    if (ec) return std::nullopt;
    std::vector<StemSet::Entry> entries;
    for (const fs::directory_entry& e : it) {
        std::error_code kind;
        entries.push_back({e.path().filename().string(), e.is_directory(kind)});
    }
    return entries;
}

// A missing, unreadable or undecodable binding is treated as none, so a damaged one does not stop
// the bench.
std::optional<StemSet> savedBinding(const fs::path& folder) {
    const RegularFileRead read = readRegularFile(folder / std::string(StemSet::fileName), std::size_t{4} << 20);
    if (read.state != RegularFileRead::State::read) return std::nullopt;
    auto decoded = StemSet::decode(read.bytes);
    if (!decoded) return std::nullopt;
    return std::move(decoded).value();
}

// The labels the classifier would give for the roles present.
std::map<std::string, double> labelsFor(const std::vector<StemBench::Stem>& stems) {
    // The confidences are fixed, so two stems with the same role set the same labels again and do
    // not add up. Silent stems add nothing.
    std::map<std::string, double> labels;
    for (const StemBench::Stem& s : stems) switch (s.role) {
            case InstrumentRole::hit:
                labels["bass_drum"] = 0.9;
                labels["snare_drum"] = 0.8;
                break;
            case InstrumentRole::bass:
                labels["bass_guitar"] = 0.9;
                break;
            case InstrumentRole::voice:
                labels["speech"] = 0.9;
                break;
            case InstrumentRole::sparkle:
                labels["hi_hat"] = 0.9;
                break;
            case InstrumentRole::silent:
                break;
        }
    return labels;
}

// The latencies are copied to be sorted. With an even number the upper middle one is taken: 10,
// 20, 30 and 40 ms give 30 ms.
std::string cell(const SoundScore::Hits& h, double seconds) {
    std::vector<double> latencies = h.latencies;
    std::sort(latencies.begin(), latencies.end());
    const double median = latencies.empty() ? 0 : latencies[latencies.size() / 2] * 1000;
    return textf("%3d/%-3d found, %3d extra (%.1f/s), %3.0f ms", h.found, h.played, h.extra,
                 seconds > 0 ? h.extra / seconds : 0.0, median);
}

}  // namespace

// The file list and the saved binding together decide names and roles. The first file that cannot
// be read fails the whole load, so a result is never partial.
Result<std::vector<StemBench::Stem>, std::string> StemBench::load(const fs::path& folder) {
    const std::vector<std::string> files =
        StemSet::audioFiles([&](const std::string& relative) { return listFolder(folder, relative); }, 4);
    const StemSet binding = StemSet::bind(files, savedBinding(folder));
    std::vector<Stem> stems;
    // The qualified name is needed: inside this class, plain Stem means StemBench::Stem, which
    // holds samples and not a file.
    for (const ::orvane::Stem& s : binding.stems) {
        auto sound = readMonoFile(folder / s.file);
        if (!sound) return fail(sound.error());
        stems.push_back({s.name(), s.role, std::move(sound->samples), sound->rate});
    }
    return stems;
}

Result<std::vector<StemBench::Stem>, std::string> StemBench::synthetic(const std::optional<fs::path>& into,
                                                                       double bpm) {
    const TestSignal signal(TestSignal::Kind::drums, bpm, 48000);
    // Enough repeats for the 16 s the command line scores plus 2 s of warm-up. A loop of 4 s gives
    // 4 + 1 = 5 repeats, or 20 s.
    const int repeats = static_cast<int>(18 / signal.duration()) + 1;
    std::vector<Stem> stems;
    for (const auto& [name, file] :
         {std::pair{"kick", "kick.wav"}, {"snare", "snare.wav"}, {"hat", "hat.wav"}}) {
        const std::vector<float> loop = signal.render(std::string_view(name));
        // The role comes from the file name by the standard rule, the same whether or not the file
        // is written.
        Stem stem{name, standardRoleForFileName(file), {}, signal.sampleRate()};
        stem.samples.reserve(loop.size() * static_cast<std::size_t>(repeats));
        for (int r = 0; r < repeats; ++r) stem.samples.insert(stem.samples.end(), loop.begin(), loop.end());
        if (into) {
            auto wrote = write(stem.samples, stem.rate, *into / file);
            if (!wrote) return fail(wrote.error());
        }
        stems.push_back(std::move(stem));
    }
    return stems;
}

Result<Unit, std::string> StemBench::write(std::span<const float> samples, double rate,
                                           const fs::path& file) {
    return writeWav16(samples, rate, file);
}

// Finds the reference hits straight from the samples, without the analyser or the meter under
// test. Levels are taken over short hops, and a hop is an onset when it stands out from those
// before it. Sound shorter than 21 hops gives no onsets.
std::vector<double> StemBench::onsets(std::span<const float> samples, double rate) {
    // At 48000 samples a second a hop is 240 samples; the floor of 8 keeps the division below from
    // meeting zero.
    const auto hop = static_cast<std::size_t>(std::max(static_cast<long long>(rate * 0.005), 8LL));
    const std::size_t count = samples.size() / hop;
    if (count < 21) return {};
    std::vector<double> levels(count);
    for (std::size_t i = 0; i < count; ++i) {
        double sum = 0;
        for (std::size_t j = i * hop; j < (i + 1) * hop; ++j)
            sum += static_cast<double>(samples[j]) * samples[j];
        levels[i] = meanDecibels(sum, hop);
    }
    std::vector<double> times;
    double last = -1;
    for (std::size_t i = 20; i < count; ++i) {
        const double t = static_cast<double>(i) * 0.005;
        // The loudest of the 19 hops from i - 20 to i - 2. Hop i - 1 is left out, so an attack
        // spread over two hops is still measured against the level before it.
        const double before = *std::max_element(levels.begin() + static_cast<long>(i - 20),
                                                levels.begin() + static_cast<long>(i - 1));
        // With -30 dB before, a hop of -24 dB is an onset and one of -25 dB is not. The 60 ms gap
        // keeps one stroke from counting twice; last starts at -1 so that it cannot hold back the
        // first.
        if (levels[i] > -45 && levels[i] - before >= 6 && t - last >= 0.06) {
            times.push_back(t);
            last = t;
        }
    }
    return times;
}

// Looks for the stretch where the most roles play, second by second. Sound no longer than the
// stretch plus the warm-up comes back uncut.
StemBench::Busiest StemBench::busiest(const std::vector<Stem>& stems, double seconds) {
    double total = 0;
    for (const Stem& s : stems)
        if (s.rate > 0) total = std::max(total, static_cast<double>(s.samples.size()) / s.rate);
    if (stems.empty() || total <= seconds + kWarmUp) return {stems, 0};

    const auto n = static_cast<long long>(total);
    std::map<InstrumentRole, std::vector<bool>> busy;
    for (const Stem& s : stems) {
        if (s.role == InstrumentRole::silent) continue;
        // Stems with the same role share a row, so a second is busy when at least one of them
        // plays, and a role split over many files gains no extra weight.
        std::vector<bool>& row = busy[s.role];
        row.resize(static_cast<std::size_t>(n), false);
        const auto r = static_cast<std::size_t>(s.rate);
        for (long long k = 0; k < n; ++k) {
            const std::size_t from = static_cast<std::size_t>(k) * r;
            if (from >= s.samples.size()) break;
            const std::size_t to = std::min(from + r, s.samples.size());
            // A last stretch shorter than four samples has no mean; it is not busy.
            const std::size_t taken = (to - from) / 4;
            if (taken == 0) continue;
            double sum = 0;
            // Every fourth sample is enough for a level: at 48000 samples a second that is 12000
            // squares.
            for (std::size_t j = from; j < to; j += 4)
                sum += static_cast<double>(s.samples[j]) * s.samples[j];
            if (meanDecibels(sum, taken) > kBusy) row[static_cast<std::size_t>(k)] = true;
        }
    }
    const auto span = static_cast<long long>(seconds);
    long long best = -1, bestScore = -1;
    // Starts at 2 so that the warm-up fits in front of the stretch. For 40 s of sound and a
    // stretch of 30 s the candidates are 2, 4, 6, 8 and 10.
    for (long long c = 2; c <= n - span; c += 2) {
        // Counts busy seconds over the roles: three roles playing throughout 30 s score 90.
        long long score = 0;
        for (const auto& [role, row] : busy)
            for (long long k = c; k < c + span && k < n; ++k)
                score += row[static_cast<std::size_t>(k)] ? 1 : 0;
        // Strictly greater, so the earliest of equal stretches wins; starting from -1 lets even a
        // stretch with no busy second be chosen.
        if (score > bestScore) {
            best = c;
            bestScore = score;
        }
    }
    if (best < 0) return {stems, 0};

    Busiest out;
    out.start = static_cast<double>(best);
    for (const Stem& s : stems) {
        // The cut begins 2 s before the chosen start: a start of 40 s at 48000 drops 1824000
        // samples. A stem that ends sooner becomes empty but stays in the list.
        const auto drop =
            std::min(static_cast<std::size_t>((out.start - kWarmUp) * s.rate), s.samples.size());
        out.stems.push_back({s.name, s.role,
                             std::vector<float>(s.samples.begin() + static_cast<long>(drop), s.samples.end()),
                             s.rate});
    }
    return out;
}

// Builds three lists of times per role: reference onsets, hits from the separate stems and hits
// from the mix. They cover the same seconds after the warm-up, so the two paths can be compared
// directly. The mix runs at the first stem's rate.
std::vector<StemBench::RoleScore> StemBench::run(const std::vector<Stem>& stems, double seconds) {
    const double rate = stems.empty() ? 48000 : stems.front().rate;
    const auto n = static_cast<std::size_t>(rate * (seconds + kWarmUp));

    std::map<InstrumentRole, std::vector<double>> played, stemHits, mixHits;
    for (const Stem& s : stems) {
        if (s.role == InstrumentRole::silent) continue;
        // Creates the role's entry even when no onset follows, so the role still gets its rows in
        // the table.
        std::vector<double>& list = played[s.role];
        for (const double t : onsets(s.samples, s.rate))
            if (t > kWarmUp && t < seconds + kWarmUp) list.push_back(t);
    }
    // Needed because stems sharing a role append their times one after the other.
    for (auto& [role, list] : played) std::sort(list.begin(), list.end());

    for (const Stem& s : stems) {
        if (s.role == InstrumentRole::silent) continue;
        // A new meter for each stem, so no level history carries over from the one before.
        StemMeter meter{SoundReactor::Settings{}};
        // Keeps the hop close to 10.7 ms at other rates: 512 samples at 48000, 470 at 44100.
        const auto hop = static_cast<std::size_t>(s.rate * 512 / 48000);
        if (hop == 0) continue;
        const std::size_t limit =
            std::min(s.samples.size(), static_cast<std::size_t>((seconds + kWarmUp) * s.rate));
        for (std::size_t end = hop; end <= limit; end += hop) {
            double sum = 0;
            for (std::size_t j = end - hop; j < end; ++j)
                sum += static_cast<double>(s.samples[j]) * s.samples[j];
            const double level = std::max(meanDecibels(sum, hop), -120.0);
            const double t = static_cast<double>(end) / s.rate;
            // The feed stands left of the time test, so the meter also hears the warm-up; the
            // other way round it would start cold at 2 s.
            if (meter.feed(level, static_cast<double>(hop) / s.rate).hit && t > kWarmUp)
                stemHits[s.role].push_back(t);
        }
    }

    SoundAnalyzer analyzer;
    analyzer.findsPitch = false;
    SoundReactor reactor{SoundReactor::Settings{}};
    reactor.settings.version = 2;
    // The labels are given once, before the first block, in place of a classifier listening to the
    // mix.
    reactor.classify(labelsFor(stems));

    std::vector<float> mix(n, 0.0f);
    // Dividing by the number of stems keeps the mix within full scale when the stems are. Silent
    // stems are counted and mixed too, though they are not scored.
    const auto share = static_cast<float>(stems.size());
    for (const Stem& s : stems) {
        const double step = s.rate / rate;
        for (std::size_t k = 0; k < n; ++k) {
            // Takes the sample at or just before the wanted moment, without interpolation. For a
            // 44100 stem in a 48000 mix the step is 0.91875, so mix sample 100 takes stem sample
            // 91. A stem that has ended adds nothing.
            const auto j = static_cast<std::size_t>(static_cast<double>(k) * step);
            if (j < s.samples.size()) mix[k] += s.samples[j] / share;
        }
    }
    constexpr std::size_t kBlock = SoundAnalyzer::kHop;
    for (std::size_t end = kBlock; end <= n; end += kBlock) {
        const double t = static_cast<double>(end) / rate;
        for (const SoundReactor::Block& b :
             analyzer.feed(std::span<const float>(mix.data() + end - kBlock, kBlock), rate)) {
            reactor.feed(b);
            // Taken for each block, the warm-up included, so that hits from the warm-up are not
            // left to be read with a later block.
            const SoundReactor::State state = reactor.take();
            if (t <= kWarmUp) continue;
            for (const auto& [role, reading] : state.roles)
                if (reading.hit) mixHits[role].push_back(t);
        }
    }

    // The map is ordered by the enum; the table goes by the roles' names.
    std::vector<InstrumentRole> roles;
    // Only roles with a scored stem get a row; mix hits for another role are not reported.
    for (const auto& [role, list] : played) roles.push_back(role);
    std::sort(roles.begin(), roles.end(),
              [](InstrumentRole a, InstrumentRole b) { return toString(a) < toString(b); });
    std::vector<RoleScore> scores;
    for (const InstrumentRole role : roles) {
        const std::vector<double>& p = played[role];
        scores.push_back({role, static_cast<int>(p.size()),
                          SoundScore::hits(p, stemHits[role], kEarly, kLate, kMerge),
                          SoundScore::hits(p, mixHits[role], kEarly, kLate, kMerge)});
    }
    return scores;
}

// Two lines per role, the stems path first; the second leaves the name blank so that the pair
// reads as one group.
std::string StemBench::table(std::span<const RoleScore> scores, double seconds) {
    std::vector<std::string> lines{"role      path    hits"};
    for (const RoleScore& s : scores) {
        lines.push_back(
            textf("%-9s stems   %s", std::string(toString(s.role)).c_str(), cell(s.stems, seconds).c_str()));
        lines.push_back(textf("%-9s mix     %s", "", cell(s.mix, seconds).c_str()));
    }
    return joinLines(lines);
}

// An empty folder name selects the generated kit, which is also written to disk; any other name is
// loaded as a song.
StemBench::Printed StemBench::commandLine(const std::string& folder) {
    Printed out;
    const bool synthetic = folder.empty();
    auto stems = synthetic ? StemBench::synthetic(fs::path(syntheticFolder), 120) : load(folder);
    if (!stems) {
        out.text = "stems bench failed: " + stems.error() + "\n";
        // The synthetic kit promised its files; a run that could not write them failed.
        out.status = synthetic ? 1 : 0;
        return out;
    }
    if (synthetic) {
        out.text = "synthetic kit: kick, snare, hat (build/stems-synthetic)\n";
        out.text += table(run(*stems, 16), 16) + "\n";
        return out;
    }
    std::string header = "stems from " + folder + ": ";
    for (std::size_t i = 0; i < stems->size(); ++i) {
        if (i > 0) header += ", ";
        header += (*stems)[i].name + "→" + std::string(toString((*stems)[i].role));
    }
    out.text = header + "\n";
    const Busiest cut = busiest(*stems, 30);
    out.text += textf("scored: %.0f–%.0f s of the song", cut.start, cut.start + 30) + "\n";
    // Uses the same 30 s as the cut. In a shortened song the run's warm-up is the 2 s kept in
    // front, so scoring begins at the chosen start.
    out.text += table(run(cut.stems, 30), 30) + "\n";
    return out;
}

}  // namespace orvane
