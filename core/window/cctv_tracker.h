#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/choice.h"
#include "core/base/geometry.h"
#include "core/window/blob_tracker.h"
#include "core/window/window_lifecycle.h"

namespace orvane {

// The surveillance monitor look: labelled things from the vision results, tracks with ids
// that stay while a thing moves, and the corrupted patches planned on them.
namespace CCTV {

enum class Kind { subject, object, head, face, eye, nose, mouth, ear, torso, arm, leg, foot, hand };

}  // namespace CCTV

template <>
struct Choice<CCTV::Kind> {
    using K = CCTV::Kind;
    static constexpr std::array<ChoiceCase<K>, 13> cases{{
        {K::subject, "subject"},
        {K::object, "object"},
        {K::head, "head"},
        {K::face, "face"},
        {K::eye, "eye"},
        {K::nose, "nose"},
        {K::mouth, "mouth"},
        {K::ear, "ear"},
        {K::torso, "torso"},
        {K::arm, "arm"},
        {K::leg, "leg"},
        {K::foot, "foot"},
        {K::hand, "hand"},
    }};
};

namespace CCTV {

inline constexpr auto allKinds = allCases<Kind>();

// What the object detector reports.
struct Object {
    std::string name;
    Rect rect;
    double confidence = 0;
    bool operator==(const Object&) const = default;
};

// One labelled thing of one frame.
struct Thing {
    Kind kind = Kind::object;
    // "subject", "head", "eye_L" …
    std::string name;
    Rect rect;
    double confidence = 0;
    bool operator==(const Thing&) const = default;
};

// A thing followed over time.
struct Track {
    Kind kind = Kind::object;
    std::string name;
    // The blob id within its name, from 1.
    std::int64_t id = 0;
    Rect rect;
    double confidence = 0;

    // "eye_L#1": unique among the tracks of one update.
    std::string key() const;
    bool operator==(const Track&) const = default;
};

// Detector label → display label; other labels show as they are.
const std::map<std::string, std::string, std::less<>>& objectNames();

using PartBoxes = std::map<WindowLifecycle::Kind, std::vector<Rect>>;

// People, other objects, heads and faces, then the body parts with their sides; a subject
// around everything is put first when the detector saw no person.
std::vector<Thing> describe(std::span<const Rect> faces, const PartBoxes& parts,
                            std::span<const Object> objects);

class Tracker {
public:
    // The tracks, grouped by name in ascending name order. A thing that disappears keeps its
    // track, with its last rectangle and confidence, for up to 6 updates.
    std::vector<Track> update(std::span<const Thing> things);

private:
    std::map<std::string, BlobTracker> trackers_;
    // The kind last seen with each name; never cleared.
    std::map<std::string, Kind> kinds_;
    // The confidence last measured for each live track key.
    std::map<std::string, double> confidences_;
};

}  // namespace CCTV
}  // namespace orvane
