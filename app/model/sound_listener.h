#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace orvane {

// The sound listener as far as the application model needs it: the choice of instrument
// classifier, stored under "soundClassifier" by its case name. The listener itself joins
// this class.
class SoundListener {
public:
    enum class Classifier { macos, yamnet, both };
};

inline constexpr std::array<SoundListener::Classifier, 3> kAllSoundClassifiers = {
    SoundListener::Classifier::macos, SoundListener::Classifier::yamnet, SoundListener::Classifier::both};

std::string_view toString(SoundListener::Classifier c);
// Exactly a case name; anything else is no classifier.
std::optional<SoundListener::Classifier> parseSoundClassifier(std::string_view s);

}  // namespace orvane
