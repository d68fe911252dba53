#include "app/sources/person_masker.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <opencv2/imgproc.hpp>
#include <utility>

#include "app/sources/sources_config.h"
#include "core/base/numeric.h"
#include "platform/gpu/gl.h"
#include "platform/gpu/gl_texture.h"

namespace orvane {

PersonSegmenter::PersonSegmenter() : PersonSegmenter(installedVisionModel) {}

PersonSegmenter::PersonSegmenter(VisionModelLocator models) : net_(VisionModel::person, std::move(models)) {}

std::optional<PersonSegmentation::Coverage> PersonSegmenter::segment(const PixelBuffer& pixels) {
    try {
        if (VisionNet* net = net_.get()) {
            const auto outputs = net->run(pixels);
            if (!outputs || outputs->empty()) return std::nullopt;
            return coverageFromOutput(outputs->front());
        }
        return backgroundMask(pixels);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void PersonSegmenter::unload() {
    net_.unload();
    background_.release();
}

std::optional<PersonSegmentation::Coverage> PersonSegmenter::backgroundMask(const PixelBuffer& pixels) {
    const int width = std::min(pixels.width(), kBackgroundWidth);
    const int height =
        std::max(1, saturatingRound<int>(static_cast<double>(pixels.height()) * width / pixels.width()));
    cv::Mat small, gray;
    cv::resize(matView(pixels), small, cv::Size(width, height), 0, 0, cv::INTER_AREA);
    cv::cvtColor(small, gray, cv::COLOR_BGRA2GRAY);
    const bool fresh = !background_ || backgroundSize_ != gray.size();
    if (fresh) {
        // Some seconds of history at the masker's rates; shadows count as background.
        background_ = cv::createBackgroundSubtractorMOG2(300, 16, false);
        backgroundSize_ = gray.size();
    }
    cv::Mat moving;
    background_->apply(gray, moving);
    // A new model knows no background yet and calls everything moving.
    if (fresh) moving.setTo(0);
    // Specks go, then the outline grows a little so that a moving body reads as one shape.
    const cv::Mat speck = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(3, 3));
    const cv::Mat grow = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(7, 7));
    cv::morphologyEx(moving, moving, cv::MORPH_OPEN, speck);
    cv::dilate(moving, moving, grow);

    Coverage coverage{moving.cols, moving.rows, {}};
    coverage.values.resize(static_cast<std::size_t>(moving.cols) * moving.rows);
    for (int y = 0; y < moving.rows; ++y)
        std::memcpy(coverage.values.data() + static_cast<std::size_t>(y) * moving.cols, moving.ptr(y),
                    static_cast<std::size_t>(moving.cols));
    return coverage;
}

std::optional<PersonSegmentation::Coverage> PersonSegmenter::coverageFromOutput(const cv::Mat& output) {
    if (output.empty() || output.type() != CV_32F || !output.isContinuous()) return std::nullopt;
    std::vector<int> dims(output.size.p, output.size.p + output.dims);
    while (dims.size() > 2 && dims.front() == 1) dims.erase(dims.begin());
    // NHWC with one channel.
    if (dims.size() == 3 && dims.back() == 1) dims.pop_back();
    int channels = 1;
    if (dims.size() == 3) {
        channels = dims.front();
        dims.erase(dims.begin());
    }
    if (dims.size() != 2 || (channels != 1 && channels != 2) || dims[0] < 1 || dims[1] < 1)
        return std::nullopt;

    Coverage coverage{dims[1], dims[0], {}};
    const std::size_t plane = static_cast<std::size_t>(dims[0]) * dims[1];
    coverage.values.resize(plane);
    const float* data = output.ptr<float>();
    for (std::size_t i = 0; i < plane; ++i) {
        // Two channels are (background, person) scores: softmax of the person channel.
        double p = channels == 1 ? data[i] : 1.0 / (1.0 + std::exp(double(data[i]) - data[plane + i]));
        if (!(p > 0)) p = 0;
        coverage.values[i] = static_cast<std::uint8_t>(std::lround(std::min(p, 1.0) * 255));
    }
    return coverage;
}

unsigned PersonMasker::Mask::texture(const GpuContext& gpu, unsigned reusing) const {
    if (!gpu.isCurrent() || width < 1 || height < 1 ||
        values.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        return 0;
    GLuint texture = 0;
    if (reusing != 0 && glIsTexture(reusing)) {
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
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RED, GL_UNSIGNED_BYTE, values.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    if (glGetError() != GL_NO_ERROR) {
        if (texture != reusing) glDeleteTextures(1, &texture);
        return 0;
    }
    return texture;
}

double PersonMasker::maximumRate(std::optional<double> environment, bool slowNets) {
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
    worker().perform([this] {
        std::lock_guard hold(segmenting_);
        if (segmentation_) segmentation_->unload();
    });
}

std::optional<PersonSegmentation::Coverage> PersonMasker::segment(const Frame& frame, Detail detail) {
    if (!frame || !segmentation_) return std::nullopt;
    std::optional<PersonSegmentation::Coverage> coverage;
    {
        std::lock_guard hold(segmenting_);
        coverage = segmentation_->segment(*frame.pixelBuffer);
    }
    const bool sized = coverage && coverage->width > 0 && coverage->height > 0 &&
                       coverage->values.size() ==
                           static_cast<std::size_t>(coverage->width) * static_cast<std::size_t>(coverage->height);
    if (!sized) return std::nullopt;
    if (detail == Detail::coarse && (coverage->width > 1 || coverage->height > 1)) {
        const cv::Mat fine(coverage->height, coverage->width, CV_8UC1, coverage->values.data());
        cv::Mat coarse;
        cv::resize(fine, coarse, cv::Size(std::max(1, coverage->width / 2), std::max(1, coverage->height / 2)), 0,
                   0, cv::INTER_AREA);
        PersonSegmentation::Coverage half{coarse.cols, coarse.rows, {}};
        half.values.resize(static_cast<std::size_t>(coarse.cols) * coarse.rows);
        for (int y = 0; y < coarse.rows; ++y)
            std::memcpy(half.values.data() + static_cast<std::size_t>(y) * coarse.cols, coarse.ptr(y),
                        static_cast<std::size_t>(coarse.cols));
        return half;
    }
    return coverage;
}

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
    if (!coverage) return;
    std::lock_guard lock(mutex_);
    const std::int64_t next = std::max(version, latestMask_ ? latestMask_->version + 1 : 1);
    latestMask_ = Mask{next, coverage->width, coverage->height, std::move(coverage->values)};
}

}  // namespace orvane
