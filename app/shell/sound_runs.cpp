/*
 * Picks one offline sound bench from the options, runs it to the end and turns its outcome into an
 * exit status. The options are tried in a fixed order, and the branch that matches returns, so a
 * later option on the same command line is ignored. The track bench writes a block for each file
 * as it goes, while the others hand back finished text that is written once. Environment variables
 * tune the voice and track benches and are looked up where they are needed.
 */
#include "app/shell/sound_runs.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/lab/bench/bench_text.h"
#include "app/lab/bench/clap_bench.h"
#include "app/lab/bench/reference_kit.h"
#include "app/lab/bench/reference_kit_check.h"
#include "app/lab/bench/sound_bench.h"
#include "app/lab/bench/stem_bench.h"
#include "app/lab/bench/track_bench.h"
#include "app/sound/yamnet_classifier.h"

namespace orvane {

namespace {

// Writing by length keeps a zero byte inside the text from cutting it short, and the flush shows
// each result at once during a long run, even through a pipe.
void print(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The pointer leads into the map itself and holds as long as that entry does. Null means unset; a
// variable set to nothing gives a pointer to an empty string.
const std::string* variable(const EnvironmentVariables& environment, const char* name) {
    const auto it = environment.find(name);
    return it == environment.end() ? nullptr : &it->second;
}

// Every file under both analysis versions, the second with the instrument classifier.
void runTrackBench(const Options& o, const EnvironmentVariables& environment) {
    const auto files = TrackBench::files(*o.soundBenchTracks);
    if (files.empty()) {
        print("no audio files at " + *o.soundBenchTracks);
        return;
    }
    // The match is exact, so "yamnet" and "both" are recognised while "YAMNet", a misspelling or
    // no option at all end up as macos.
    const std::string asked = o.classifier.value_or("");
    const SoundClassifierChoice classifier = asked == "yamnet" ? SoundClassifierChoice::yamnet
                                             : asked == "both" ? SoundClassifierChoice::both
                                                               : SoundClassifierChoice::macos;
    // No built-in classifier runs here: every choice takes YAMNet where it is installed, as
    // the live listener does.
    const std::shared_ptr<YAMNet> yamnet = YAMNet::load();
    // One object serves all files and both versions; without the variable each run gets null
    // instead.
    std::optional<TrackBench::Ticks> ticks;
    if (const std::string* folder = variable(environment, "ORVANE_TICKS"))
        ticks = TrackBench::Ticks{*folder, {}};
    for (const std::filesystem::path& file : files) {
        const auto started = std::chrono::steady_clock::now();
        std::vector<TrackBench::Report> reports;
        for (const int version : {1, 2}) {
            SoundSettings settings;
            settings.analysis = version;
            if (auto report = TrackBench::run(file, settings, version == 2, classifier, yamnet,
                                              ticks ? &*ticks : nullptr))
                reports.push_back(std::move(*report));
        }
        // A version that gives no report is left out, so the file counts as unreadable when
        // neither version gave one.
        if (reports.empty()) {
            print("cannot read " + file.filename().string());
            continue;
        }
        print(TrackBench::text(reports));
        // Taken after the report is printed, so the time covers both versions and the output.
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        print(textf("  (%.1f с на трек)\n", took.count()));
    }
}

}  // namespace

std::optional<int> runSoundBenches(const Options& o, const EnvironmentVariables& environment) {
    if (o.clapBench) {
        const auto files = TrackBench::files(*o.clapBench);
        print(ClapBench::text(files, o.clapSensitivity));
        return 0;
    }
    if (o.soundVoice) {
        const auto settings = TrackBench::voiceSettings(variable(environment, "ORVANE_HELD_CENTS"),
                                                        variable(environment, "ORVANE_HELD_SECONDS"));
        print(TrackBench::voice(std::filesystem::path(*o.soundVoice), settings));
        return 0;
    }
    if (o.soundKit) {
        auto made = ReferenceKit::make(std::filesystem::path(*o.soundKit));
        if (!made) {
            // The kit's files are promised; "labels.json" at least is missing.
            print("reference kit failed: " + made.error());
            return 1;
        }
        print("reference kit: " + std::to_string(made->size()) + " sounds in " + *o.soundKit);
        return 0;
    }
    if (o.soundKitCheck) {
        auto checked = ReferenceKit::check(std::filesystem::path(*o.soundKitCheck), YAMNet::load());
        if (!checked) {
            print("reference kit check failed: " + checked.error());
            return 1;
        }
        print(checked->text);
        // The text is printed either way; the status tells a calling script whether scores were
        // written.
        if (checked->wroteScores) return 0;
        // Asked for scores files and wrote none.
        std::fprintf(stderr, "reference kit check: no recogniser available, no scores written\n");
        return 1;
    }
    if (o.soundBenchTracks) {
        runTrackBench(o, environment);
        return 0;
    }
    if (o.stemsBench) {
        const StemBench::Printed printed = StemBench::commandLine(*o.stemsBench);
        // Written as it comes, without the line end that print would add.
        std::fwrite(printed.text.data(), 1, printed.text.size(), stdout);
        std::fflush(stdout);
        return printed.status;
    }
    if (o.soundBench) {
        const std::string text = SoundBench::commandLineText();
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
        return 0;
    }
    return std::nullopt;
}

}  // namespace orvane
