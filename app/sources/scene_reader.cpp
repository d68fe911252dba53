/*
 * Turns frames into described scenes on a worker of its own and keeps the newest one. `submit`
 * hands a frame to the worker, which runs `work`: it copies what is wanted, runs the detectors
 * without the lock, then publishes scene and counters together under `mutex_`. `latest`,
 * `takeCounters` and `setWanted` take that lock just for a copy, so a slow detection does not hold
 * them up. Unloading goes through the same worker, so it does not meet a detection half-way.
 */
#include "app/sources/scene_reader.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "app/sources/sources_config.h"

namespace orvane {

ObjectDetector::ObjectDetector() : ObjectDetector(installedVisionModel) {}

ObjectDetector::ObjectDetector(VisionModelLocator models) : net_(VisionModel::objects, std::move(models)) {}

std::vector<CCTV::Object> ObjectDetector::detect(const PixelBuffer& pixels) {
    VisionNetwork* net = net_.get();
    if (!net) return {};
    auto objects = net->objects(pixels);
    if (!objects) return {};
    return std::move(*objects);
}

double SceneReader::maximumRate(std::optional<double> environment, bool slowNets) {
    if (environment) return *environment;
    return slowNets ? 12 : 30;
}

double SceneReader::maximumRate() {
    return maximumRate(SourcesConfig::current().sceneRate, slowNetsEnabled());
}

std::set<SceneReader::Kind> SceneReader::partsFor(const Wanted& wanted) {
    std::set<Kind> parts;
    if (wanted.face) parts.insert({Kind::eye, Kind::nose, Kind::mouth});
    if (wanted.body) parts.insert({Kind::torso, Kind::arm, Kind::leg, Kind::foot});
    if (wanted.hands) parts.insert(Kind::hand);
    return parts;
}

SceneReader& SceneReader::shared() {
    // Never destroyed: the effect may still offer frames while the process ends.
    static SceneReader* reader = new SceneReader();
    return *reader;
}

SceneReader::SceneReader()
    : SceneReader([detector = std::make_shared<PartDetector>()](
                      const PixelBuffer& pixels, bool faces,
                      const std::set<Kind>& parts) { return detector->detect(pixels, faces, parts); },
                  [] {
                      // Both closures share this one detector, so `unload` drops the very model
                      // that `detect` loaded, and the detector lives as long as either closure.
                      auto detector = std::make_shared<ObjectDetector>();
                      return Objects{
                          [detector](const PixelBuffer& pixels) { return detector->detect(pixels); },
                          [detector] { detector->unload(); }};
                  }(),
                  [] { return SceneReader::maximumRate(); }) {}

SceneReader::SceneReader(DetectParts parts, Objects objects, LatestFrameWorker::Rate rate, const Clock& clock)
    : clock_(clock), rate_(std::move(rate)), parts_(std::move(parts)), objects_(std::move(objects)) {}

SceneReader::~SceneReader() = default;

LatestFrameWorker& SceneReader::worker() {
    // Threads racing for the first use wait here for a single construction. The worker's closure
    // keeps `this`, which is why the reader cannot be copied.
    std::call_once(workerMade_, [this] {
        worker_ = std::make_unique<LatestFrameWorker>(
            "orvane.scene", rate_, [this](const Frame& frame, double) { work(frame); }, clock_);
    });
    return *worker_;
}

void SceneReader::setWanted(const Wanted& wanted) {
    std::lock_guard lock(mutex_);
    wanted_ = wanted;
}

SceneReader::Wanted SceneReader::wanted() const {
    std::lock_guard lock(mutex_);
    return wanted_;
}

void SceneReader::submit(Frame frame) {
    // An empty frame is dropped before it can reach, or even create, the worker.
    if (frame) worker().submit(std::move(frame));
}

SceneReader::Scene SceneReader::latest() const {
    std::lock_guard lock(mutex_);
    return latest_;
}

SceneReader::Counters SceneReader::takeCounters() {
    std::lock_guard lock(mutex_);
    // Read and reset under one lock, so a reading that finishes meanwhile lands in this batch or
    // the next, never in both.
    return std::exchange(counters_, Counters{});
}

void SceneReader::unload() {
    worker().perform([this] {
        if (objects_.unload) objects_.unload();
    });
}

void SceneReader::work(const Frame& frame) {
    if (!frame) return;
    const double t0 = clock_.mediaTime();
    // One copy serves the whole reading: a `setWanted` during detection counts from the next frame
    // on.
    const Wanted want = wanted();
    const std::set<Kind> parts = partsFor(want);
    PartDetector::Found found;
    if (parts_) found = parts_(*frame.pixelBuffer, want.face, parts);
    std::vector<CCTV::Object> objects;
    if (want.objects && objects_.detect) objects = objects_.detect(*frame.pixelBuffer);
    std::vector<CCTV::Thing> things = CCTV::describe(found.faces, found.parts, objects);
    const double t1 = clock_.mediaTime();

    std::lock_guard lock(mutex_);
    // The new version is computed from the old scene before the assignment replaces it.
    latest_ = Scene{latest_.version + 1, std::move(things), std::move(found.keypoints)};
    counters_.scenes += 1;
    counters_.seconds += t1 - t0;
}

}  // namespace orvane
