/*
 * Loads a network through OpenCV's DNN module, runs it on a picture and turns the raw matrices it
 * returns into key points, person coverage or labelled objects. The picture is stretched to the
 * input size, so the decoders for points and objects need that same size to bring pixel
 * coordinates back to fractions of the picture. The object decoder also needs to know whether the
 * network came from Darknet files, because its outputs are scaled differently. Decoders answer a
 * shape or element type they do not know with an empty result, while loading and running report
 * failures as text.
 */
#include "app/vision/vision_net.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <system_error>
#include <utility>


namespace orvane {

namespace {

// `err` holds the bare message; `what()` wraps it in source file, line and function, so it serves
// only as the fallback.
std::string describe(const cv::Exception& e) { return e.err.empty() ? std::string(e.what()) : e.err; }

bool isReadableFile(const std::filesystem::path& path) {
    std::error_code ec;
    // On an error `file_size` returns the largest unsigned value, which would pass the `> 0` test,
    // so `ec` has to be looked at last.
    return std::filesystem::is_regular_file(path, ec) && std::filesystem::file_size(path, ec) > 0 && !ec;
}

}  // namespace

Result<VisionNet, std::string> VisionNet::load(const VisionModelFiles& files, cv::Size input) {
    if (input.width <= 0 || input.height <= 0) return fail(std::string("no input size"));
    // The parsers are not made for missing or empty files; they are turned away here.
    if (!isReadableFile(files.model)) return fail("no model file at " + files.model.string());
    if (!files.config.empty() && !isReadableFile(files.config))
        return fail("no configuration file at " + files.config.string());
    VisionNet net;
    net.input_ = input;
    net.fromDarknet_ = !files.config.empty();
    try {
        net.net_ = files.config.empty()
                       ? cv::dnn::readNetFromONNX(files.model.string())
                       : cv::dnn::readNetFromDarknet(files.config.string(), files.model.string());
        if (net.net_.empty()) return fail(std::string("the model holds no network"));
        // Kept for `run`, which asks for these layers by name and so gets one output for each, not
        // just the last layer's.
        net.outputNames_ = net.net_.getUnconnectedOutLayersNames();
    } catch (const cv::Exception& e) {
        // This handler must stand before the next one: `cv::Exception` derives from
        // `std::exception` and would lose its shorter text there.
        return fail(describe(e));
    } catch (const std::exception& e) {
        return fail(std::string(e.what()));
    }
    if (net.outputNames_.empty()) return fail(std::string("the model has no outputs"));
    return net;
}

Result<std::vector<cv::Mat>, std::string> VisionNet::run(const PixelBuffer& pixels) {
    std::vector<cv::Mat> outputs;
    try {
        cv::Mat stretched, rgb;
        // The aspect ratio is not kept. Width and height are scaled separately, so dividing x by
        // the input width and y by its height gives fractions of the original picture without any
        // padding to subtract.
        cv::resize(matView(pixels), stretched, input_, 0, 0, cv::INTER_LINEAR);
        // Resizing came first, so only input-size pixels are converted. The channels are already
        // in RGB order here, and `blobFromImage` is left at its default of not swapping them.
        cv::cvtColor(stretched, rgb, cv::COLOR_BGRA2RGB);
        net_.setInput(cv::dnn::blobFromImage(rgb, 1.0 / 255.0));
        net_.forward(outputs, outputNames_);
    } catch (const cv::Exception& e) {
        return fail(describe(e));
    } catch (const std::exception& e) {
        return fail(std::string(e.what()));
    }
    return outputs;
}

cv::Size inputSize(VisionModel model) {
    switch (model) {
        case VisionModel::pose:
        case VisionModel::hands:
            return {640, 640};
        case VisionModel::person:
            return {256, 256};
        case VisionModel::objects:
            return {416, 416};
    }
    // Reached only by a value outside the enumerators above; `VisionNet::load` refuses the
    // resulting 0 × 0 size.
    return {};
}

// The matrix borrows the pixels, so the buffer must outlive it. Passing `bytesPerRow` as the step
// lets rows carry padding at their end.
cv::Mat matView(const PixelBuffer& pixels) {
    // cv::Mat has no read-only view; nothing here writes through it.
    return cv::Mat(pixels.height(), pixels.width(), CV_8UC4, const_cast<std::uint8_t*>(pixels.data()),
                   pixels.bytesPerRow());
}

cv::Mat lastTwoDimensions(const cv::Mat& output) {
    if (output.empty()) return {};
    if (output.dims <= 2) return output;
    // Looks at every dimension but the last two: 1 × 84 × 3549 passes and becomes 84 × 3549, while
    // 2 × 84 × 3549 gives an empty matrix.
    for (int d = 0; d + 2 < output.dims; ++d)
        if (output.size[d] != 1) return {};
    // The header made below assumes tightly packed rows, which holds only for continuous data.
    if (!output.isContinuous()) return {};
    // A header built from a bare pointer takes no reference to the data, so `output` must stay
    // alive while the result is used.
    return cv::Mat(output.size[output.dims - 2], output.size[output.dims - 1], output.type(),
                   const_cast<uchar*>(output.ptr()));
}

std::vector<KeypointDetection> decodeKeypoints(const cv::Mat& output, int keypointCount, cv::Size input,
                                               float minScore, int maxCount) {
    if (keypointCount < 0 || maxCount <= 0 || input.width <= 0 || input.height <= 0) return {};
    cv::Mat table = lastTwoDimensions(output);
    if (table.empty() || table.type() != CV_32F) return {};
    // With 17 points a candidate has 5 + 3 × 17 = 56 values.
    const int stride = 5 + 3 * keypointCount;
    // Columns are tried first, so a square table counts as one candidate per row. Otherwise a 56 ×
    // 8400 table is transposed into 8400 rows of 56, in new memory that leaves the output
    // untouched.
    if (table.cols != stride) {
        if (table.rows != stride) return {};
        table = table.t();
    }
    const double sx = 1.0 / input.width, sy = 1.0 / input.height;
    std::vector<KeypointDetection> candidates;
    std::vector<cv::Rect2d> boxes;
    std::vector<float> scores;
    for (int r = 0; r < table.rows; ++r) {
        const float* v = table.ptr<float>(r);
        // The negated comparison also drops a NaN score. One sum checks all four box values, since
        // a NaN or infinity in any of them makes the sum non-finite.
        if (!(v[4] >= minScore) || !std::isfinite(v[0] + v[1] + v[2] + v[3])) continue;
        KeypointDetection d;
        // From centre and size in pixels to corner and size in fractions: cx 320 and w 64 at input
        // width 640 give x (320 - 32) / 640 = 0.45 and width 0.1.
        d.box = Rect((v[0] - v[2] / 2) * sx, (v[1] - v[3] / 2) * sy, v[2] * sx, v[3] * sy);
        d.score = v[4];
        d.points.reserve(static_cast<std::size_t>(keypointCount));
        for (int k = 0; k < keypointCount; ++k) {
            const float* p = v + 5 + 3 * k;
            d.points.push_back({{p[0] * sx, p[1] * sy}, p[2]});
        }
        // The three lists grow together, so an index returned by the suppression fits each of
        // them.
        boxes.emplace_back(d.box.minX(), d.box.minY(), d.box.width(), d.box.height());
        scores.push_back(d.score);
        candidates.push_back(std::move(d));
    }
    std::vector<int> kept;
    // Scores were checked above; OpenCV would also drop those equal to its bar.
    cv::dnn::NMSBoxes(boxes, scores, 0.0f, 0.45f, kept);
    std::vector<KeypointDetection> result;
    // `NMSBoxes` returns indices by falling score, so stopping at `maxCount` keeps the best ones.
    for (int i : kept) {
        if (std::ssize(result) == maxCount) break;
        result.push_back(std::move(candidates[static_cast<std::size_t>(i)]));
    }
    return result;
}

std::optional<VisionCoverage> coverageFromOutput(const cv::Mat& output) {
    if (output.empty() || output.type() != CV_32F || !output.isContinuous()) return std::nullopt;
    // 1 × 2 × 256 × 256 shrinks to 2 × 256 × 256 and is read as two channels; 1 × 256 × 256 × 1
    // ends as a plain 256 × 256 map.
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

    VisionCoverage coverage{dims[1], dims[0], {}};
    // Also the distance from a pixel's background score to its person score, as the second channel
    // follows the first whole.
    const std::size_t plane = static_cast<std::size_t>(dims[0]) * dims[1];
    coverage.values.resize(plane);
    const float* data = output.ptr<float>();
    // For two scores the softmax needs just their difference: equal scores give 1 / (1 + 1) = 0.5,
    // stored as 128.
    for (std::size_t i = 0; i < plane; ++i) {
        // Two channels are (background, person) scores: softmax of the person channel.
        double p = channels == 1 ? data[i] : 1.0 / (1.0 + std::exp(double(data[i]) - data[plane + i]));
        // Catches NaN as well as negatives, because `lround` has no defined result for NaN.
        if (!(p > 0)) p = 0;
        coverage.values[i] = static_cast<std::uint8_t>(std::lround(std::min(p, 1.0) * 255));
    }
    return coverage;
}

namespace {

constexpr float kOverlap = 0.45f;

struct Candidate {
    int label;
    cv::Rect2d rect;
    float confidence;
};

// Rows of [cx, cy, w, h, (objectness,) 80 class scores] from one output, whichever way round.
void collect(const cv::Mat& output, cv::Size input, bool darknet, std::vector<Candidate>& out) {
    cv::Mat table = lastTwoDimensions(output);
    if (table.empty() || table.type() != CV_32F) return;
    constexpr int labelCount = 80;
    const auto isRow = [](int n) { return n == labelCount + 5 || n == labelCount + 4; };
    if (!isRow(table.cols)) {
        if (!isRow(table.rows)) return;
        table = table.t();
    }
    const bool objectness = table.cols == labelCount + 5;
    // Darknet coordinates are already fractions, so their factor is 1.
    const double sx = darknet ? 1.0 : 1.0 / input.width, sy = darknet ? 1.0 : 1.0 / input.height;
    for (int r = 0; r < table.rows; ++r) {
        const float* v = table.ptr<float>(r);
        const float* scores = v + (objectness ? 5 : 4);
        const int best = static_cast<int>(std::max_element(scores, scores + labelCount) - scores);
        // OpenCV's Darknet layers already multiply the class scores by the objectness.
        const float confidence = objectness && !darknet ? v[4] * scores[best] : scores[best];
        if (!(confidence >= kMinObjectConfidence)) continue;
        if (!std::isfinite(v[0] + v[1] + v[2] + v[3])) continue;
        const double w = v[2] * sx, h = v[3] * sy;
        out.push_back({best, cv::Rect2d(v[0] * sx - w / 2, v[1] * sy - h / 2, w, h), confidence});
    }
}

}  // namespace

std::vector<CCTV::Object> decodeObjects(const std::vector<cv::Mat>& outputs, cv::Size input, bool darknet) {
    if (input.width <= 0 || input.height <= 0) return {};
    std::vector<Candidate> candidates;
    // All outputs are pooled before suppression, so one thing found by two output layers is still
    // reported once.
    for (const cv::Mat& output : outputs) collect(output, input, darknet, candidates);

    // Suppression runs within a label, so a person in front of a chair does not remove the chair.
    std::map<int, std::vector<std::size_t>> byLabel;
    for (std::size_t i = 0; i < candidates.size(); ++i) byLabel[candidates[i].label].push_back(i);
    std::vector<std::size_t> kept;
    for (const auto& [label, members] : byLabel) {
        std::vector<cv::Rect2d> rects;
        std::vector<float> scores;
        for (std::size_t i : members) {
            rects.push_back(candidates[i].rect);
            scores.push_back(candidates[i].confidence);
        }
        std::vector<int> survivors;
        // Confidences were checked in `collect`; OpenCV would also drop those equal to its bar.
        cv::dnn::NMSBoxes(rects, scores, 0.0f, kOverlap, survivors);
        // Survivors index this label's lists, and `members` leads back: with members {2, 5},
        // survivor 1 is candidate 5.
        for (int s : survivors) kept.push_back(members[static_cast<std::size_t>(s)]);
    }
    // The groups were appended in label order, so confidence has to be sorted across labels; equal
    // confidences keep that order.
    std::stable_sort(kept.begin(), kept.end(), [&](std::size_t a, std::size_t b) {
        return candidates[a].confidence > candidates[b].confidence;
    });
    std::vector<CCTV::Object> objects;
    for (std::size_t i : kept) {
        const Candidate& c = candidates[i];
        objects.push_back({std::string(kObjectLabels[static_cast<std::size_t>(c.label)]),
                           Rect(c.rect.x, c.rect.y, c.rect.width, c.rect.height), c.confidence});
    }
    return objects;
}

void boundVisionThreads() {
    static std::once_flag once;
    std::call_once(once, [] { cv::setNumThreads(kVisionThreads); });
}

}  // namespace orvane
