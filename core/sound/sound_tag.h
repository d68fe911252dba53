/*
 * Defines the set of sound tags, their text names and the functions that relate them to classifier
 * output. The enum value doubles as an index into the lookup table of the implementation, while
 * the list of all tags drives scoring. A new tag therefore needs an enumerator, a name, a table
 * row in the same position and a higher count.
 */
#pragma once

#include <array>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/base/choice.h"

namespace orvane {

// The finer vocabulary of the reference sound kit that scores the classifiers.
enum class SoundTag {
    // Values start at 0 and run without gaps, as the table lookup needs; inserting a tag in the
    // middle shifts all those after it.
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
    // Related in both directions to kick, snare, hihat, cymbal and tom, but not to tambourine.
    drumKit,
    piano,
    electricPiano,
    organ,
    acousticGuitar,
    electricGuitar,
    // Its only identifier is also one of electricGuitar's, so its score can never be higher than
    // that tag's.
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
    // Last value, 37, which makes the count 38.
    silence,
};

// Sizes the name list below as well as the lookup table, so a surplus row in either fails to
// compile.
inline constexpr int kSoundTagCount = 38;
// Gives the generic choice helpers the text name of each tag; the names are spelled exactly like
// the enumerators.
template <>
struct Choice<SoundTag> {
    using T = SoundTag;
    static constexpr std::array<ChoiceCase<T>, kSoundTagCount> cases{{
        {T::speech, "speech"},
        {T::whisper, "whisper"},
        {T::shout, "shout"},
        {T::laughter, "laughter"},
        {T::singing, "singing"},
        {T::clap, "clap"},
        {T::snap, "snap"},
        {T::whistle, "whistle"},
        {T::kick, "kick"},
        {T::snare, "snare"},
        {T::hihat, "hihat"},
        {T::cymbal, "cymbal"},
        {T::tom, "tom"},
        {T::tambourine, "tambourine"},
        {T::drumKit, "drumKit"},
        {T::piano, "piano"},
        {T::electricPiano, "electricPiano"},
        {T::organ, "organ"},
        {T::acousticGuitar, "acousticGuitar"},
        {T::electricGuitar, "electricGuitar"},
        {T::distortedGuitar, "distortedGuitar"},
        {T::bass, "bass"},
        {T::violin, "violin"},
        {T::cello, "cello"},
        {T::strings, "strings"},
        {T::brass, "brass"},
        {T::saxophone, "saxophone"},
        {T::clarinet, "clarinet"},
        {T::flute, "flute"},
        {T::synth, "synth"},
        {T::harp, "harp"},
        {T::mallet, "mallet"},
        {T::accordion, "accordion"},
        {T::harmonica, "harmonica"},
        {T::banjo, "banjo"},
        {T::sitar, "sitar"},
        {T::music, "music"},
        {T::silence, "silence"},
    }};
};

inline constexpr auto kAllSoundTags = allCases<SoundTag>();
// Scoring walks this list, so a tag absent from it would get no entry in the result.
inline const std::array<SoundTag, kSoundTagCount>& allSoundTags() { return kAllSoundTags; }

// Built-in classifier identifiers that count as the tag.
std::span<const std::string_view> appleClasses(SoundTag t);
// Related tags that count as a near hit (may be empty).
std::span<const SoundTag> kin(SoundTag t);

// For every tag, the highest confidence among its identifiers (0 when none); all 38 tags.
std::map<SoundTag, double> soundTagScores(const std::map<std::string, double>& apple);

}  // namespace orvane
