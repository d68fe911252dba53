#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/choice.h"
#include "core/base/geometry.h"
#include "core/window/blob_graph.h"
#include "core/window/blob_patch.h"
#include "core/window/blob_sound.h"
#include "core/window/blob_tracker.h"
#include "core/window/window_lifecycle.h"

namespace orvane {

// The per-frame model of the blob-scene effect: follows faces, face parts, hands, motion and
// interest points as blobs, lets the music and the patch bay light some of them as boxes in
// one of five scenes, and hands the renderer everything for one frame. No clock: the caller
// steps it once per video frame with the frame time.
class BlobScene {
public:
    using Source = BlobSceneSource;
    using RegionKind = BlobSceneRegionKind;

    enum class Scene { surveillance, constellation, censor, data, corruption };
    static constexpr std::array<Scene, 5> allScenes = {Scene::surveillance, Scene::constellation,
                                                       Scene::censor, Scene::data, Scene::corruption};

    enum class LinkStyle { straight, steps };

    struct Settings {
        Scene scene = Scene::surveillance;
        // Morph to the next scene on each drop.
        bool autoScenes = false;
        // Lit boxes at full loudness; also scales bursts and patch placements.
        double density = 10.0;
        bool harmonyColour = true;
        std::vector<BlobPatch> patches = BlobPatch::standard();
        bool operator==(const Settings&) const = default;
    };

    // How strongly each drawing feature is on, 0 to 1, and the link topologies to cycle.
    struct Look {
        double rect = 0;
        double brackets = 0;
        double crosshair = 0;
        double ring = 0;
        double labels = 0;
        double links = 0;
        double dashed = 0;
        double steps = 0;
        double invert = 0;
        double mosaic = 0;
        double shuffle = 0;
        double hatch = 0;
        double faceMosaic = 0;
        double sweep = 0;
        double hud = 0;
        double sparks = 0;
        double meters = 0;
        // Chance that a box lit without a place prefers interest points.
        double points = 0.6;
        std::vector<BlobGraph::Topology> topologies = {BlobGraph::Topology::nearest};

        static Look of(Scene scene);
        static Look mix(const Look& a, const Look& b, double t);
        bool operator==(const Look&) const = default;
    };

    struct Box {
        // Source index × 100000 + tracker id.
        std::int64_t id = 0;
        Rect rect;
        double alpha = 0;
        double scale = 1;
        double weight = 1;
        bool accent = false;
        std::optional<double> hue;
        double labelAlpha = 0;
        bool anchor = false;
        std::optional<std::string> label;
        // Area relative to the largest visible box.
        std::optional<double> meter;
        // Centre velocity in picture units per second.
        std::optional<Point> velocity;
        bool operator==(const Box&) const = default;
    };

    struct Link {
        Point from;
        Point to;
        LinkStyle style = LinkStyle::straight;
        bool dashed = false;
        double alpha = 0;
        // How far the line bows; 0 is straight.
        double curve = 0;
        bool accent = false;
        bool operator==(const Link&) const = default;
    };

    struct Ghost {
        Rect rect;
        double alpha = 0;
        bool operator==(const Ghost&) const = default;
    };

    struct Region {
        Rect rect;
        RegionKind kind = RegionKind::invert;
        double amount = 0;
        bool operator==(const Region&) const = default;
    };

    struct Frame {
        Scene scene = Scene::surveillance;
        Look look;
        BlobGraph::Topology topology = BlobGraph::Topology::nearest;
        // Newest first.
        std::vector<Box> boxes;
        // Links between boxes, then voice links.
        std::vector<Link> links;
        // In drawing order.
        std::vector<Region> regions;
        std::vector<Point> sparks;
        std::optional<double> sweep;
        double sweepAlpha = 0;
        double flash = 0;
        double accentHue = 0;
        double accentSaturation = 0;
        double ants = 0;
        std::int64_t shuffleStep = 0;
        std::vector<std::string> hud;
        double pulse = 0;
        double snare = 0;
        double hat = 0;
        double bass = 0;
        double intensity = 0;
        std::int64_t pulses = 0;
        std::int64_t drops = 0;
        std::vector<Ghost> ghosts;
        // Envelope of every active patch by patch id.
        std::map<std::int64_t, double> lines;
    };

