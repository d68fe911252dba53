/*
 * Turns class names and scores into a map keyed by identifier, then combines such a map with a
 * second one. confidences() drops low scores and passes each remaining name through identifier(),
 * which normalises it and looks it up in aliases(). merge() starts from the first map and consults
 * the second only for the identifiers in voices(). Both tables are built on first use and stay
 * constant, so no call depends on an earlier one.
 */
#include "core/sound/audio_set_names.h"

#include <algorithm>

#include "core/base/unicode.h"

namespace orvane {

const std::map<std::string, std::string>& AudioSetNames::aliases() {
    // Keys must be spelled as identifier() builds them, in lower case with single underscores, or
    // the lookup misses. A replacement is not looked up again, so chains are not followed.
    static const std::map<std::string, std::string> table = {
        {"giggle", "giggling"},
        {"choir", "choir_singing"},
        {"strum", "guitar_strum"},
        {"tapping_guitar_technique", "guitar_tapping"},
        {"string_section", "bowed_string_instrument"},
        {"male_speech_man_speaking", "speech"},
        {"female_speech_woman_speaking", "speech"},
        {"child_speech_kid_speaking", "speech"},
        {"conversation", "speech"},
        {"narration_monologue", "speech"},
        {"male_singing", "singing"},
        {"female_singing", "singing"},
        {"child_singing", "singing"},
        {"drum_machine", "drum_kit"},
        {"crash_cymbal", "cymbal"},
        {"rimshot", "snare_drum"},
        {"drum_roll", "snare_drum"},
    };
    return table;
}

const std::set<std::string>& AudioSetNames::voices() {
    static const std::set<std::string> table = {"speech",    "whispering", "singing", "choir_singing",
                                                "rapping",   "humming",    "shout",   "yell",
                                                "screaming", "laughter"};
    return table;
}

std::string AudioSetNames::identifier(std::string_view name) {
    std::string out;
    // nextCodePoint moves i on, hence no increment here. A run of separators adds one underscore:
    // "speech, man" gives speech_man.
    for (size_t i = 0; i < name.size();) {
        const char32_t c = toLower(nextCodePoint(name, i));
        // A combining mark stays with the letter it sits on, so a decomposed "é" is one letter.
        if (isLetter(c) || isNumber(c) || (isCombiningMark(c) && !out.empty() && out.back() != '_'))
            appendUtf8(out, c);
        else if (!out.empty() && out.back() != '_')
            out += '_';
    }
    while (!out.empty() && out.back() == '_') out.pop_back();
    if (auto it = aliases().find(out); it != aliases().end()) return it->second;
    return out;
}

std::map<std::string, double> AudioSetNames::confidences(std::span<const std::string> names,
                                                         std::span<const double> scores, double above) {
    std::map<std::string, double> out;
    const size_t n = std::min(names.size(), scores.size());
    for (size_t k = 0; k < n; ++k) {
        // Written as a negation so that a NaN score is skipped too.
        if (!(scores[k] > above)) continue;
        auto [it, inserted] = out.try_emplace(identifier(names[k]), scores[k]);
        if (!inserted) it->second = std::max(it->second, scores[k]);
    }
    return out;
}

std::map<std::string, double> AudioSetNames::merge(const std::map<std::string, double>& yamnet,
                                                   const std::map<std::string, double>& builtIn) {
    std::map<std::string, double> out = yamnet;
    auto valueIn = [](const std::map<std::string, double>& d, const std::string& key) {
        auto it = d.find(key);
        return it != d.end() ? it->second : 0.0;
    };
    // With speech at 0.2 in yamnet and 0.6 in builtIn, 0.6 is stored. A voice in neither map gives
    // 0 and adds no entry.
    for (const std::string& v : voices()) {
        const double m = std::max(valueIn(yamnet, v), valueIn(builtIn, v));
        if (m > 0) out[v] = m;
    }
    return out;
}

}  // namespace orvane
