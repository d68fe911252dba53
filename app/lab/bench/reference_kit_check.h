#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/base/result.h"
#include "core/sound/kit_score.h"
#include "core/sound/sound_tag.h"

namespace orvane {

class YAMNet;

// Lets the sound recognisers hear every file of a reference kit and scores what they heard
// against the kit's labels.
struct ReferenceKit {
    // One entry of the kit's "labels.json".
    struct Item {
        std::string file;  // a plain file name inside the kit folder
        std::vector<SoundTag> tags;
        std::string source;
        bool operator==(const Item&) const = default;
    };

    struct Frame {
        double time = 0;
        std::map<std::string, double> confidences;
    };
    using Hear = std::function<std::vector<Frame>(const std::filesystem::path&)>;
    using Row = std::pair<Item, KitScore::Verdict>;

    static constexpr const char* labelsFile = "labels.json";

    // The kit's items; an error for a missing or unreadable file, a decoding failure, an
    // unknown tag, or a file name that is not a plain name.
    static Result<std::vector<Item>, std::string> items(const std::filesystem::path& folder);

    // One recogniser's pass: writes "scores-<name>.json" and gives the report.
    static Result<std::string, std::string> check(const std::filesystem::path& folder,
                                                  const std::string& name, const std::string& model,
                                                  const Hear& hear);
    static std::string report(std::span<const Row> rows, const std::string& model);

    struct Checked {
        std::string text;
        bool wroteScores = false;
    };
    // Both recognisers: this system has no built-in one, so its pass is a single line; the
    // YAMNet pass runs when a model is given.
    static Result<Checked, std::string> check(const std::filesystem::path& folder,
                                              std::shared_ptr<YAMNet> yamnet);

    // Making the kit: the records are defined and the operations documented in reference_kit.h.
    struct Note;
    struct Player;
    struct Drum;
    struct Voice;
    using Samples = std::vector<float>;
    static std::filesystem::path bank();
    static Result<std::vector<Item>, std::string> make(const std::filesystem::path& folder);
    static Result<Samples, std::string> render(std::uint8_t program, bool percussion,
                                               std::span<const Note> notes, double seconds);
    static Result<Samples, std::string> speak(const std::string& text, const std::string& voice);
    static Result<Unit, std::string> write(std::span<const float> samples, const std::filesystem::path& file);
    static std::vector<Note> strikes(std::uint8_t key, double every, double offset);
    static std::vector<Note> bassLine(std::uint8_t base);
    static std::vector<Note> arpeggios(std::uint8_t base);
    static std::vector<Note> chords(std::uint8_t base);
    static std::vector<Note> melody(std::uint8_t base);
    static std::vector<Note> strums(std::uint8_t base, bool power);
    static std::vector<Player> players();
    static const std::vector<Drum>& drums();
    static const std::vector<Voice>& voices();
    static Samples claps();
    static Samples snaps();
    static Samples whistle();
    static Samples room();
    static Samples mix(std::span<const Samples> tracks);
    static Samples scale(Samples samples, float factor);
    static Samples normalize(Samples samples);
};

}  // namespace orvane
