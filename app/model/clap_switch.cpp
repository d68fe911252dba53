/*
 * Builds the round of effect names and steps through it, and moves the settings to and from the
 * user defaults as one JSON object. The round is rebuilt on each step from the current settings,
 * so no position is kept: the caller passes the current name and gets the next.
 */
#include "app/model/clap_switch.h"

#include <algorithm>
#include <string_view>

#include "app/model/effect_kind.h"
#include "app/model/effect_settings.h"
#include "app/model/stored_data.h"
#include "core/base/json.h"

namespace orvane {

namespace {
constexpr std::string_view kClapSwitchKey = "clapSwitch";
}  // namespace

std::vector<std::string> ClapSwitch::stops() const {
    std::vector<std::string> out;
    if (includesOriginal) out.emplace_back(EffectSettings::kNone);
    // Walks the kinds rather than the chosen list, so the list's order and duplicates have no
    // influence and unknown names drop out. A list of only unknown names adds no stop, whereas an
    // empty list adds every kind.
    for (EffectKind k : kAllEffectKinds) {
        const std::string name(toString(k));
        if (effects.empty() || std::find(effects.begin(), effects.end(), name) != effects.end())
            out.push_back(name);
    }
    return out;
}

std::string ClapSwitch::next(const std::string& current) const {
    const std::vector<std::string> round = stops();
    if (round.empty()) return current;
    auto it = std::find(round.begin(), round.end(), current);
    // The current effect may have been taken out of the round; stepping then starts from its
    // beginning.
    if (it == round.end()) return round.front();
    ++it;
    // With stops none, A, B: from A comes B, from B comes none. A round of one stop returns that
    // stop.
    return it == round.end() ? round.front() : *it;
}

Json ClapSwitch::encode() const {
    return Json{{"enabled", enabled},
                {"sensitivity", sensitivity},
                {"effects", effects},
                {"includesOriginal", includesOriginal}};
}

ClapSwitch ClapSwitch::decode(const Json& j) {
    ClapSwitch out;
    if (!j.is_object()) return out;
    // Gives a pointer into `j`, or null for a missing key, so each line below leaves the default
    // alone in that case.
    auto field = [&](const char* key) -> const Json* {
        auto it = j.find(key);
        return it == j.end() ? nullptr : &*it;
    };
    if (const Json* v = field("enabled")) out.enabled = jsonBool(*v).value_or(out.enabled);
    if (const Json* v = field("sensitivity")) out.sensitivity = jsonDouble(*v).value_or(out.sensitivity);
    if (const Json* v = field("effects")) out.effects = jsonArrayOf(*v, jsonString).value_or(out.effects);
    if (const Json* v = field("includesOriginal"))
        out.includesOriginal = jsonBool(*v).value_or(out.includesOriginal);
    return out;
}

void ClapSwitch::save(UserDefaults& defaults) const { saveJsonData(defaults, kClapSwitchKey, encode()); }

void ClapSwitch::save() const { save(*UserDefaults::standard()); }

ClapSwitch ClapSwitch::load(const UserDefaults& defaults) {
    auto j = loadJsonData(defaults, kClapSwitchKey);
    // When nothing could be loaded the defaults apply, which leaves clapping switched off.
    return j ? decode(*j) : ClapSwitch();
}

ClapSwitch ClapSwitch::load() { return load(*UserDefaults::standard()); }

}  // namespace orvane
