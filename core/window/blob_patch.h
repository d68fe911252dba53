#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/base/result.h"
#include "core/sound/sound_bands.h"

namespace orvane {

// What a blob of the blob scene was found from; the position is the source index used in
// blob ids. Declared here because patch places name them; `BlobScene::Source` is this type.
enum class BlobSceneSource { face, eye, mouth, brow, hand, motion, point };

inline constexpr std::array<BlobSceneSource, 7> kAllBlobSceneSources = {
    BlobSceneSource::face, BlobSceneSource::eye,    BlobSceneSource::mouth, BlobSceneSource::brow,
    BlobSceneSource::hand, BlobSceneSource::motion, BlobSceneSource::point,
};

std::string_view toString(BlobSceneSource s);
std::optional<BlobSceneSource> parseBlobSceneSource(std::string_view s);
int sourceIndex(BlobSceneSource s);

// Glitch regions of the blob scene; the value is the code of the renderer's region pass.
// `BlobScene::RegionKind` is this type.
enum class BlobSceneRegionKind { invert = 1, mosaic = 2, shuffle = 3, hatch = 4, timeShift = 5, blur = 6 };

std::string_view toString(BlobSceneRegionKind k);
std::optional<BlobSceneRegionKind> blobSceneRegionKind(int code);

// One link of the blob scene's patch bay: a sound signal, what the picture does and where,
// with a strength, a fall time and a colour.
struct BlobPatch {
    enum class Reaction {
        burst,
        flicker,
        links,
        invert,
        mosaic,
        shuffle,
        hatch,
        timeShift,
        blur,
        grow,
        shake,
        trail,
        sparks,
        flash,
        sweep,
        colour,
        labels,
        rewire,
    };
    static constexpr std::array<Reaction, 18> allReactions = {
        Reaction::burst,   Reaction::flicker, Reaction::links,     Reaction::invert, Reaction::mosaic,
        Reaction::shuffle, Reaction::hatch,   Reaction::timeShift, Reaction::blur,   Reaction::grow,
        Reaction::shake,   Reaction::trail,   Reaction::sparks,    Reaction::flash,  Reaction::sweep,
        Reaction::colour,  Reaction::labels,  Reaction::rewire,
    };

    enum class Place { anywhere, points, face, eyes, mouth, hands, motion };
    static constexpr std::array<Place, 7> allPlaces = {
        Place::anywhere, Place::points, Place::face, Place::eyes, Place::mouth, Place::hands, Place::motion};

    enum class Mode { hits, level };
    static constexpr std::array<Mode, 2> allModes = {Mode::hits, Mode::level};

    // Source keys are plain strings so that stem tracks and zones can be named freely.
    struct Sources {
        static constexpr std::string_view pulse = "pulse";
        static constexpr std::string_view kick = "kick";
        static constexpr std::string_view snare = "snare";
        static constexpr std::string_view hats = "hats";
        static constexpr std::string_view bass = "bass";
        static constexpr std::string_view voice = "voice";
        static constexpr std::string_view beat = "beat";
        static constexpr std::string_view bar = "bar";
        static constexpr std::string_view chord = "chord";
        static constexpr std::string_view drop = "drop";
        static constexpr std::string_view loudness = "loudness";
        static constexpr std::string_view zonePrefix = "zone:";
        static constexpr std::string_view trackPrefix = "track:";

        // The eighteen keys the patch bay offers, in its order.
        static const std::vector<std::string>& all();
        // "zone:" and the zone's case name (`SoundReactor::Zone` is this type).
        static std::string zone(SoundZone zone);
        static std::string track(std::string_view name);
        // The name after "track:", or nothing for any other key.
        static std::optional<std::string> trackName(std::string_view key);
    };

    static constexpr double white = -1;
    static constexpr double harmony = -2;

    std::int64_t id = 0;
    bool on = true;
    std::string source{Sources::pulse};
    Reaction reaction = Reaction::burst;
    Place place = Place::anywhere;
    Mode mode = Mode::hits;
    double amount = 0.7;
    // Seconds to fall back after a hit, or to release when the level drops.
    double decay = 0.3;
    // -1 white, -2 the harmony's colour, 0 and above a fixed hue (1 and above kept as given).
    double hue = -1;

    // What a stored patch with no keys reads as.
    BlobPatch() = default;
    BlobPatch(std::int64_t id, std::string source, Reaction reaction, Place place, Mode mode, double amount,
              double decay, double hue)
        : id(id),
          source(std::move(source)),
          reaction(reaction),
          place(place),
          mode(mode),
          amount(amount),
          decay(decay),
          hue(hue) {}

    bool operator==(const BlobPatch&) const = default;

    static const std::vector<BlobPatch>& standard();
    // A patch set for stem tracks, chosen by words in their names.
    static std::vector<BlobPatch> suggested(const std::vector<std::string>& tracks);

    // The region kind a reaction draws, if it is one of the six region reactions.
    static std::optional<BlobSceneRegionKind> region(Reaction reaction);
    // Whether a patch at this place acts on blobs of this source.
    static bool holds(Place place, BlobSceneSource source);
};

std::string_view toString(BlobPatch::Reaction r);
std::optional<BlobPatch::Reaction> parseBlobPatchReaction(std::string_view s);
std::string_view toString(BlobPatch::Place p);
std::optional<BlobPatch::Place> parseBlobPatchPlace(std::string_view s);
std::string_view toString(BlobPatch::Mode m);
std::optional<BlobPatch::Mode> parseBlobPatchMode(std::string_view s);

// Stored form: one object with all nine keys; a list is an array of them in list order.
Json encodeBlobPatch(const BlobPatch& patch);
Json encodeBlobPatches(const std::vector<BlobPatch>& patches);
// Lenient key by key: absent or null keys take their defaults, unknown option strings their
// fallbacks; a wrong JSON type for id, on, source, amount, decay or hue fails the patch, and
// one failed patch fails the list.
Result<BlobPatch, JsonError> decodeBlobPatch(const Json& json, const std::string& path = "$");
Result<std::vector<BlobPatch>, JsonError> decodeBlobPatches(const Json& json, const std::string& path = "$");

}  // namespace orvane
