/*
 * Provides the patch bay's presets, its matching rules and its JSON form. Source keys are strings
 * built from fixed prefixes, so a patch suggested for a stem carries the track's own name and
 * trackName can take it out again. Encoding writes options as strings; decoding starts from a
 * default patch, overwrites what is present and lets the reader hold an error until the end. Lists
 * are decoded patch by patch and succeed only as a whole.
 */
#include "core/window/blob_patch.h"

#include <algorithm>
#include <cctype>

#include "core/base/json.h"

namespace orvane {

int sourceIndex(BlobSceneSource s) { return static_cast<int>(s); }

std::optional<BlobSceneRegionKind> blobSceneRegionKind(int code) {
    // Checked before the cast so that the result is a declared case; 0 and 7 both give nothing.
    if (code < 1 || code > 6) return std::nullopt;
    return static_cast<BlobSceneRegionKind>(code);
}

const std::vector<std::string>& BlobPatch::Sources::all() {
    // Built once on first use, with the fixed signals first and the zones after them, so callers
    // can hold the reference.
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> out;
        for (auto key : {pulse, kick, snare, hats, bass, voice, beat, bar, chord, drop, loudness})
            out.emplace_back(key);
        for (auto z : kAllSoundZones) out.push_back(zone(z));
        return out;
    }();
    return keys;
}

std::string BlobPatch::Sources::zone(SoundZone zone) {
    return std::string(zonePrefix) + std::string(toString(zone));
}

std::string BlobPatch::Sources::track(std::string_view name) {
    return std::string(trackPrefix) + std::string(name);
}

std::optional<std::string> BlobPatch::Sources::trackName(std::string_view key) {
    // A key that is just the prefix still counts as a track, with an empty name.
    if (!key.starts_with(trackPrefix)) return std::nullopt;
    return std::string(key.substr(trackPrefix.size()));
}

const std::vector<BlobPatch>& BlobPatch::standard() {
    static const std::vector<BlobPatch> patches = {
        BlobPatch(1, std::string(Sources::pulse), Reaction::burst, Place::anywhere, Mode::hits, 0.7, 0.35,
                  harmony),
        BlobPatch(2, std::string(Sources::snare), Reaction::links, Place::anywhere, Mode::hits, 0.8, 0.16,
                  white),
        BlobPatch(3, std::string(Sources::hats), Reaction::flicker, Place::anywhere, Mode::hits, 0.25, 0.05,
                  white),
        BlobPatch(4, std::string(Sources::hats), Reaction::sparks, Place::points, Mode::hits, 0.6, 0.06,
                  white),
    };
    return patches;
}

namespace {

bool containsAny(const std::string& name, std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(),
                       [&](std::string_view w) { return name.find(w) != std::string::npos; });
}