    // One lit box, keyed by its blob id.
    struct Lit {
        double born = 0;
        // Infinite for the anchor.
        double until = 0;
        Rect rect;
        Source source = Source::face;
        // Lit by a burst or a patch rather than as a resident.
        bool burst = false;
        bool anchor = false;
        std::optional<RegionKind> region;
        // The label is computed from here; it moves to `rect` only on beats.
        Rect labelRect;
        double hiddenUntil = 0;
        std::optional<std::int64_t> patch;
        std::optional<double> hue;
        bool operator==(const Lit&) const = default;
    };

    using Parts = std::map<WindowLifecycle::Kind, std::vector<Rect>>;

    // Settings() cannot be a default argument here: the nested type is incomplete for GCC.
    BlobScene() : BlobScene(Settings()) {}
    explicit BlobScene(Settings settings);

    // Read every frame; `settings.scene` only at creation.
    Settings settings;

    Scene scene() const { return scene_; }
    // Immediate switch; also cancels a running morph.
    void setScene(Scene scene);
    // Gradual switch, starting from the look shown now.
    void morph(Scene to, double seconds);

    Frame update(double time, const std::vector<Rect>& faces, const Parts& parts,
                 const std::vector<Rect>& motion, const std::vector<Rect>& points, const BlobSound& sound);

    // The lit boxes, for inspection.
    const std::map<std::int64_t, Lit>& lit() const { return lit_; }

    // Note name and octave of a frequency ("A4"), "—" at 20 Hz or below.
    static std::string note(double hz);
    // A six-cell gauge of a value from 0 to 1.
    static std::string bar(double x);
    static std::string labelText(Scene scene, std::int64_t id, const Rect& rect, Source source,
                                 const BlobSound& sound, bool voiceOn);

    static constexpr int maxLit = 48;
    static constexpr std::int64_t sourceStride = 100000;

private:
    struct Candidate {
        std::int64_t id = 0;
        Rect rect;
        Source source = Source::face;
    };

    // Values one step computes and hands from stage to stage; not kept between frames.
    struct Step {
        double time = 0;
        double dt = 0;
        const BlobSound* sound = nullptr;
        Look look;
        std::vector<Candidate> candidates;
        std::set<std::int64_t> fresh;
        std::vector<Candidate> settled;
        std::map<std::int64_t, Candidate> byID;
        double beatPeriod = 0.5;
        bool locked = false;
        std::int64_t newBeats = 0;
        std::int64_t lowHits = 0;
        std::int64_t kickCount = 0;
        bool pulse = false;
        bool snare = false;
        std::int64_t hatCount = 0;
        bool chordChanged = false;
        bool voiceHit = false;
        bool beatStep = false;
        bool dropped = false;
        std::vector<BlobPatch> active;
        std::set<std::int64_t> fired;
    };

    // Tracking, sound reading, drops and patch envelopes.
    void advanceTime(Step& s);
    void track(Step& s, const std::vector<Rect>& faces, const Parts& parts, const std::vector<Rect>& motion,
               const std::vector<Rect>& points);
    void settle(Step& s);
    void readSound(Step& s);
    void followEnvelopes(Step& s);
    void detectDrop(Step& s);
    void runPatches(Step& s);

    std::int64_t newCount(std::int64_t now, std::int64_t before) const;
    std::int64_t zoneHits(std::initializer_list<SoundReactor::Zone> zones, const BlobSound& sound) const;
    std::int64_t sourceHits(const Step& s, std::string_view source) const;
    double sourceLevel(const Step& s, std::string_view source) const;
    double envelope(std::int64_t patchID) const;
    double strongest(const Step& s, BlobPatch::Reaction reaction) const;
    std::vector<BlobPatch> placed(const Step& s, BlobPatch::Reaction reaction) const;

