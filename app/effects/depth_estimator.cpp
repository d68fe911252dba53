/*
 * Runs a depth network on camera frames away from the caller and publishes the newest result.
 * submit() passes a frame to a worker, whose callback work() loads the model when needed,
 * estimates, and replaces the immutable Estimate that latest() hands out. prepare() loads the
 * model ahead of time on a queue of its own, and unload() drops it through the worker. modelLock_
 * covers the network during loading and inference, stateLock_ the result and counters,
 * readinessLock_ the two readiness flags; no two of them are held at once.
 */
#include "app/effects/depth_estimator.h"

#include <algorithm>
#include <cmath>
#include <bit>
#include <exception>
#include <string>
#include <system_error>
#include <utility>

#include "app/effects/effects_config.h"
#include "app/effects/texture_set.h"
#include "app/sources/model_library.h"
#include "app/sources/vision_services.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/gpu/gl.h"
#include "platform/log/log.h"

namespace orvane {

namespace {

// Sampling keeps the sort short: a 256 × 256 map gives 1772 samples. As 37 does not divide such
// widths, the samples shift from column to column between rows.
constexpr std::size_t kSampleStep = 37;
// Reached from 371 values on, with the samples at 0, 37 and so on up to 370. Smaller maps are
// refused.
constexpr std::size_t kMinSamples = 11;
// Every half float is a float: the conversion is exact.
float halfToFloat(std::uint16_t bits) { return static_cast<float>(std::bit_cast<_Float16>(bits)); }

// An empty result means not installed, which loadModel() treats as a reason to ask again later,
// not as a failure.
std::optional<std::filesystem::path> installedDepthModel() {
    const auto files = ModelLibrary::installedFiles(ModelLibrary::Model::depth);
    if (!files || files->empty()) return std::nullopt;
    return files->front();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Estimate

std::optional<DepthEstimator::Estimate> DepthEstimator::Estimate::read(int width, int height,
                                                                       std::vector<std::uint16_t> values) {
    // The signs are checked before the casts, since a negative size would turn into a huge one.
    // Multiplying as size_t keeps the product from overflowing an int.
    if (width <= 0 || height <= 0 ||
        values.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        return std::nullopt;
    std::vector<float> samples;
    samples.reserve(values.size() / kSampleStep + 1);
    for (std::size_t i = 0; i < values.size(); i += kSampleStep) samples.push_back(halfToFloat(values[i]));
    if (samples.size() < kMinSamples) return std::nullopt;
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    Estimate e;
    e.width = width;
    e.height = height;
    e.values = std::move(values);
    // The 99th and 1st percentiles, so a few stray values do not stretch the range. With 1772
    // samples these are indices 1754 and 17; with the minimum of 11 they are 10 and 0, the largest
    // and the smallest.
    e.near = samples[n * 99 / 100];
    e.far = samples[n / 100];
    return e;
}

// Uploads the half floats as they are, without conversion. Needs a current GL context, so it
// belongs on the drawing side and not in the worker.
bool DepthEstimator::Estimate::texture(Texture& texture) const {
    return uploadChannel(texture, TextureFormat::r16f, width, height, values.data(), 0, GL_HALF_FLOAT);
}

// ---------------------------------------------------------------------------------------------
// Estimator

double DepthEstimator::maximumRate(std::optional<double> configured, bool slowNets) {
    // Zero, negative, infinite and NaN settings fall through to the defaults; a usable setting
    // wins even over the slow-network limit.
    if (configured && std::isfinite(*configured) && *configured > 0) return *configured;
    return slowNets ? 20 : 60;
}

double DepthEstimator::maximumRate() {
    return maximumRate(EffectsConfig::current().depthRate, slowNetsEnabled());
}

DepthEstimator& DepthEstimator::shared() {
    // Never destroyed: effects may still offer frames while the process ends.
    static DepthEstimator* estimator =
        new DepthEstimator(installedDepthModel, [] { return DepthEstimator::maximumRate(); });
    return *estimator;
}

DepthEstimator::DepthEstimator(Locator locator, LatestFrameWorker::Rate rate, const Clock& clock,
                               DepthModelFormat format)
    : locator_(std::move(locator)), rate_(std::move(rate)), clock_(clock), format_(std::move(format)) {}

DepthEstimator::~DepthEstimator() = default;

// Made on first use and exactly once, even if submit() and unload() race to it from different
// threads.
LatestFrameWorker& DepthEstimator::worker() {
    std::call_once(workerMade_, [this] {
        worker_ = std::make_unique<LatestFrameWorker>(
            "orvane.depth", rate_, [this](const Frame& frame, double arrived) { work(frame, arrived); },
            clock_);
    });
    return *worker_;
}

// Separate from the worker, so a load requested by prepare() does not take up the worker's own
// turn; the two still meet at modelLock_.
SerialQueue& DepthEstimator::prepareQueue() {
    std::call_once(prepareQueueMade_, [this] {
        prepareQueue_ = std::make_unique<SerialQueue>("orvane.depth.load", SerialQueue::AtQuit::close);
    });
    return *prepareQueue_;
}

// An empty frame is dropped before it could cause the worker to be made.
void DepthEstimator::submit(Frame frame) {
    if (frame) worker().submit(std::move(frame));
}

// The caller shares ownership, so its estimate stays valid and unchanged after a newer one is
// published.
std::shared_ptr<const DepthEstimator::Estimate> DepthEstimator::latest() const {
    std::lock_guard lock(stateLock_);
    return latest_;
}

// Reading and resetting happen under one lock, so no estimate is lost or counted twice between two
// calls.
DepthEstimator::Counters DepthEstimator::takeCounters() {
    std::lock_guard lock(stateLock_);
    return std::exchange(counters_, Counters{});
}

void DepthEstimator::work(const Frame& frame, double arrived) {
    if (!frame) return;
    const double start = clock_.mediaTime();
    std::optional<Estimate> result;
    {
        std::lock_guard lock(modelLock_);
        result = estimate(*frame.pixelBuffer);
    }
    // A failed estimate leaves the last good one and its version in place, so effects go on
    // showing it.
    if (!result) return;
    std::lock_guard lock(stateLock_);
    ++version_;
    ++counters_.estimates;
    // Includes the wait for the model while a load or an unload held it.
    counters_.inferenceSeconds += clock_.mediaTime() - start;
    result->version = version_;
    result->captured = arrived;
    // Version and capture time are filled in first, because the estimate is const once published.
    latest_ = std::make_shared<const Estimate>(std::move(*result));
}

std::optional<DepthEstimator::Estimate> DepthEstimator::estimate(const PixelBuffer& pixels) {
    DepthNetwork* network = loadModel();
    if (!network) return std::nullopt;
    auto map = network->estimate(pixels, format_);
    if (!map) return std::nullopt;
    return Estimate::read(map->width, map->height, std::move(map->values));
}

// Call with modelLock_ held. Without a model file it returns null and looks again at the next
// call, so a model installed later is found. Once a file has been named, a failure is remembered
// and not retried, which spares a costly attempt and a log line per frame.
DepthNetwork* DepthEstimator::loadModel() {
    if (model_) return model_.get();
    if (loadFailed_ || !locator_) return nullptr;
    const auto file = locator_();
    if (!file) return nullptr;
    std::string error;
    std::error_code ec;
    // On an error file_size() returns the largest value, not 0, so the final test of `ec` is
    // needed to catch it.
    if (!std::filesystem::is_regular_file(*file, ec) || std::filesystem::file_size(*file, ec) == 0 || ec) {
        error = "no model file at " + file->string();
    } else if (const auto kit = VisionKit::open(); !kit) {
        error = kit.error();
    } else if (auto net = (*kit)->loadDepthNetwork(*file); !net) {
        error = net.error();
    } else {
        model_ = std::move(net).value();
    }
    if (!model_) {
        loadFailed_ = true;
        if (Log::enabled()) Log::print("depth model unavailable: " + error);
        return nullptr;
    }
    if (Log::enabled()) Log::print("depth model loaded");
    return model_.get();
}

void DepthEstimator::prepare() {
    {
        std::lock_guard lock(readinessLock_);
        // Repeated calls while a load is queued or done add nothing. After a failure both flags
        // are false, so a later call is let through.
        if (ready_ || preparing_) return;
        preparing_ = true;
    }
    prepareQueue().async([this] {
        bool ok = false;
        {
            std::lock_guard lock(modelLock_);
            ok = loadModel() != nullptr;
        }
        std::lock_guard lock(readinessLock_);
        ready_ = ok;
        preparing_ = false;
    });
}

// Does not take modelLock_, so asking never waits for a load or an inference in progress.
bool DepthEstimator::loaded() const {
    std::lock_guard lock(readinessLock_);
    return ready_;
}

// Goes through the worker, and modelLock_ makes it wait for a load on the other queue. loadFailed_
// is left alone, so after a successful load the next frame or prepare() loads the model again.
void DepthEstimator::unload() {
    worker().perform([this] {
        {
            std::lock_guard lock(modelLock_);
            model_.reset();
        }
        std::lock_guard lock(readinessLock_);
        ready_ = false;
    });
}

}  // namespace orvane
