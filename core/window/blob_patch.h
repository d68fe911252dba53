#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/choice.h"
#include "core/base/json_fwd.h"
#include "core/base/result.h"
#include "core/sound/sound_bands.h"

namespace orvane {

// What a blob of the blob scene was found from; the position is the source index used in
// blob ids. Declared here because patch places name them; `BlobScene::Source` is this type.
enum class BlobSceneSource { face, eye, mouth, brow, hand, motion, point };

template <>
struct Choice<BlobSceneSource> {
    using S = BlobSceneSource;
    static constexpr std::array<ChoiceCase<S>, 7> cases{{
        {S::face, "face"},
        {S::eye, "eye"},
        {S::mouth, "mouth"},
        {S::brow, "brow"},
        {S::hand, "hand"},
        {S::motion, "motion"},
        {S::point, "point"},
    }};
};

inline constexpr auto kAllBlobSceneSources = allCases<BlobSceneSource>();

int sourceIndex(BlobSceneSource s);

// Glitch regions of the blob scene; the value is the code of the renderer's region pass.
// `BlobScene::RegionKind` is this type.
enum class BlobSceneRegionKind { invert = 1, mosaic = 2, shuffle = 3, hatch = 4, timeShift = 5, blur = 6 };

template <>
struct Choice<BlobSceneRegionKind> {
    using K = BlobSceneRegionKind;
    static constexpr std::array<ChoiceCase<K>, 6> cases{{
        {K::invert, "invert"},
        {K::mosaic, "mosaic"},
        {K::shuffle, "shuffle"},
        {K::hatch, "hatch"},
        {K::timeShift, "timeShift"},
        {K::blur, "blur"},
    }};
};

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

    enum class Place { anywhere, points, face, eyes, mouth, hands, motion };

    enum class Mode { hits, level };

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

// A stored string that names no case reads as the fallback.
template <>
struct Choice<BlobPatch::Reaction> {
    using R = BlobPatch::Reaction;
    static constexpr std::array<ChoiceCase<R>, 18> cases{{
        {R::burst, "burst"},
        {R::flicker, "flicker"},
        {R::links, "links"},
        {R::invert, "invert"},
        {R::mosaic, "mosaic"},
        {R::shuffle, "shuffle"},
        {R::hatch, "hatch"},
        {R::timeShift, "timeShift"},
        {R::blur, "blur"},
        {R::grow, "grow"},
        {R::shake, "shake"},
        {R::trail, "trail"},
        {R::sparks, "sparks"},
        {R::flash, "flash"},
        {R::sweep, "sweep"},
        {R::colour, "colour"},
        {R::labels, "labels"},
        {R::rewire, "rewire"},
    }};
    static constexpr R fallback = R::burst;
};

template <>
struct Choice<BlobPatch::Place> {
    using P = BlobPatch::Place;
    static constexpr std::array<ChoiceCase<P>, 7> cases{{
        {P::anywhere, "anywhere"},
        {P::points, "points"},
        {P::face, "face"},
        {P::eyes, "eyes"},
        {P::mouth, "mouth"},
        {P::hands, "hands"},
        {P::motion, "motion"},
    }};
    static constexpr P fallback = P::anywhere;
};

template <>
struct Choice<BlobPatch::Mode> {
    using M = BlobPatch::Mode;
    static constexpr std::array<ChoiceCase<M>, 2> cases{{
        {M::hits, "hits"},
        {M::level, "level"},
    }};
    static constexpr M fallback = M::hits;
};

// Stored form: one object with all nine keys; a list is an array of them in list order.
Json encodeBlobPatch(const BlobPatch& patch);
Json encodeBlobPatches(const std::vector<BlobPatch>& patches);
// Lenient key by key: absent or null keys take their defaults, unknown option strings their
// fallbacks; a wrong JSON type for id, on, source, amount, decay or hue fails the patch, and
// one failed patch fails the list.
Result<BlobPatch, JsonError> decodeBlobPatch(const Json& json, const std::string& path = "$");
Result<std::vector<BlobPatch>, JsonError> decodeBlobPatches(const Json& json, const std::string& path = "$");

}  // namespace orvane
