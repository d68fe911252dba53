#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/sound/sound_reactor.h"
#include "core/sound/sound_score.h"
#include "core/sound/test_signal.h"

namespace orvane {

// Runs the built-in test signals through the live analysis chain and scores what it read
// against what each signal is known to hold.
struct SoundBench {
    struct Range {
        double low = 0;
        double high = 0;
        bool operator==(const Range&) const = default;
    };
    struct Played {
        double time = 0;
        std::string name;
        bool operator==(const Played&) const = default;
    };

    struct Report {
        TestSignal::Kind kind = TestSignal::Kind::metronome;
        double seconds = 0;
        SoundScore::Hits hits;
        std::map<SoundReactor::Band, SoundScore::Hits> bands;
        std::optional<SoundScore::Hits> kicks;
        Range level;
        Range accent;
        double jumpy = 0;
        std::optional<SoundScore::Pitch> pitch;
        std::optional<double> trend;
        double open = 0;
        std::vector<Played> played;
        std::map<SoundReactor::Zone, std::vector<double>> zoneFound;
        std::vector<double> beatTicks;
        double beatLock = 0;
        double tempo = 0;
        std::vector<double> found;
        bool operator==(const Report&) const = default;
    };

    static Report run(TestSignal::Kind kind, double seconds, double bpm, bool pitch,
                      const SoundReactor::Settings& reactor);
    static std::vector<Report> all(const SoundReactor::Settings& reactor);
    static std::string table(std::span<const Report> reports);

    // Both analysis versions, each with its heading, as the command line prints them.
    static std::string commandLineText();
};

}  // namespace orvane
