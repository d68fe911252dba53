#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/model/sound_classifier_choice.h"
#include "app/model/sound_settings.h"
#include "core/sound/harmony.h"
#include "core/sound/instrument.h"
#include "core/sound/singing_detector.h"
#include "core/sound/sound_reactor.h"

namespace orvane {

class YAMNet;

// Whole recordings through the live sound chain.
struct TrackBench {
    struct Classification {
        double time = 0;  // the end of the window heard, seconds
        std::map<std::string, double> confidences;
    };

    struct Report {
        struct Level {
            double low = 0, middle = 0, high = 0;
        };
        struct Scale {
            double low = 1, high = 1;
        };
        std::string name;
        int version = 0;
        double seconds = 0;
        double open = 0;
        Level level;
        double hitsPerSecond = 0;
        std::map<SoundReactor::Band, double> bandHitsPerSecond;
        std::vector<double> windowsPerSecond;
        Scale scale;
        double mouth = 0;
        int echoes = 0;
        std::optional<double> tempo;
        double tempoShare = 0;
        std::vector<std::pair<Instrument, double>> instruments;
        std::optional<Harmony::Key> key;
        std::vector<std::pair<Harmony::Key, double>> keys;
        double chordShare = 0;
        double beatShare = 0;
        std::vector<std::pair<std::string, double>> chords;

        double peakWindows() const;
        double quietShare() const;
    };

    // Where beat ticks are written (the ORVANE_TICKS folder), and the files written so far in
    // this run, so that song.mp3 and song.wav do not share one.
    struct Ticks {
        std::filesystem::path folder;
        std::set<std::filesystem::path> written;
    };

    // None when the file cannot be opened as sound.
    static std::optional<Report> run(const std::filesystem::path& file, const SoundSettings& settings,
                                     bool instruments, SoundClassifierChoice classifier,
                                     const std::shared_ptr<YAMNet>& yamnet, Ticks* ticks = nullptr);
    // This system has no built-in sound classifier: always empty.
    static std::vector<Classification> classify(const std::filesystem::path& file);
    static std::vector<std::pair<Instrument, double>> summary(std::span<const Classification> result);
    static std::string timeline(const Report& report);
    static std::string text(std::span<const Report> reports);

    // A folder's audio files sorted by name (not recursive), or the one file given; none when
    // nothing exists at the path. A leading "~" is the home folder.
    static std::vector<std::filesystem::path> files(const std::string& path);

    // The voice pitch table: every half second of audio, the loudest block, the pitch, and
    // the voiced and held shares of the singing detector.
    static std::string voice(const std::filesystem::path& file, const SingingDetector::Settings& singing);
    // The table's detector settings, with the held cents and seconds from these texts when they
    // read as numbers (the ORVANE_HELD_CENTS and ORVANE_HELD_SECONDS variables).
    static SingingDetector::Settings voiceSettings(const std::string* heldCents,
                                                   const std::string* heldSeconds);
};

}  // namespace orvane
