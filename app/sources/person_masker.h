#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "app/sources/frame.h"
#include "app/sources/latest_frame_worker.h"
#include "app/sources/vision_kit.h"
#include "app/sources/vision_net.h"
#include "app/sources/vision_services.h"
#include "platform/clock/clock.h"
#include "platform/gpu/gpu_context.h"
#include "platform/pixels/pixel_buffer.h"

namespace orvane {

// How the masker separates people from the background; used on the masker's worker only.
class PersonSegmentation {
public:
    virtual ~PersonSegmentation() = default;
    // Person coverage per pixel of one picture (0 background … 255 person), row by row from
    // the top, as width × height bytes; none when the picture could not be segmented.
    using Coverage = VisionCoverage;
    virtual std::optional<Coverage> segment(const PixelBuffer& pixels) = 0;
    // Lets go of what was loaded; the next `segment` loads it again.
    virtual void unload() = 0;
};

// Segments people with the person model when it is installed; otherwise marks what moves
// against a learnt background (a person who keeps still fades into it over some seconds).
// The model's output is one map of person probability (0…1) or two channels of
// (background, person) scores, NCHW or NHWC. Both live in the vision module, opened at the
// first picture; without it nothing is segmented.
class PersonSegmenter final : public PersonSegmentation {
public:
    // Width of the background mask; the height follows the picture's shape.
    static constexpr int kBackgroundWidth = 320;

    PersonSegmenter();
    explicit PersonSegmenter(VisionModelLocator models);

    std::optional<Coverage> segment(const PixelBuffer& pixels) override;
    void unload() override;

private:
    std::optional<Coverage> backgroundMask(const PixelBuffer& pixels);

    LazyVisionNet net_;
    std::unique_ptr<BackgroundMasker> background_;
};

// Publishes the newest person mask, numbered by version, from frames the effects offer, on
// its own worker ("orvane.person") at a capped rate. Effects read `latestMask()` and upload
// it only when its version changed.
class PersonMasker {
public:
    struct Mask {
        // 1 for the first mask, one more for each later one.
        std::int64_t version = 0;
        int width = 0;
        int height = 0;
        std::vector<std::uint8_t> values;
        bool operator==(const Mask&) const = default;

        // A one-channel 8-bit texture holding `values`: `reusing` when that is such a texture
        // of the mask's size, else a new one (the old one stays the caller's). Needs `gpu`
        // current on this thread; 0 when no texture can be had.
        unsigned texture(const GpuContext& gpu, unsigned reusing = 0) const;
    };

    // ORVANE_MASK_RATE when it reads as a rate, else 15 with the `slowNets` optimisation,
    // else 30 runs a second.
    static double maximumRate();
    static double maximumRate(std::optional<double> environment, bool slowNets);

    // The process's masker, made on first use; it lives until the process ends.
    static PersonMasker& shared();

    PersonMasker();
    // `rate` is asked whenever the idle worker is offered a frame; the clock must outlive
    // the masker.
    PersonMasker(std::unique_ptr<PersonSegmentation> segmentation, LatestFrameWorker::Rate rate,
                 const Clock& clock = systemClock());
    ~PersonMasker();
    PersonMasker(const PersonMasker&) = delete;
    PersonMasker& operator=(const PersonMasker&) = delete;

    // Offers a frame from any thread; it runs now, waits for the run after the current one,
    // or replaces the waiting frame.
    void submit(Frame frame);

    // How closely a mask made on request follows the picture's edges.
    enum class Detail { fine, coarse };
    // Segments `frame` on the calling thread, for effects that want a mask of this very frame
    // (a run of the worker finishes first). Coarse halves the mask's width and height. Publishes
    // nothing; none when the frame could not be segmented.
    std::optional<PersonSegmentation::Coverage> segment(const Frame& frame, Detail detail);
    // Makes `coverage` the newest mask, numbered after the last one, and returns it.
    Mask publish(PersonSegmentation::Coverage coverage);
    LatestFrameWorker& worker();

    std::optional<Mask> latestMask() const;
    // The version of the newest mask, 0 before the first.
    std::int64_t latestVersion() const;

    // Drops the loaded model on the worker; the newest mask stays readable.
    void unload();

private:
    void work(const Frame& frame);

    const Clock& clock_;
    LatestFrameWorker::Rate rate_;
    std::unique_ptr<PersonSegmentation> segmentation_;
    // Held while the segmentation runs: the worker and callers of `segment` share it.
    std::mutex segmenting_;
    mutable std::mutex mutex_;
    std::optional<Mask> latestMask_;
    std::once_flag workerMade_;
    // Last: it stops, waiting for a run in progress, before the fields the run touches go.
    std::unique_ptr<LatestFrameWorker> worker_;
};

}  // namespace orvane
