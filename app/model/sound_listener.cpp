/*
 * Maps a classifier to its stored name and back through one table.
 */
#include "app/model/sound_listener.h"

#include <cstddef>

namespace orvane {

namespace {
// Indexed by the enum's numeric value, so the order must match its declaration: yamnet is 1.
constexpr std::array<std::string_view, 3> kNames = {"macos", "yamnet", "both"};
}  // namespace

std::string_view toString(SoundListener::Classifier c) { return kNames[static_cast<std::size_t>(c)]; }

std::optional<SoundListener::Classifier> parseSoundClassifier(std::string_view s) {
    for (std::size_t i = 0; i < kNames.size(); ++i)
        if (kNames[i] == s) return static_cast<SoundListener::Classifier>(i);
    return std::nullopt;
}

}  // namespace orvane
