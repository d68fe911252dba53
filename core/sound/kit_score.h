#pragma once

#include <map>
#include <optional>
#include <set>
#include <vector>

#include "core/sound/sound_tag.h"

namespace orvane {

// Judges one classification of a reference sound against the tags it should have got.
struct KitScore {
    struct Ranked {
        SoundTag tag = SoundTag::speech;
        double score = 0;
        bool operator==(const Ranked&) const = default;
    };

    struct Verdict {
        std::vector<Ranked> ranked;           // best first
        bool first = false;                   // the best tag is right (or kin of a right one)
        bool within = false;                  // every expected tag is among the leading tags
        std::optional<SoundTag> mistakenFor;  // the best tag when it is wrong
        bool operator==(const Verdict&) const = default;
    };

    // `scores` as `soundTagScores` gives them. "music" and "silence" are ranked only when
    // expected; a score that is no number ranks last and counts as nothing heard.
    static Verdict judge(const std::set<SoundTag>& expected, const std::map<SoundTag, double>& scores);
};

}  // namespace orvane
