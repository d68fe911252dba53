/*
 * Runs recordings through the sound analyzer and the clap detector, and reports the clap times as
 * text. `text` calls `claps` for each file, and a file that cannot be opened gets a line of its
 * own without stopping the rest.
 */
#include "app/lab/bench/clap_bench.h"

#include "app/lab/bench/bench_audio.h"
#include "app/lab/bench/bench_text.h"
#include "core/sound/clap_detector.h"
#include "core/sound/sound_analyzer.h"

namespace orvane {

std::optional<std::vector<double>> ClapBench::claps(const std::filesystem::path& file, double sensitivity) {
    auto reader = MonoFileReader::open(file);
    if (!reader) return std::nullopt;
    SoundAnalyzer analyzer;
    // Pitch and chroma are not among the values handed to the detector below, so the analyzer need
    // not find them.
    analyzer.findsPitch = false;
    analyzer.findsChroma = false;
    ClapDetector detector{ClapDetector::Settings(sensitivity)};
    std::vector<double> times;
    std::vector<float> piece;
    // A read error ends the count with the claps found so far.
    while (reader->read(piece)) {
        for (const SoundReactor::Block& b : analyzer.feed(piece, reader->rate())) {
            detector.feed(b.decibels, b.spectrum, b.spectrumCentres, b.flatness, b.seconds);
            // Adds at most one time per block, whatever number `claps()` gives.
            if (detector.claps() > 0) {
                (void)detector.take();
                times.push_back(detector.lastClap());
            }
        }
    }
    return times;
}

std::string ClapBench::text(std::span<const std::filesystem::path> files, double sensitivity) {
    std::vector<std::string> lines;
    for (const std::filesystem::path& file : files) {
        const std::string name = file.filename().string();
        const auto found = claps(file, sensitivity);
        if (!found) {
            lines.push_back(name + ": cannot read");
            continue;
        }
        std::string line = name + ": " + std::to_string(found->size()) + " хлопков";
        if (!found->empty()) {
            line += " —";
            // The line shows the first 30 times at most; the count before them is the full one.
            for (std::size_t i = 0; i < found->size() && i < 30; ++i) line += textf(" %.2f", (*found)[i]);
        }
        lines.push_back(line);
    }
    return joinLines(lines);
}

}  // namespace orvane