std::string lowerCased(const std::string& s) {
    std::string out = s;
    // tolower is undefined for negative values other than EOF, so each char goes through unsigned
    // char first.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

// Goes through the tracks in order and gives each one patch, or two for a snare. The first word
// group that matches decides, by substring, so the order of the tests matters: "Synth Bass" is
// taken as bass because that group is tested before the one with synth. Some repeated kinds get
// varied reactions, through made or the two cycle counters.
std::vector<BlobPatch> BlobPatch::suggested(const std::vector<std::string>& tracks) {
    std::vector<BlobPatch> out;
    std::int64_t nextID = 1;
    int melodic = 0;
    int other = 0;
    const auto made = [&](Reaction r) {
        return std::any_of(out.begin(), out.end(), [&](const BlobPatch& p) { return p.reaction == r; });
    };
    for (const std::string& track : tracks) {
        const std::string name = lowerCased(track);
        // The key keeps the track's original spelling; the lower-cased copy serves only for
        // matching.
        const std::string source = Sources::track(track);
        const auto add = [&](Reaction r, Place p, Mode m, double amount, double decay, double hue) {
            out.emplace_back(nextID++, source, r, p, m, amount, decay, hue);
        };
        if (containsAny(name, {"kick", "bd", "kik"})) {
            add(Reaction::burst, Place::points, Mode::hits, 0.7, 0.35, harmony);
        } else if (containsAny(name, {"snare", "clap", "sd"})) {
            add(Reaction::links, Place::anywhere, Mode::hits, 0.9, 0.18, white);
            add(Reaction::invert, Place::points, Mode::hits, 0.8, 0.12, white);
        } else if (containsAny(name, {"hat", "hh", "perc", "shaker", "tamb", "ride", "cymbal"})) {
            // The first hat-like track flickers; later ones all get sparks, as flicker is then
            // present.
            add(made(Reaction::flicker) ? Reaction::sparks : Reaction::flicker, Place::points, Mode::hits,
                0.35, 0.06, white);
        } else if (containsAny(name, {"bass", "sub", "808"})) {
            add(Reaction::grow, Place::motion, Mode::level, 0.5, 0.25, white);
        } else if (containsAny(name, {"vox", "vocal", "voice", "sing", "choir"})) {
            // Labels go to the first voice only; later voices get a mosaic at the mouth.
            if (made(Reaction::labels))
                add(Reaction::mosaic, Place::mouth, Mode::level, 0.6, 0.3, white);
            else
                add(Reaction::labels, Place::mouth, Mode::level, 1.0, 0.4, white);
        } else if (containsAny(name, {"synth", "pad", "key", "piano", "string", "organ", "lead", "guitar"})) {
            static constexpr std::pair<Reaction, Place> cycle[] = {
                {Reaction::trail, Place::anywhere},
                {Reaction::colour, Place::anywhere},
                {Reaction::grow, Place::motion},
                {Reaction::sweep, Place::anywhere},
            };
            const auto [r, p] = cycle[melodic % 4];
            ++melodic;
            // The counter has already moved on, so the first colour patch, for the second melodic
            // track, gets 2 / 5 = 0.4 and the next, for the sixth, 6 / 5 = 1.2.
            add(r, p, Mode::level, 0.6, 0.6, r == Reaction::colour ? melodic / 5.0 : white);
        } else {
            static constexpr std::pair<Reaction, Place> cycle[] = {
                {Reaction::mosaic, Place::hands},     {Reaction::shuffle, Place::motion},
                {Reaction::invert, Place::points},    {Reaction::hatch, Place::face},
                {Reaction::timeShift, Place::motion}, {Reaction::blur, Place::eyes},
                {Reaction::shake, Place::anywhere},   {Reaction::grow, Place::points},
                {Reaction::colour, Place::anywhere},
            };
            // Tracks that match no group walk through nine reactions, the tenth such track
            // starting over with mosaic.
            const auto [r, p] = cycle[other % 9];
            ++other;
            add(r, p, Mode::hits, 0.8, 0.4, r == Reaction::colour ? other / 9.0 : white);
        }
    }
    return out;
}

std::optional<BlobSceneRegionKind> BlobPatch::region(Reaction reaction) {
    switch (reaction) {
        case Reaction::invert:
            return BlobSceneRegionKind::invert;
        case Reaction::mosaic:
            return BlobSceneRegionKind::mosaic;
        case Reaction::shuffle:
            return BlobSceneRegionKind::shuffle;
        case Reaction::hatch:
            return BlobSceneRegionKind::hatch;
        case Reaction::timeShift:
            return BlobSceneRegionKind::timeShift;
        case Reaction::blur:
            return BlobSceneRegionKind::blur;
        default:
            return std::nullopt;
    }
}

bool BlobPatch::holds(Place place, BlobSceneSource source) {
    using S = BlobSceneSource;
    switch (place) {
        case Place::anywhere:
            return true;
        case Place::points:
            return source == S::point;
        case Place::face:
            return source == S::face;
        case Place::eyes:
            // Brows count as eyes, so an eye patch acts on both kinds of blob.
            return source == S::eye || source == S::brow;
        case Place::mouth:
            return source == S::mouth;
        case Place::hands:
            return source == S::hand;
        case Place::motion:
            return source == S::motion;
    }
    return false;
}

Json encodeBlobPatch(const BlobPatch& patch) {
    // Options are written as strings, so stored patches don't depend on the numeric order of the
    // enums.
    return Json{
        {"id", patch.id},
        {"on", patch.on},
        {"source", patch.source},
        {"reaction", std::string(toString(patch.reaction))},
        {"place", std::string(toString(patch.place))},
        {"mode", std::string(toString(patch.mode))},
        {"amount", patch.amount},
        {"decay", patch.decay},
        {"hue", patch.hue},
    };
}

Json encodeBlobPatches(const std::vector<BlobPatch>& patches) {
    Json out = Json::array();
    for (const auto& p : patches) out.push_back(encodeBlobPatch(p));
    return out;
}

namespace {

// Absent or null leaves the default; any other value must decode.
template <class T, class Decode>
void readLenient(JsonReader& reader, std::string_view key, T& out, Decode decode) {
    const Json* v = reader.find(key);
    if (!v || v->is_null()) return;
    // A failed decode leaves the default in place and marks the reader, so the caller can go on
    // reading keys and check once at the end.
    if (auto d = decode(*v))
        out = std::move(*d);
    else
        reader.fail(key, "unexpected value");
}

// Absent, null, a wrong type or an unknown string all give the fallback.
template <ChoiceEnumWithFallback T>
T readChoice(const JsonReader& reader, std::string_view key) {
    const Json* v = reader.find(key);
    // Testing for a string first makes the get_ref below valid. The reader is never failed here,
    // so "reaction": 5 reads as burst while "amount": "0.7" rejects the patch.
    if (!v || !v->is_string()) return Choice<T>::fallback;
    return choiceOrFallback<T>(v->get_ref<const std::string&>());
}

}  // namespace

Result<BlobPatch, JsonError> decodeBlobPatch(const Json& json, const std::string& path) {
    JsonReader reader(json, path);
    // The reader can be in error before any key is read, so this check comes first.
    if (!reader.ok()) return fail(*reader.error());
    BlobPatch p;
    readLenient(reader, "id", p.id, jsonInt64);
    readLenient(reader, "on", p.on, jsonBool);
    readLenient(reader, "source", p.source, jsonString);
    p.reaction = readChoice<BlobPatch::Reaction>(reader, "reaction");
    p.place = readChoice<BlobPatch::Place>(reader, "place");
    p.mode = readChoice<BlobPatch::Mode>(reader, "mode");
    readLenient(reader, "amount", p.amount, jsonDouble);
    readLenient(reader, "decay", p.decay, jsonDouble);
    readLenient(reader, "hue", p.hue, jsonDouble);
    // Failures noted by the lenient reads surface here, and the partly filled patch is dropped.
    if (!reader.ok()) return fail(*reader.error());
    return p;
}

Result<std::vector<BlobPatch>, JsonError> decodeBlobPatches(const Json& json, const std::string& path) {
    if (!json.is_array()) return fail(JsonError{path, "expected an array"});
    std::vector<BlobPatch> out;
    out.reserve(json.size());
    for (std::size_t i = 0; i < json.size(); ++i) {
        // The index goes into the path so that an error names its element, such as $[2] for the
        // third.
        auto p = decodeBlobPatch(json[i], path + "[" + std::to_string(i) + "]");
        if (!p) return fail(p.error());
        out.push_back(std::move(p.value()));
    }
    return out;
}

}  // namespace orvane
