#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <vector>

#include "app/sources/frame.h"
#include "app/sources/latest_frame_worker.h"
#include "app/sources/part_detector.h"
#include "app/sources/vision_kit.h"
#include "app/sources/vision_net.h"
#include "app/sources/vision_services.h"
#include "core/base/geometry.h"
#include "core/window/cctv_tracker.h"
#include "platform/clock/clock.h"
#include "platform/pixels/pixel_buffer.h"

namespace orvane {

// Everyday objects through the objects model, when it is installed; used on one queue.
// The model is YOLOv3 over the 80 COCO labels as Darknet names them ("tvmonitor", "sofa" …):
// Darknet files (outputs normalised, class scores already times objectness) or ONNX
// (coordinates in input pixels; rows of 85 values with objectness, or of 84 without).
class ObjectDetector {
public:
    static constexpr float kMinConfidence = kMinObjectConfidence;

    ObjectDetector();
    explicit ObjectDetector(VisionModelLocator models);

    // Loads the model on first need ("objects model loaded"; a failure logs "objects model
    // unavailable: " once and is not retried in this process). No model or a failed run
    // gives no objects.
    std::vector<CCTV::Object> detect(const PixelBuffer& pixels);
    // Lets go of the model; the next `detect` loads it again.
    void unload() { net_.unload(); }
    bool loaded() const { return net_.loaded(); }

    static const std::array<std::string_view, 80>& labels() { return kObjectLabels; }

private:
    LazyVisionNet net_;
};

// The surveillance effect's reading of the picture: faces and face parts, body parts, hands
// and objects described as the things it draws, plus the body key points. Runs on its own
// worker ("orvane.scene") at a capped rate; the effect sets what it wants, offers frames
// and reads the newest scene.
class SceneReader {
public:
    using Kind = WindowLifecycle::Kind;

    struct Wanted {
        bool objects = true;
        bool face = true;
        bool body = true;
        bool hands = true;
        bool operator==(const Wanted&) const = default;
    };

    struct Scene {
        // One more for every reading.
        std::int64_t version = 0;
        std::vector<CCTV::Thing> things;
        // Normalised, origin top-left.
        std::vector<Point> keypoints;
        bool operator==(const Scene&) const = default;
    };

    // Readings finished since the counters were last taken, and their total time.
    struct Counters {
        std::int64_t scenes = 0;
        double seconds = 0;
        bool operator==(const Counters&) const = default;
    };

    using DetectParts = std::function<PartDetector::Found(const PixelBuffer& pixels, bool faces,
                                                          const std::set<Kind>& parts)>;
    // The objects of a picture, and letting go of the model behind them.
    struct Objects {
        std::function<std::vector<CCTV::Object>(const PixelBuffer& pixels)> detect;
        std::function<void()> unload;
    };

    // ORVANE_SCENE_RATE when it reads as a rate, else 12 with the `slowNets` optimisation,
    // else 30 readings a second.
    static double maximumRate();
    static double maximumRate(std::optional<double> environment, bool slowNets);

    // The part kinds a reading looks for.
    static std::set<Kind> partsFor(const Wanted& wanted);

    // The process's reader, made on first use; it lives until the process ends.
    static SceneReader& shared();

    SceneReader();
    // Each runs on the worker only; the clock must outlive the reader.
    SceneReader(DetectParts parts, Objects objects, LatestFrameWorker::Rate rate,
                const Clock& clock = systemClock());
    ~SceneReader();
    SceneReader(const SceneReader&) = delete;
    SceneReader& operator=(const SceneReader&) = delete;

    void setWanted(const Wanted& wanted);
    Wanted wanted() const;
    // Offers a frame from any thread.
    void submit(Frame frame);
    LatestFrameWorker& worker();

    Scene latest() const;
    Counters takeCounters();

    // Drops the objects model on the worker; returns at once.
    void unload();

private:
    void work(const Frame& frame);

    const Clock& clock_;
    LatestFrameWorker::Rate rate_;
    DetectParts parts_;
    Objects objects_;
    mutable std::mutex mutex_;
    Scene latest_;
    Wanted wanted_;
    Counters counters_;
    std::once_flag workerMade_;
    // Last: it stops, waiting for a run in progress, before the fields the run touches go.
    std::unique_ptr<LatestFrameWorker> worker_;
};

}  // namespace orvane
