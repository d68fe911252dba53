/*
 * Separates people from the background and keeps the newest mask for effects to draw with. Frames
 * reach the segmentation in two ways: submit gives them to the worker, whose work stores a
 * numbered mask, while segment runs on the calling thread and returns the coverage, which publish
 * can then store. One lock makes the segmentation runs take turns and another guards the stored
 * mask, so reading a mask does not wait for a run.
 */
#include "app/sources/person_masker.h"

#include <algorithm>
#include <utility>

#include "app/sources/sources_config.h"
#include "platform/gpu/gl.h"
#include "platform/gpu/gl_texture.h"

namespace orvane {

PersonSegmenter::PersonSegmenter() : PersonSegmenter(installedVisionModel) {}

PersonSegmenter::PersonSegmenter(VisionModelLocator models) : net_(VisionModel::person, std::move(models)) {}

// The network is asked for with each picture, and the background mask steps in whenever it gives
// null. An exception from either way becomes an empty result, so it does not reach the worker or
// the caller.
std::optional<PersonSegmentation::Coverage> PersonSegmenter::segment(const PixelBuffer& pixels) {
    try {
        if (VisionNetwork* net = net_.get()) return net->coverage(pixels);
        return backgroundMask(pixels);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void PersonSegmenter::unload() {
    net_.unload();
    // The learnt background goes too, so without the network the next picture starts the learning
    // afresh.
    background_.reset();
}

std::optional<PersonSegmentation::Coverage> PersonSegmenter::backgroundMask(const PixelBuffer& pixels) {
    // Kept from call to call because the background is learnt over a series of pictures. When the
    // kit does not open, nothing is stored, and the next picture tries again.
    if (!background_) {
        const auto kit = VisionKit::open();
        if (!kit) return std::nullopt;
        background_ = (*kit)->makeBackgroundMasker(kBackgroundWidth);
    }
    return background_->mask(pixels);
}

unsigned PersonMasker::Mask::texture(const GpuContext& gpu, unsigned reusing) const {
    // The upload below reads width × height bytes straight from values, so a shorter vector would
    // be read past its end. The product is formed in size_t, where two large ints do not overflow.
    if (!gpu.isCurrent() || width < 1 || height < 1 ||
        values.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        return 0;
    GLuint texture = 0;
    if (reusing != 0 && glIsTexture(reusing)) {
        // A live texture may still have another size or format, and glTexSubImage2D can change
        // neither. One that does not fit is passed over, not deleted.
        GLint w = 0, h = 0, format = 0;
        glBindTexture(GL_TEXTURE_2D, reusing);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
        if (w == width && h == height && format == GL_R8) texture = reusing;
    }
    if (texture == 0) {
        texture = createTexture2D(GL_R8, width, height);
        if (texture == 0) return 0;
    }
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    // Rows are packed without padding. With an alignment of 4, a mask 322 wide would be read at
    // 324 bytes a row, which skews the picture and runs past the end of values. The previous
    // setting is put back for other uploads in this context.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RED, GL_UNSIGNED_BYTE, values.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    if (glGetError() != GL_NO_ERROR) {
        // A texture made here would leak on failure; the one passed in still belongs to the
        // caller.
        if (texture != reusing) glDeleteTextures(1, &texture);
        return 0;
    }
    return texture;
}

double PersonMasker::maximumRate(std::optional<double> environment, bool slowNets) {
    // A given rate is returned as it is and outranks slowNets: 24 gives 24 either way, while no
    // value gives 15 or 30.
    if (environment) return *environment;
    return slowNets ? 15 : 30;
}

double PersonMasker::maximumRate() {
    return maximumRate(SourcesConfig::current().maskRate, slowNetsEnabled());
}

PersonMasker& PersonMasker::shared() {
    // Never destroyed: effects may still offer frames while the process ends.
    static PersonMasker* masker = new PersonMasker();
    return *masker;
}

PersonMasker::PersonMasker()
    : PersonMasker(std::make_unique<PersonSegmenter>(), [] { return PersonMasker::maximumRate(); }) {}

PersonMasker::PersonMasker(std::unique_ptr<PersonSegmentation> segmentation, LatestFrameWorker::Rate rate,
                           const Clock& clock)
    : clock_(clock), rate_(std::move(rate)), segmentation_(std::move(segmentation)) {}

PersonMasker::~PersonMasker() = default;

LatestFrameWorker& PersonMasker::worker() {
    std::call_once(workerMade_, [this] {
        worker_ = std::make_unique<LatestFrameWorker>(
            "orvane.person", rate_, [this](const Frame& frame, double) { work(frame); }, clock_);
    });
    return *worker_;
}

void PersonMasker::submit(Frame frame) {
    if (frame) worker().submit(std::move(frame));
}

std::optional<PersonMasker::Mask> PersonMasker::latestMask() const {
    std::lock_guard lock(mutex_);
    return latestMask_;
}

std::int64_t PersonMasker::latestVersion() const {
    std::lock_guard lock(mutex_);
    return latestMask_ ? latestMask_->version : 0;
}

void PersonMasker::unload() {
    // Done on the worker, which is created here if no frame came before. The lock is still needed,
    // because segment may be using the same network on another thread.
    worker().perform([this] {
        std::lock_guard hold(segmenting_);
        if (segmentation_) segmentation_->unload();
    });
}

std::optional<PersonSegmentation::Coverage> PersonMasker::segment(const Frame& frame, Detail detail) {
    if (!frame || !segmentation_) return std::nullopt;
    std::optional<PersonSegmentation::Coverage> coverage;
    {
        // The segmentation keeps state between pictures and is shared with the worker, so runs
        // must not overlap. The lock ends with this block, before the resize.
        std::lock_guard hold(segmenting_);
        coverage = segmentation_->segment(*frame.pixelBuffer);
    }
    // The resize below trusts width and height for its reads, so a coverage whose byte count
    // disagrees with them is refused.
    const bool sized = coverage && coverage->width > 0 && coverage->height > 0 &&
                       coverage->values.size() ==
                           static_cast<std::size_t>(coverage->width) * static_cast<std::size_t>(coverage->height);
    if (!sized) return std::nullopt;
    if (detail == Detail::coarse && (coverage->width > 1 || coverage->height > 1)) {
        const auto kit = VisionKit::open();
        if (!kit) return std::nullopt;
        // Halves round down but stay at least 1: 321 × 181 becomes 160 × 90, and 1 × 5 becomes 1 ×
        // 2. A 1 × 1 mask skips this branch and is returned unchanged.
        PersonSegmentation::Coverage half{std::max(1, coverage->width / 2), std::max(1, coverage->height / 2), {}};
        // Must come before the picture below takes its pointer, since resizing a vector can move
        // its bytes.
        half.values.resize(static_cast<std::size_t>(half.width) * half.height);
        const VisionKit::Picture fine{coverage->values.data(), coverage->width, coverage->height,
                                      static_cast<std::size_t>(coverage->width)};
        const VisionKit::Picture coarse{half.values.data(), half.width, half.height,
                                        static_cast<std::size_t>(half.width)};
        if (!(*kit)->resize(fine, coarse, 1, VisionResize::area)) return std::nullopt;
        return half;
    }
    return coverage;
}

// Numbering and storing happen under one lock, so two callers cannot get the same version. The
// returned copy stays as it is when later masks replace the stored one.
PersonMasker::Mask PersonMasker::publish(PersonSegmentation::Coverage coverage) {
    std::lock_guard lock(mutex_);
    latestMask_ = Mask{latestMask_ ? latestMask_->version + 1 : 1, coverage.width, coverage.height,
                       std::move(coverage.values)};
    return *latestMask_;
}

void PersonMasker::work(const Frame& frame) {
    if (!frame || !segmentation_) return;
    const std::int64_t version = latestVersion() + 1;
    std::optional<PersonSegmentation::Coverage> coverage;
    {
        std::lock_guard hold(segmenting_);
        coverage = segmentation_->segment(*frame.pixelBuffer);
    }
    // A picture that fails leaves the previous mask and its version in place.
    if (!coverage) return;
    std::lock_guard lock(mutex_);
    // A publish during the run may have used up the number taken at its start. If the run began at
    // version 4 it holds 5; had publish stored 5 meanwhile, this mask becomes 6, so versions keep
    // rising and a changed mask is noticed.
    const std::int64_t next = std::max(version, latestMask_ ? latestMask_->version + 1 : 1);
    latestMask_ = Mask{next, coverage->width, coverage->height, std::move(coverage->values)};
}

}  // namespace orvane
