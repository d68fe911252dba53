/*
 * Works out from the stored effect settings which effects must run and what the random mix may
 * deal. Names are parsed to kinds at the point of use, and those that match none are passed over.
 * Encoding and decoding go through the shared field helpers.
 */
#include "app/model/effect_settings.h"

#include <array>

#include "app/model/settings_fields.h"

namespace orvane {

std::vector<std::string> EffectSettings::defaultMixPool() {
    std::vector<std::string> pool;
    for (EffectKind k : kAllEffectKinds) pool.emplace_back(toString(k));
    return pool;
}

std::map<std::string, double> EffectSettings::defaultMixChances() {
    std::map<std::string, double> chances;
    for (EffectKind k : kAllEffectKinds) chances.emplace(toString(k), 0.1);
    return chances;
}

std::vector<EffectKind> EffectSettings::active(bool previewing) const {
    // One flag per kind, indexed by enumerator, removes repeats and restores kind order: with
    // `crt` chosen, a pool of `slice` and `dither`, the mix on and `previewing` true, the result
    // is dither, crt, slice.
    std::array<bool, kAllEffectKinds.size()> on{};
    if (auto chosen = parseChoice<EffectKind>(effect)) {
        // With the mix on, resting windows on the original and no preview, the chosen
        // effect is never shown, so it is not run either.
        if (previewing || !mixEnabled || mixRest == MixRest::effect)
            on[static_cast<std::size_t>(*chosen)] = true;
    }
    if (mixEnabled)
        for (const std::string& name : mixPool)
            if (auto k = parseChoice<EffectKind>(name)) on[static_cast<std::size_t>(*k)] = true;

    std::vector<EffectKind> kinds;
    for (EffectKind k : kAllEffectKinds)
        if (on[static_cast<std::size_t>(k)]) kinds.push_back(k);
    return kinds;
}

EffectMix::Settings EffectSettings::mix() const {
    EffectMix::Settings s;
    s.enabled = mixEnabled;
    s.regular = mixRegular;
    s.perTrail = mixPerTrail;
    for (const std::string& name : mixPool) {
        if (!parseChoice<EffectKind>(name)) continue;
        // A chance of 0 present in the map is kept; 0.1 is used only for a missing key.
        auto it = mixChances.find(name);
        s.chances.emplace(name, it != mixChances.end() ? it->second : 0.1);
    }
    return s;
}

Json EffectSettings::encode() const { return encodeFields(*this); }

Result<EffectSettings, JsonError> EffectSettings::decode(const Json& j, std::string path) {
    return decodeFields<EffectSettings>(j, std::move(path));
}

}  // namespace orvane
