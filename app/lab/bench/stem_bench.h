#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/base/result.h"
#include "core/sound/instrument.h"
#include "core/sound/sound_score.h"

namespace orvane {

// Scores the analysis on music whose parts are at hand separately: each stem's own onsets
// are the notes its role played, against the per-stem meters and against the live chain fed
// with the mix.
struct StemBench {
    struct Stem {
        std::string name;
        InstrumentRole role = InstrumentRole::silent;
        std::vector<float> samples;
        double rate = 48000;
    };

    struct RoleScore {
        InstrumentRole role = InstrumentRole::silent;
        int played = 0;
        SoundScore::Hits stems;
        SoundScore::Hits mix;
        bool operator==(const RoleScore&) const = default;
    };

    struct Busiest {
        std::vector<Stem> stems;
        double start = 0;
    };

    // Errors are descriptions of the first file that failed.
    static Result<std::vector<Stem>, std::string> load(const std::filesystem::path& folder);
    static Result<std::vector<Stem>, std::string> synthetic(const std::optional<std::filesystem::path>& into,
                                                            double bpm);
    static Result<Unit, std::string> write(std::span<const float> samples, double rate,
                                           const std::filesystem::path& file);
    static std::vector<double> onsets(std::span<const float> samples, double rate);
    static Busiest busiest(const std::vector<Stem>& stems, double seconds);
    static std::vector<RoleScore> run(const std::vector<Stem>& stems, double seconds);
    static std::string table(std::span<const RoleScore> scores, double seconds);

    static constexpr const char* syntheticFolder = "build/stems-synthetic";

    struct Printed {
        std::string text;  // every line, each ending in a line feed
        int status = 0;
    };
    // The command-line run: the folder's stems, or the synthetic kit for an empty path.
    static Printed commandLine(const std::string& folder);
};

}  // namespace orvane
