#pragma once

#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace orvane {

// Brings the second classifier's class names onto the built-in classifier's label
// identifiers, and merges the two classifiers' confidences.
struct AudioSetNames {
    AudioSetNames() = delete;

    // Normalised class name → the built-in identifier that replaces it.
    static const std::map<std::string, std::string>& aliases();
    // The identifiers on which the two classifiers are merged.
    static const std::set<std::string>& voices();

    // "Male speech, man speaking" → "male_speech_man_speaking" → "speech".
    static std::string identifier(std::string_view name);
    // Scores strictly above `above`, keyed by identifier; several classes on one identifier
    // keep the highest. Pairs run as far as the shorter list goes.
    static std::map<std::string, double> confidences(std::span<const std::string> names,
                                                     std::span<const double> scores, double above);
    // The second classifier's word stands alone, except on the voice identifiers, where the
    // higher of the two counts.
    static std::map<std::string, double> merge(const std::map<std::string, double>& yamnet,
                                               const std::map<std::string, double>& builtIn);
};

}  // namespace orvane
