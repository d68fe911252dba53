/*
 * Turns the vision results of one frame into named things, then follows those things from frame to
 * frame. Describing a frame keeps no state; it gives each thing a kind, a name and a confidence,
 * and adds a side to the names of paired parts. The tracker groups the things by name and runs a
 * separate blob tracker for each, so a track never moves from one name to another. Kinds and
 * confidences are remembered beside the blob trackers, because those are given rectangles only.
 */
#include "core/window/cctv_tracker.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "core/window/body_parts.h"

namespace orvane::CCTV {

namespace {

// Links a part's window kind to its label. The confidence is a fixed figure for display, since the
// part boxes carry no measured one.
struct PartRow {
    WindowLifecycle::Kind window;
    Kind kind;
    std::string_view name;
    double confidence;
};

using WK = WindowLifecycle::Kind;
// Parts that come in pairs get a side; arms and legs are merged first, since their boxes
// overlap where the limbs cross.
constexpr PartRow pairedParts[] = {
    {WK::eye, Kind::eye, "eye", 0.972},
    {WK::ear, Kind::ear, "ear", 0.911},
    {WK::hand, Kind::hand, "hand", 0.947},
    {WK::foot, Kind::foot, "foot", 0.903},
};
constexpr PartRow mergedParts[] = {
    {WK::arm, Kind::arm, "arm", 0.936},
    {WK::leg, Kind::leg, "leg", 0.958},
};
// These get no side, so two noses share the name "nose" and differ only by track id.
constexpr PartRow singleParts[] = {
    {WK::nose, Kind::nose, "nose", 0.94},
    {WK::mouth, Kind::mouth, "mouth", 0.951},
    {WK::torso, Kind::torso, "torso", 0.971},
};

// "L" or "R": the side of the picture the part lies on, relative to its owner's mid line.
std::string_view side(const Rect& part, std::span<const Rect> faces, std::span<const Rect> people) {
    const Point c = part.center();
    // A face that contains the part's centre decides first. With the face's middle at 0.4, an eye
    // at 0.37 is "L"; one exactly on the middle is "R".
    for (const Rect& face : faces) {
        if (face.contains(c)) return c.x < face.midX() ? "L" : "R";
    }
    // Compares horizontal distance only, and the first owner wins a tie. It reads owners[0], so
    // the list must not be empty; both calls check that.
    const auto nearest = [&](std::span<const Rect> owners) {
        const Rect* best = &owners[0];
        for (const Rect& owner : owners) {
            if (std::fabs(owner.midX() - c.x) < std::fabs(best->midX() - c.x)) best = &owner;
        }
        return c.x < best->midX() ? "L" : "R";
    };
    if (!people.empty()) return nearest(people);
    if (!faces.empty()) return nearest(faces);
    return c.x < 0.5 ? "L" : "R";
}

// Returns null when the kind has no entry. The pointer refers into parts and must not outlive it.
const std::vector<Rect>* partsOf(const PartBoxes& parts, WindowLifecycle::Kind kind) {
    const auto found = parts.find(kind);
    return found == parts.end() ? nullptr : &found->second;
}

}  // namespace

std::string Track::key() const { return name + "#" + std::to_string(id); }

const std::map<std::string, std::string, std::less<>>& objectNames() {
    static const std::map<std::string, std::string, std::less<>> names = {
        {"tvmonitor", "monitor"},  {"pottedplant", "potted plant"}, {"diningtable", "table"},
        {"aeroplane", "airplane"}, {"motorbike", "motorbike"},      {"cell phone", "phone"},
        {"sofa", "sofa"},
    };
    return names;
}

std::vector<Thing> describe(std::span<const Rect> faces, const PartBoxes& parts,
                            std::span<const Object> objects) {
    std::vector<Thing> things;
    std::vector<Rect> people;
    // People are collected in a pass of their own because they come first in the result and the
    // sides of the parts depend on the complete list.
    for (const Object& object : objects) {
        if (object.name != "person") continue;
        people.push_back(object.rect);
        things.push_back({Kind::subject, "subject", object.rect, object.confidence});
    }
    for (const Object& object : objects) {
        if (object.name == "person") continue;
        const auto shown = objectNames().find(object.name);
        std::string name = shown == objectNames().end() ? object.name : shown->second;
        // Labels hold no spaces: "pottedplant" becomes "potted plant" and then "potted_plant".
        std::replace(name.begin(), name.end(), ' ', '_');
        things.push_back({Kind::object, std::move(name), object.rect, object.confidence});
    }
    for (const Rect& face : faces) {
        things.push_back({Kind::head, "head", BodyParts::head(face), 0.982});
        things.push_back({Kind::face, "face", face, 0.964});
    }
    const auto addSided = [&](const PartRow& row, const Rect& rect) {
        std::string name = std::string(row.name) + "_" + std::string(side(rect, faces, people));
        things.push_back({row.kind, std::move(name), rect, row.confidence});
    };
    for (const PartRow& row : pairedParts) {
        if (const auto* rects = partsOf(parts, row.window)) {
            for (const Rect& rect : *rects) addSided(row, rect);
        }
    }
    for (const PartRow& row : mergedParts) {
        if (const auto* rects = partsOf(parts, row.window)) {
            for (const Rect& rect : BodyParts::merged(*rects)) addSided(row, rect);
        }
    }
    for (const PartRow& row : singleParts) {
        if (const auto* rects = partsOf(parts, row.window)) {
            for (const Rect& rect : *rects)
                things.push_back({row.kind, std::string(row.name), rect, row.confidence});
        }
    }

    if (people.empty() && !things.empty()) {
        Rect all = Rect::null();
        for (const Thing& thing : things) all = all.united(thing.rect);
        // Adds 8 % of the width left and right and 5 % of the height above and below: x 0.3 with
        // width 0.5 becomes x 0.26 with width 0.58. The result is not clipped, so it can reach
        // outside the picture.
        const Rect around(all.minX() - 0.08 * all.width(), all.minY() - 0.05 * all.height(),
                          all.width() * 1.16, all.height() * 1.1);
        things.insert(things.begin(), Thing{Kind::subject, "subject", around, 0.9});
    }
    return things;
}

std::vector<Track> Tracker::update(std::span<const Thing> things) {
    // The groups hold pointers into things, so they are valid during this call only.
    std::map<std::string, std::vector<const Thing*>> groups;
    for (const Thing& thing : things) {
        groups[thing.name].push_back(&thing);
        kinds_[thing.name] = thing.kind;
    }
    // Names without a thing in this frame are included too, so that their trackers still get an
    // update and can let go of lost blobs. The separate set also allows trackers_ to change inside
    // the loop.
    std::set<std::string> names;
    for (const auto& [name, group] : groups) names.insert(name);
    for (const auto& [name, tracker] : trackers_) names.insert(name);

    std::vector<Track> tracks;
    for (const std::string& name : names) {
        auto found = trackers_.find(name);
        if (found == trackers_.end()) {
            found =
                trackers_
                    .emplace(name,
                             BlobTracker({.maxDistance = 0.15, .follow = 0.55, .hold = 6, .maxBlobs = 80}))
                    .first;
        }
        const auto groupFound = groups.find(name);
        static const std::vector<const Thing*> none;
        const std::vector<const Thing*>& group = groupFound == groups.end() ? none : groupFound->second;
        std::vector<Rect> rects;
        rects.reserve(group.size());
        for (const Thing* thing : group) rects.push_back(thing->rect);

        const auto& blobs = found->second.update(rects);
        if (blobs.empty()) {
            // The name's ids start again at 1.
            trackers_.erase(found);
            continue;
        }
        const auto kind = kinds_.find(name);
        for (const BlobTracker::Blob& blob : blobs) {
            Track track{kind == kinds_.end() ? Kind::object : kind->second, name, blob.id, blob.rect, 0.9};
            const std::string key = track.key();
            // A blob does not say which thing it came from, so a blob just seen takes the
            // confidence of the thing whose centre is nearest. A missed blob skips this and keeps
            // the value stored under its key.
            if (blob.missed == 0 && !group.empty()) {
                const Point c = blob.rect.center();
                const Thing* nearest = group.front();
                double best = std::numeric_limits<double>::infinity();
                for (const Thing* thing : group) {
                    const Point t = thing->rect.center();
                    const double d = std::hypot(t.x - c.x, t.y - c.y);
                    if (d < best) {
                        best = d;
                        nearest = thing;
                    }
                }
                confidences_[key] = nearest->confidence;
            }
            if (const auto confidence = confidences_.find(key); confidence != confidences_.end()) {
                track.confidence = confidence->second;
            }
            tracks.push_back(std::move(track));
        }
    }

    // Drops the confidences of ended tracks; otherwise the map would keep an entry for every id
    // ever given out.
    std::set<std::string> live;
    for (const Track& track : tracks) live.insert(track.key());
    std::erase_if(confidences_, [&](const auto& entry) { return !live.contains(entry.first); });
    return tracks;
}

}  // namespace orvane::CCTV
