/*
 * Rates how strongly each instrument is heard from classifier confidences, guesses a role from a
 * stem file's name, and picks birth rectangles for a role's placement. The constant tables are
 * indexed by enum value, so their order is part of the logic. RoleMap is filled from the standard
 * roles and effects and then overridden; a missing instrument falls back to its standard role,
 * while a missing effect means none, and encode and decode are built around that difference. Apart
 * from the shared standard map, nothing is remembered between calls.
 */
#include "core/sound/instrument.h"

#include <algorithm>
#include <cmath>

#include "core/base/json.h"
#include "core/base/unicode.h"

namespace orvane {

namespace {

using SV = std::string_view;
// Labels are matched by exact spelling against the keys of the confidence map. No label stands in
// two lists, so one confidence raises a single instrument.
constexpr SV kVoiceClasses[] = {"speech", "whispering", "chatter"};
constexpr SV kSingingClasses[] = {"singing", "choir_singing", "rapping", "humming", "yodeling"};
constexpr SV kShoutClasses[] = {"shout", "yell", "screaming", "battle_cry", "children_shouting"};
constexpr SV kLaughterClasses[] = {"laughter",        "giggling", "belly_laugh",
                                   "chuckle_chortle", "snicker",  "baby_laughter"};
constexpr SV kClappingClasses[] = {"clapping", "applause", "finger_snapping", "cheering"};
constexpr SV kWhistlingClasses[] = {"whistling"};
constexpr SV kDrumsClasses[] = {"drum_kit",   "drum",    "snare_drum", "bass_drum",
                                "percussion", "timpani", "tabla"};
constexpr SV kCymbalsClasses[] = {"cymbal", "hi_hat", "tambourine", "gong"};
constexpr SV kGuitarClasses[] = {"guitar",
                                 "electric_guitar",
                                 "acoustic_guitar",
                                 "plucked_string_instrument",
                                 "steel_guitar_slide_guitar",
                                 "guitar_strum",
                                 "guitar_tapping",
                                 "banjo",
                                 "ukulele",
                                 "mandolin"};
constexpr SV kBassGuitarClasses[] = {"bass_guitar", "double_bass"};
constexpr SV kKeysClasses[] = {"piano",      "electric_piano",   "keyboard_musical",
                               "organ",      "electronic_organ", "hammond_organ",
                               "harpsichord"};
constexpr SV kSynthClasses[] = {"synthesizer", "theremin"};
constexpr SV kStringsClasses[] = {"violin_fiddle", "cello", "bowed_string_instrument", "orchestra", "harp"};
constexpr SV kWindsClasses[] = {"brass_instrument", "trumpet",         "trombone",
                                "french_horn",      "saxophone",       "flute",
                                "clarinet",         "wind_instrument", "harmonica"};
constexpr SV kMusicClasses[] = {"music"};

// Entries follow the order of Instrument, as the enum value is the index; a new instrument needs
// its entry at the same position here, in kBands and in kStandardRoles.
constexpr std::array<std::span<const SV>, 15> kClasses = {
    kVoiceClasses,     kSingingClasses, kShoutClasses,   kLaughterClasses, kClappingClasses,
    kWhistlingClasses, kDrumsClasses,   kCymbalsClasses, kGuitarClasses,   kBassGuitarClasses,
    kKeysClasses,      kSynthClasses,   kStringsClasses, kWindsClasses,    kMusicClasses};

constexpr SoundBand kVoiceBand[] = {SoundBand::voice};
constexpr SoundBand kVoiceHighBands[] = {SoundBand::voice, SoundBand::high};
constexpr SoundBand kBassBand[] = {SoundBand::bass};
constexpr SoundBand kHighBand[] = {SoundBand::high};
constexpr std::span<const SoundBand> kNoBands{};

// Same order as kClasses: index 4, clapping, listens on two bands, while index 8, guitar, has an
// empty span.
constexpr std::array<std::span<const SoundBand>, 15> kBands = {
    kVoiceBand, kVoiceBand, kVoiceBand, kVoiceBand, kVoiceHighBands, kVoiceBand, kBassBand, kHighBand,
    kNoBands,   kBassBand,  kNoBands,   kNoBands,   kNoBands,        kNoBands,   kNoBands};

using R = InstrumentRole;
// A forgotten trailing entry would still compile and be zero-initialised to hit, the first
// enumerator, not to silent.
constexpr std::array<InstrumentRole, 15> kStandardRoles = {
    R::voice,  R::voice, R::voice,  R::voice,  R::hit,    R::voice,  R::hit,   R::sparkle,
    R::silent, R::bass,  R::silent, R::silent, R::silent, R::silent, R::silent};

// Indexed by InstrumentRole, so sparkle reads "hat" and silent reads "pad".
constexpr std::array<std::string_view, 5> kWords = {"kick", "bass", "voice", "hat", "pad"};

}  // namespace

std::span<const std::string_view> instrumentClasses(Instrument i) { return kClasses[static_cast<size_t>(i)]; }

std::span<const SoundBand> instrumentBands(Instrument i) { return kBands[static_cast<size_t>(i)]; }

// Every instrument gets an entry, so callers can tell "not heard" (0) from a reading without
// testing for a missing key.
std::map<Instrument, double> instrumentPresence(const std::map<std::string, double>& confidences) {
    std::map<Instrument, double> out;
    for (Instrument i : kAllInstruments) {
        double best = 0;
        for (std::string_view c : instrumentClasses(i)) {
            auto it = confidences.find(std::string(c));
            // The strongest label wins rather than the sum: guitar 0.2 and banjo 0.6 give 0.6.
            // With `best` as first argument, std::max also passes over a NaN confidence.
            if (it != confidences.end()) best = std::max(best, it->second);
        }
        out[i] = best;
    }
    return out;
}

// Filters the candidates by placement, gives each survivor a sort key and returns the first
// `count`. The result may be shorter than `count`, or empty, when few candidates qualify.
std::vector<Rect> choose(RolePlacement placement, std::span<const Rect> candidates, int count) {
    if (count <= 0) return {};
    // Distance of the rectangle's middle from the centre of the unit square, by the larger axis: 0
    // at the centre, 1 on the border. A middle at (0.9, 0.5) gives 0.8.
    auto distance = [](const Rect& r) {
        return 2 * std::max(std::abs(r.midX() - 0.5), std::abs(r.midY() - 0.5));
    };
    struct Keyed {
        Rect rect;
        double key;  // larger first
    };
    std::vector<Keyed> kept;
    for (const Rect& r : candidates) {
        switch (placement) {
            case RolePlacement::centre:
                // Trades size against closeness: area 0.04 in the exact centre scores 0.04 × 1.2 =
                // 0.048 and beats area 0.08 at distance 0.8, which scores 0.08 × 0.4 = 0.032.
                if (distance(r) < 0.9) kept.push_back({r, r.area() * (1.2 - distance(r))});
                break;
            case RolePlacement::low:
                // Only middles in the bottom third qualify, as y grows downwards; the widest come
                // first.
                if (r.midY() >= 2.0 / 3.0) kept.push_back({r, r.width()});
                break;
            case RolePlacement::edges:
                // The area is negated because larger keys sort first, so the smallest rectangles
                // lead.
                if (distance(r) >= 0.5) kept.push_back({r, -r.area()});
                break;
            case RolePlacement::mouth:
            case RolePlacement::none:
                // These placements take no rectangle from the candidates, whatever `count` is.
                return {};
        }
    }
    // Stable, so candidates with equal keys keep the caller's order and the choice is repeatable.
    std::stable_sort(kept.begin(), kept.end(), [](const Keyed& a, const Keyed& b) { return a.key > b.key; });
    std::vector<Rect> out;
    for (const Keyed& k : kept) {
        if (static_cast<int>(out.size()) >= count) break;
        out.push_back(k.rect);
    }
    return out;
}

std::string_view roleWord(InstrumentRole r) { return kWords[static_cast<size_t>(r)]; }

// Converts by position, which holds only while both enums keep matching orders: hit → centre, bass
// → low, voice → mouth, sparkle → edges, silent → none.
RolePlacement rolePlacement(InstrumentRole r) { return static_cast<RolePlacement>(static_cast<int>(r)); }

std::optional<SoundBand> roleBand(InstrumentRole r) {
    switch (r) {
        case InstrumentRole::hit:
        case InstrumentRole::bass:
            return SoundBand::bass;
        case InstrumentRole::voice:
            return SoundBand::voice;
        case InstrumentRole::sparkle:
            return SoundBand::high;
        case InstrumentRole::silent:
            return std::nullopt;
    }
    // Reached only by a value outside the enumeration; leaving out a default case lets the
    // compiler warn when a new role is not handled.
    return std::nullopt;
}

std::optional<std::string_view> standardEffect(InstrumentRole r) {
    switch (r) {
        case InstrumentRole::hit:
            return "dither";
        case InstrumentRole::bass:
            return "crt";
        case InstrumentRole::sparkle:
            return "datamosh";
        case InstrumentRole::voice:
        case InstrumentRole::silent:
            return std::nullopt;
    }
    return std::nullopt;
}

InstrumentRole standardRole(Instrument i) { return kStandardRoles[static_cast<size_t>(i)]; }

// Tests keyword groups in a fixed order and returns at the first match, so the order settles names
// that fit several roles. A name that matches nothing, or is empty, is silent.
InstrumentRole standardRoleForFileName(std::string_view fileName) {
    // Last path component without its extension, lower-cased.
    while (!fileName.empty() && fileName.back() == '/') fileName.remove_suffix(1);
    if (auto slash = fileName.rfind('/'); slash != std::string_view::npos) fileName.remove_prefix(slash + 1);
    // A dot in first place is kept, so ".kick" does not become an empty name.
    if (auto dot = fileName.rfind('.'); dot != std::string_view::npos && dot > 0)
        fileName = fileName.substr(0, dot);
    const std::string name = toLowerUtf8(fileName);

    // Words are runs of letters and numbers, by their Unicode properties: quotes, dashes and
    // spaces of any script split them; a combining mark stays with the letter before it.
    std::vector<std::string> words;
    std::string word;
    for (size_t i = 0; i < name.size();) {
        const size_t from = i;
        const char32_t c = nextCodePoint(name, i);
        // `from` marks the first byte of the code point and `i` the byte after it, so a multi-byte
        // letter is copied whole. "kick_01" splits into "kick" and "01".
        if (isLetter(c) || isNumber(c) || (isCombiningMark(c) && !word.empty())) {
            word.append(name, from, i - from);
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            word.clear();
        }
    }
    if (!word.empty()) words.push_back(std::move(word));

    // `parts` match anywhere in the name, even inside a word; `exact` must equal a whole word.
    // Short forms such as "oh" go in `exact`, or "john" would match.
    auto has = [&](std::initializer_list<std::string_view> parts,
                   std::initializer_list<std::string_view> exact) {
        for (auto p : parts)
            if (name.find(p) != std::string::npos) return true;
        for (const auto& w : words)
            for (auto e : exact)
                if (w == e) return true;
        return false;
    };
    // Accepts "toms", or "tom" followed by nothing but numbers: "tom" and "tom12" pass, "tomato"
    // does not.
    auto isTom = [&] {
        for (const auto& w : words) {
            if (w == "toms") return true;
            if (w.size() < 3 || w.compare(0, 3, "tom") != 0) continue;
            bool numbers = true;
            for (size_t i = 3; i < w.size() && numbers;) numbers = isNumber(nextCodePoint(w, i));
            if (numbers) return true;
        }
        return false;
    };

    // Tested first so that "drum room" or "kick bleed" stays silent instead of taking the role of
    // the drum it names.
    if (has({"overhead", "room", "ambien", "reference", "rough", "ruff", "bleed"}, {"oh", "amb", "mix"}))
        return InstrumentRole::silent;
    if (has({"vox", "vocal", "voice", "choir", "rap", "acapella", "singer"}, {"voc", "bv", "bvs"}))
        return InstrumentRole::voice;
    if (isTom()) return InstrumentRole::hit;
    if (has({"kick", "snare", "clap"}, {"bd", "sd", "kik"})) return InstrumentRole::hit;
    if (has({"hat", "perc", "shaker", "cymbal", "ride", "crash", "tamb", "conga", "bongo", "cowbell", "clave",
             "guiro", "timbal", "triangle", "snap", "cabasa", "agogo", "arp"},
            {"hh"}))
        return InstrumentRole::sparkle;
    // Comes after the cymbal and percussion words, so "drum shaker" is sparkle, and before the
    // bass words, so "bass drum" is a hit.
    if (has({"drum"}, {})) return InstrumentRole::hit;
    if (has({"bass", "sub", "808"}, {})) return InstrumentRole::bass;
    return InstrumentRole::silent;
}

RoleMap::RoleMap() {
    for (Instrument i : kAllInstruments) roles[i] = standardRole(i);
    for (InstrumentRole r : kAllInstrumentRoles)
        if (auto e = standardEffect(r)) effects[r] = std::string(*e);
}

// Built on the first call; the language makes that initialisation thread-safe.
const RoleMap& RoleMap::standard() {
    static const RoleMap map;
    return map;
}

InstrumentRole RoleMap::role(Instrument i) const {
    auto it = roles.find(i);
    return it != roles.end() ? it->second : standardRole(i);
}

std::optional<std::string> RoleMap::effect(InstrumentRole r) const {
    auto it = effects.find(r);
    if (it == effects.end()) return std::nullopt;
    return it->second;
}

// Asks role() rather than reading `roles`, so an instrument without an entry is listed under its
// standard role.
std::vector<Instrument> RoleMap::instruments(InstrumentRole r) const {
    std::vector<Instrument> out;
    for (Instrument i : kAllInstruments)
        if (role(i) == r) out.push_back(i);
    return out;
}

Json RoleMap::encode() const {
    Json instruments = Json::object();
    for (const auto& [i, r] : roles) instruments[std::string(toString(i))] = std::string(toString(r));
    Json fx = Json::object();
    // A role without an effect is written as "" instead of being left out; decode starts from the
    // standard effects, so an omitted role would get its standard effect back.
    for (InstrumentRole r : kAllInstrumentRoles) fx[std::string(toString(r))] = effect(r).value_or("");
    return Json{{"instruments", std::move(instruments)}, {"effects", std::move(fx)}};
}

Result<RoleMap, JsonError> RoleMap::decode(const Json& j, const std::string& path) {
    if (!j.is_object()) return fail(JsonError{path, "expected an object"});
    RoleMap map;
    // Both members are objects of strings; unknown names inside are skipped so that maps
    // written by later versions still load.
    auto stringsOf = [&](const char* key) -> Result<const Json*, JsonError> {
        auto it = j.find(key);
        // A missing member is no error: the null pointer leaves that half of the map standard.
        if (it == j.end()) return static_cast<const Json*>(nullptr);
        const std::string where = path + "." + key;
        if (!it->is_object()) return fail(JsonError{where, "expected an object"});
        // Checks each value, even under unknown names, before anything is applied, so the get_ref
        // calls below cannot meet another type. The error path names the entry, such as
        // "$.effects.hit".
        for (const auto& [k, v] : it->items())
            if (!v.is_string()) return fail(JsonError{where + "." + k, "expected a string"});
        return &*it;
    };

    auto instruments = stringsOf("instruments");
    if (!instruments) return fail(instruments.error());
    if (const Json* obj = *instruments) {
        for (const auto& [k, v] : obj->items()) {
            auto i = parseChoice<Instrument>(k);
            auto r = parseChoice<InstrumentRole>(v.get_ref<const std::string&>());
            // An unknown role name leaves the instrument's standard role in place.
            if (i && r) map.roles[*i] = *r;
        }
    }

    auto effects = stringsOf("effects");
    if (!effects) return fail(effects.error());
    if (const Json* obj = *effects) {
        for (const auto& [k, v] : obj->items()) {
            auto r = parseChoice<InstrumentRole>(k);
            if (!r) continue;
            const auto& name = v.get_ref<const std::string&>();
            // Erasing is what carries "no effect" across a save and load, as the map starts with
            // the standard effects filled in.
            if (name.empty())
                map.effects.erase(*r);
            else
                map.effects[*r] = name;
        }
    }
    return map;
}

}  // namespace orvane
