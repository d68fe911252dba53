#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "app/sources/latest_frame_worker.h"
#include "app/sources/vision_kit.h"
#include "platform/clock/clock.h"

namespace orvane {

class PixelBuffer;
class SerialQueue;
class Texture;

// The process's one relative depth estimator, shared by the effects that need depth. They
// offer frames from the processing queue; the newest runs through the depth model on the
// worker "orvane.depth" at a capped rate, and they read the latest estimate whenever they
// render. While the model is not installed it makes nothing and says nothing. The network runs
// in the vision module, opened at the first load.
class DepthEstimator {
public:
    struct Estimate {
        // 1 for the first estimate of the estimator, one more for each later one.
        std::int64_t version = 0;
        // The model's output size.
        int width = 0;
        int height = 0;
        // width × height half floats (their bits), rows top down; larger is nearer.
        std::vector<std::uint16_t> values;
        // The 99th and the 1st percentile of the values.
        float near = 0;
        float far = 0;
        // Media time at which the frame reached the worker.
        double captured = 0;

        // The estimate of these values, its percentiles taken over one value in 37; none when
        // that gives fewer than 11 samples (or the count is not width × height).
        static std::optional<Estimate> read(int width, int height, std::vector<std::uint16_t> values);

        // Fills `texture` with the values, first remade as an r16f texture of the estimate's
        // size when it is another. Needs the engine's context current; false when the driver
        // gives no texture.
        bool texture(Texture& texture) const;
    };

    // What happened since the counters were last taken.
    struct Counters {
        int estimates = 0;
        double inferenceSeconds = 0;
    };

    // The installed model file, or none; asked on the worker before each load.
    using Locator = std::function<std::optional<std::filesystem::path>()>;

    // The configured rate when there is one, else 20 with the `slowNets` optimisation, else 60.
    static double maximumRate(std::optional<double> configured, bool slowNets);
    // From ORVANE_DEPTH_RATE as read at launch and the optimisation switches now.
    static double maximumRate();

    // The process's estimator over the model library's depth model, made on first use; it
    // lives until the process ends.
    static DepthEstimator& shared();

    // `rate` is asked whenever the idle worker is offered a frame; the clock must outlive
    // the estimator.
    DepthEstimator(Locator locator, LatestFrameWorker::Rate rate, const Clock& clock = systemClock(),
                   DepthModelFormat format = {});
    ~DepthEstimator();
    DepthEstimator(const DepthEstimator&) = delete;
    DepthEstimator& operator=(const DepthEstimator&) = delete;

    // Offers a frame from any thread; it runs now, waits for the run after the current one,
    // or replaces the waiting frame.
    void submit(Frame frame);
    LatestFrameWorker& worker();
    const Clock& clock() const { return clock_; }

    // The newest estimate; it never goes back to an older one.
    std::shared_ptr<const Estimate> latest() const;
    // The counters since the last call, which starts them again.
    Counters takeCounters();

    // Loads the model in the background unless it is loaded or loading.
    void prepare();
    // Whether `prepare` has loaded the model (and no unload came since).
    bool loaded() const;
    // Drops the model and its input on the worker; the latest estimate stays readable.
    void unload();

private:
    void work(const Frame& frame, double arrived);
    // Under `modelLock_`.
    std::optional<Estimate> estimate(const PixelBuffer& pixels);
    DepthNetwork* loadModel();
    SerialQueue& prepareQueue();

    const Locator locator_;
    const LatestFrameWorker::Rate rate_;
    const Clock& clock_;
    const DepthModelFormat format_;

    mutable std::mutex stateLock_;
    std::shared_ptr<const Estimate> latest_;
    std::int64_t version_ = 0;
    Counters counters_;

    std::mutex modelLock_;
    // With the model-sized input, kept while the size stays.
    std::unique_ptr<DepthNetwork> model_;
    bool loadFailed_ = false;

    mutable std::mutex readinessLock_;
    bool ready_ = false;
    bool preparing_ = false;

    std::once_flag prepareQueueMade_;
    std::once_flag workerMade_;
    // Last: each stops, waiting for work in progress, before the fields that work touches go.
    std::unique_ptr<SerialQueue> prepareQueue_;
    std::unique_ptr<LatestFrameWorker> worker_;
};

}  // namespace orvane