    // Lit boxes.
    void followLit(Step& s);
    void anchorFace(Step& s);
    void bearResidents(Step& s);
    void burstOnDrop(Step& s);
    void placeFromPatches(Step& s);
    void capLit();
    void flicker(Step& s);
    void moveLabels(Step& s);

    // Sources a place admits when a box or a spark is placed (never a face for `anywhere`).
    static std::vector<Source> placeTable(BlobPatch::Place place);
    double draw();
    std::size_t pick(std::size_t count);
    std::optional<Candidate> nextCandidate(const std::vector<Candidate>& list, const Look& look,
                                           std::optional<BlobPatch::Place> place);
    std::optional<RegionKind> regionPick(const Look& look, bool burst);
    void light(const Candidate& c, double time, double until, bool burst, std::optional<RegionKind> region,
               std::optional<std::int64_t> patch, std::optional<double> hue);

    // Frame output.
    Frame assemble(Step& s);
    void turnHue(const Step& s);
    void addBoxes(Step& s, Frame& f);
    void addLinks(Step& s, Frame& f);
    void addSparks(Step& s, Frame& f);
    void addGhosts(Step& s, Frame& f);
    void addHud(Step& s, Frame& f) const;

    Scene scene_;
    Look lookFrom_;
    Look lookTo_;
    double morph_ = 1.0;
    double morphSeconds_ = 3.0;
    std::map<Source, BlobTracker> trackers_;
    std::map<std::int64_t, std::int64_t> steady_;
    std::map<std::int64_t, Rect> previous_;
    std::map<std::int64_t, Lit> lit_;
    std::map<std::int64_t, std::pair<Point, double>> sparkUntil_;
    BlobSound seen_;
    bool started_ = false;
    double lastTime_ = 0;
    double heardFor_ = 0;
    double lastKick_ = -100;
    double lastLow_ = -100;
    double lastBeat_ = -100;
    double lastResidentBirth_ = -100;
    double pulseEnv_ = 0;
    double snareEnv_ = 0;
    double hatEnv_ = 0;
    double bassEnv_ = 0;
    double bassPeak_ = 0.05;
    double bassFloor_ = 0;
    double intensity_ = 0;
    double shortLevel_ = 0;
    double longLevel_ = 0;
    double lastBuild_ = -100;
    bool dropArmed_ = false;
    double armedAt_ = 0;
    std::int64_t lastDropBeats_ = -1000;
    double lastDropTime_ = -100;
    double flash_ = 0;
    double ants_ = 0;
    std::int64_t shuffleStep_ = 0;
    double mosaicStep_ = 0.6;
    double quiet_ = 0;
    double hue_ = 0;
    std::int64_t pulses_ = 0;
    std::int64_t drops_ = 0;
    std::uint64_t seed_ = 0x2545F4914F6CDD1DULL;
    std::map<std::int64_t, double> lineEnv_;
    std::int64_t rewires_ = 0;
    std::vector<std::vector<Rect>> history_;
};

template <>
struct Choice<BlobScene::Scene> {
    using S = BlobScene::Scene;
    static constexpr std::array<ChoiceCase<S>, 5> cases{{
        {S::surveillance, "surveillance"},
        {S::constellation, "constellation"},
        {S::censor, "censor"},
        {S::data, "data"},
        {S::corruption, "corruption"},
    }};
};

template <>
struct Choice<BlobScene::LinkStyle> {
    using L = BlobScene::LinkStyle;
    static constexpr std::array<ChoiceCase<L>, 2> cases{{
        {L::straight, "straight"},
        {L::steps, "steps"},
    }};
};

}  // namespace orvane
