#include "core/sound/sound_tag.h"

#include <algorithm>
#include <vector>

namespace orvane {

namespace {

using T = SoundTag;

struct TagInfo {
    std::string_view name;
    std::vector<std::string_view> classes;
    std::vector<SoundTag> kin;
};

const std::array<TagInfo, kSoundTagCount>& table() {
    static const std::array<TagInfo, kSoundTagCount> t = {{
        {"speech", {"speech", "chatter"}, {T::whisper}},
        {"whisper", {"whispering"}, {T::speech}},
        {"shout", {"shout", "yell", "screaming", "battle_cry", "children_shouting"}, {}},
        {"laughter", {"laughter", "giggling", "belly_laugh", "chuckle_chortle", "snicker"}, {}},
        {"singing", {"singing", "choir_singing", "humming", "rapping", "yodeling"}, {}},
        {"clap", {"clapping", "applause"}, {T::snap}},
        {"snap", {"finger_snapping"}, {T::clap}},
        {"whistle", {"whistling"}, {}},
        {"kick", {"bass_drum"}, {T::drumKit}},
        {"snare", {"snare_drum"}, {T::drumKit}},
        {"hihat", {"hi_hat"}, {T::drumKit}},
        {"cymbal", {"cymbal", "gong"}, {T::drumKit}},
        {"tom", {"drum", "timpani", "tabla"}, {T::drumKit}},
        {"tambourine", {"tambourine", "rattle_instrument"}, {}},
        {"drumKit", {"drum_kit", "percussion"}, {T::kick, T::snare, T::hihat, T::cymbal, T::tom}},
        {"piano", {"piano"}, {T::electricPiano}},
        {"electricPiano", {"electric_piano"}, {T::piano}},
        {"organ", {"organ", "electronic_organ", "hammond_organ"}, {}},
        {"acousticGuitar", {"acoustic_guitar", "guitar_strum", "steel_guitar_slide_guitar"}, {}},
        {"electricGuitar", {"electric_guitar", "guitar_tapping"}, {T::distortedGuitar}},
        {"distortedGuitar", {"electric_guitar"}, {T::electricGuitar}},
        {"bass", {"bass_guitar", "double_bass"}, {}},
        {"violin", {"violin_fiddle"}, {T::strings}},
        {"cello", {"cello"}, {T::strings}},
        {"strings", {"bowed_string_instrument", "orchestra"}, {T::violin, T::cello}},
        {"brass", {"brass_instrument", "trumpet", "trombone", "french_horn"}, {}},
        {"saxophone", {"saxophone"}, {}},
        {"clarinet", {"clarinet", "oboe", "bassoon"}, {}},
        {"flute", {"flute"}, {}},
        {"synth", {"synthesizer", "theremin"}, {}},
        {"harp", {"harp"}, {}},
        {"mallet", {"marimba_xylophone", "mallet_percussion", "glockenspiel", "vibraphone"}, {}},
        {"accordion", {"accordion"}, {}},
        {"harmonica", {"harmonica"}, {}},
        {"banjo", {"banjo", "ukulele", "mandolin"}, {}},
        {"sitar", {"sitar"}, {}},
        {"music", {"music"}, {}},
        {"silence", {"silence"}, {}},
    }};
    return t;
}

const TagInfo& info(SoundTag t) { return table()[static_cast<size_t>(t)]; }

}  // namespace

const std::array<SoundTag, kSoundTagCount>& allSoundTags() {
    static const std::array<SoundTag, kSoundTagCount> all = [] {
        std::array<SoundTag, kSoundTagCount> a{};
        for (int k = 0; k < kSoundTagCount; ++k) a[static_cast<size_t>(k)] = static_cast<SoundTag>(k);
        return a;
    }();
    return all;
}

std::string_view toString(SoundTag t) { return info(t).name; }

std::optional<SoundTag> parseSoundTag(std::string_view s) {
    for (SoundTag t : allSoundTags())
        if (info(t).name == s) return t;
    return std::nullopt;
}

std::span<const std::string_view> appleClasses(SoundTag t) { return info(t).classes; }

std::span<const SoundTag> kin(SoundTag t) { return info(t).kin; }

std::map<SoundTag, double> soundTagScores(const std::map<std::string, double>& apple) {
    std::map<SoundTag, double> out;
    for (SoundTag t : allSoundTags()) {
        double best = 0;
        for (std::string_view c : appleClasses(t)) {
            auto it = apple.find(std::string(c));
            if (it != apple.end()) best = std::max(best, it->second);
        }
        out[t] = best;
    }
    return out;
}

}  // namespace orvane
