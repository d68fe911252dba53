/*
 * Maps each sound tag to the classifier identifiers that stand for it and to its related tags, and
 * turns raw classifier confidences into one score per tag. A single constant table holds both
 * relations, and the lookups return views into it. Scoring walks the tags, looks up their
 * identifiers in the confidences and keeps the best match.
 */
#include "core/sound/sound_tag.h"

#include <algorithm>
#include <vector>

namespace orvane {

namespace {

using Tag = SoundTag;

// The string views refer to literals, so no text is owned here; either list may hold several
// entries, and the related tags may be empty.
struct TagInfo {
    std::vector<std::string_view> classes;
    std::vector<SoundTag> kin;
};

// Rows are found by the numeric value of the tag, so they must stand in exactly the order of the
// enum. A row left out would shift those after it and leave the last one empty without a compile
// error. The table is built on the first call and then stays in place, which keeps the returned
// spans valid.
const std::array<TagInfo, kSoundTagCount>& tagTable() {
    static const std::array<TagInfo, kSoundTagCount> t = {{
        {{"speech", "chatter"}, {Tag::whisper}},
        {{"whispering"}, {Tag::speech}},
        {{"shout", "yell", "screaming", "battle_cry", "children_shouting"}, {}},
        {{"laughter", "giggling", "belly_laugh", "chuckle_chortle", "snicker"}, {}},
        {{"singing", "choir_singing", "humming", "rapping", "yodeling"}, {}},
        {{"clapping", "applause"}, {Tag::snap}},
        {{"finger_snapping"}, {Tag::clap}},
        {{"whistling"}, {}},
        {{"bass_drum"}, {Tag::drumKit}},
        {{"snare_drum"}, {Tag::drumKit}},
        {{"hi_hat"}, {Tag::drumKit}},
        {{"cymbal", "gong"}, {Tag::drumKit}},
        {{"drum", "timpani", "tabla"}, {Tag::drumKit}},
        {{"tambourine", "rattle_instrument"}, {}},
        {{"drum_kit", "percussion"}, {Tag::kick, Tag::snare, Tag::hihat, Tag::cymbal, Tag::tom}},
        {{"piano"}, {Tag::electricPiano}},
        {{"electric_piano"}, {Tag::piano}},
        {{"organ", "electronic_organ", "hammond_organ"}, {}},
        {{"acoustic_guitar", "guitar_strum", "steel_guitar_slide_guitar"}, {}},
        {{"electric_guitar", "guitar_tapping"}, {Tag::distortedGuitar}},
        {{"electric_guitar"}, {Tag::electricGuitar}},
        {{"bass_guitar", "double_bass"}, {}},
        {{"violin_fiddle"}, {Tag::strings}},
        {{"cello"}, {Tag::strings}},
        {{"bowed_string_instrument", "orchestra"}, {Tag::violin, Tag::cello}},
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

// The index is not checked; it relies on the tag being one of the declared enumerators.
const TagInfo& tagInfo(SoundTag t) { return tagTable()[static_cast<size_t>(t)]; }

}  // namespace

std::span<const std::string_view> appleClasses(SoundTag t) { return tagInfo(t).classes; }

std::span<const SoundTag> kin(SoundTag t) { return tagInfo(t).kin; }

// Takes the maximum rather than a sum, so several identifiers for one sound do not add up: speech
// at 0.2 and chatter at 0.6 score 0.6.
std::map<SoundTag, double> soundTagScores(const std::map<std::string, double>& apple) {
    std::map<SoundTag, double> out;
    for (SoundTag t : allSoundTags()) {
        double best = 0;
        for (std::string_view c : appleClasses(t)) {
            // The map's default comparator accepts only std::string keys, hence the temporary copy
            // of the view.
            auto it = apple.find(std::string(c));
            if (it != apple.end()) best = std::max(best, it->second);
        }
        out[t] = best;
    }
    return out;
}

}  // namespace orvane
