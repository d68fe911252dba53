/*
 * Ranks the scores of one classification, then checks the best tag and a short list of leading
 * tags against the expected ones, letting kin stand in for an expected tag.
 */
#include "core/sound/kit_score.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvane {

KitScore::Verdict KitScore::judge(const std::set<SoundTag>& expected,
                                  const std::map<SoundTag, double>& scores) {
    Verdict v;
    for (const auto& [tag, score] : scores) {
        // Dropped before ranking, so an unexpected "music" or "silence" can neither lead nor use
        // up a leading place.
        if ((tag == SoundTag::music || tag == SoundTag::silence) && !expected.contains(tag)) continue;
        v.ranked.push_back({tag, score});
    }
    // NaN would break the ordering; it ranks below everything.
    auto key = [](double s) { return std::isnan(s) ? -std::numeric_limits<double>::infinity() : s; };
    std::sort(v.ranked.begin(), v.ranked.end(), [&](const Ranked& a, const Ranked& b) {
        // Equal scores fall back to the tag's name, which keeps the order repeatable.
        if (key(a.score) != key(b.score)) return key(a.score) > key(b.score);
        return toString(a.tag) < toString(b.tag);
    });

    std::set<SoundTag> accepted = expected;
    for (SoundTag e : expected)
        for (SoundTag k : kin(e)) accepted.insert(k);

    v.first = !v.ranked.empty() && v.ranked.front().score > 0 && accepted.contains(v.ranked.front().tag);

    std::set<SoundTag> leading;
    // One expected tag looks at the top three, two at the top four; scores not above 0 don't
    // count.
    const size_t lead = expected.size() + 2;
    for (size_t i = 0; i < v.ranked.size() && i < lead; ++i)
        if (v.ranked[i].score > 0) leading.insert(v.ranked[i].tag);

    // With nothing expected this is true.
    v.within = std::all_of(expected.begin(), expected.end(), [&](SoundTag e) {
        if (leading.contains(e)) return true;
        const auto related = kin(e);
        return std::any_of(related.begin(), related.end(), [&](SoundTag k) { return leading.contains(k); });
    });

    if (!v.ranked.empty() && !v.first) v.mistakenFor = v.ranked.front().tag;
    return v;
}

}  // namespace orvane
