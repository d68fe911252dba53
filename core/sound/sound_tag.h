#pragma once

#include <array>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvane {

// The finer vocabulary of the reference sound kit that scores the classifiers.
enum class SoundTag {
    speech,
    whisper,
    shout,
    laughter,
    singing,
    clap,
    snap,
    whistle,
    kick,
    snare,
    hihat,
    cymbal,
    tom,
    tambourine,
    drumKit,
    piano,
    electricPiano,
    organ,
    acousticGuitar,
    electricGuitar,
    distortedGuitar,
    bass,
    violin,
    cello,
    strings,
    brass,
    saxophone,
    clarinet,
    flute,
    synth,
    harp,
    mallet,
    accordion,
    harmonica,
    banjo,
    sitar,
    music,
    silence,
};

inline constexpr int kSoundTagCount = 38;
const std::array<SoundTag, kSoundTagCount>& allSoundTags();

std::string_view toString(SoundTag t);
std::optional<SoundTag> parseSoundTag(std::string_view s);

// Built-in classifier identifiers that count as the tag.
std::span<const std::string_view> appleClasses(SoundTag t);
// Related tags that count as a near hit (may be empty).
std::span<const SoundTag> kin(SoundTag t);

// For every tag, the highest confidence among its identifiers (0 when none); all 38 tags.
std::map<SoundTag, double> soundTagScores(const std::map<std::string, double>& apple);

}  // namespace orvane
