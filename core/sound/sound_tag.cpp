#include "core/sound/sound_tag.h"

#include <algorithm>
#include <vector>

namespace orvane {

namespace {

using T = SoundTag;

struct TagInfo {
    std::vector<std::string_view> classes;
    std::vector<SoundTag> kin;
};

const std::array<TagInfo, kSoundTagCount>& table() {
    static const std::array<TagInfo, kSoundTagCount> t = {{
        {{"speech", "chatter"}, {T::whisper}},
        {{"whispering"}, {T::speech}},
        {{"shout", "yell", "screaming", "battle_cry", "children_shouting"}, {}},
        {{"laughter", "giggling", "belly_laugh", "chuckle_chortle", "snicker"}, {}},
        {{"singing", "choir_singing", "humming", "rapping", "yodeling"}, {}},
        {{"clapping", "applause"}, {T::snap}},
        {{"finger_snapping"}, {T::clap}},
        {{"whistling"}, {}},
        {{"bass_drum"}, {T::drumKit}},
        {{"snare_drum"}, {T::drumKit}},
        {{"hi_hat"}, {T::drumKit}},
        {{"cymbal", "gong"}, {T::drumKit}},
        {{"drum", "timpani", "tabla"}, {T::drumKit}},
        {{"tambourine", "rattle_instrument"}, {}},
        {{"drum_kit", "percussion"}, {T::kick, T::snare, T::hihat, T::cymbal, T::tom}},
        {{"piano"}, {T::electricPiano}},
        {{"electric_piano"}, {T::piano}},
        {{"organ", "electronic_organ", "hammond_organ"}, {}},
        {{"acoustic_guitar", "guitar_strum", "steel_guitar_slide_guitar"}, {}},
        {{"electric_guitar", "guitar_tapping"}, {T::distortedGuitar}},
        {{"electric_guitar"}, {T::electricGuitar}},
        {{"bass_guitar", "double_bass"}, {}},
        {{"violin_fiddle"}, {T::strings}},
        {{"cello"}, {T::strings}},
        {{"bowed_string_instrument", "orchestra"}, {T::violin, T::cello}},
        {{"brass_instrument", "trumpet", "trombone", "french_horn"}, {}},
        {{"saxophone"}, {}},
        {{"clarinet", "oboe", "bassoon"}, {}},
        {{"flute"}, {}},
        {{"synthesizer", "theremin"}, {}},
        {{"harp"}, {}},
        {{"marimba_xylophone", "mallet_percussion", "glockenspiel", "vibraphone"}, {}},
        {{"accordion"}, {}},
        {{"harmonica"}, {}},
        {{"banjo", "ukulele", "mandolin"}, {}},
        {{"sitar"}, {}},
        {{"music"}, {}},
        {{"silence"}, {}},
    }};
    return t;
}

const TagInfo& info(SoundTag t) { return table()[static_cast<size_t>(t)]; }

}  // namespace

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
