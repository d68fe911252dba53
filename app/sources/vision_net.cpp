#include "app/sources/vision_net.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <opencv2/imgproc.hpp>
#include <system_error>
#include <utility>

#include "platform/log/log.h"

namespace orvane {

namespace {

std::string describe(const cv::Exception& e) { return e.err.empty() ? std::string(e.what()) : e.err; }

bool isReadableFile(const std::filesystem::path& path) {
    std::error_code ec;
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
        net.outputNames_ = net.net_.getUnconnectedOutLayersNames();
    } catch (const cv::Exception& e) {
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
        cv::resize(matView(pixels), stretched, input_, 0, 0, cv::INTER_LINEAR);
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
    return {};
}

LazyVisionNet::LazyVisionNet(VisionModel model, VisionModelLocator locator)
    : model_(model), locator_(std::move(locator)) {}

VisionNet* LazyVisionNet::get() {
    if (net_) return &*net_;
    if (failed_ || !locator_) return nullptr;
    const auto files = locator_(model_);
    if (!files) return nullptr;
    auto loaded = VisionNet::load(*files, inputSize(model_));
    if (!loaded) {
        failed_ = true;
        if (Log::enabled())
            Log::print(std::string(toString(model_)) + " model unavailable: " + loaded.error());
        return nullptr;
    }
    net_.emplace(std::move(loaded).value());
    if (Log::enabled()) Log::print(std::string(toString(model_)) + " model loaded");
    return &*net_;
}

cv::Mat matView(const PixelBuffer& pixels) {
    // cv::Mat has no read-only view; nothing here writes through it.
    return cv::Mat(pixels.height(), pixels.width(), CV_8UC4, const_cast<std::uint8_t*>(pixels.data()),
                   pixels.bytesPerRow());
}

cv::Mat lastTwoDimensions(const cv::Mat& output) {
    if (output.empty()) return {};
    if (output.dims <= 2) return output;
    for (int d = 0; d + 2 < output.dims; ++d)
        if (output.size[d] != 1) return {};
    if (!output.isContinuous()) return {};
    return cv::Mat(output.size[output.dims - 2], output.size[output.dims - 1], output.type(),
                   const_cast<uchar*>(output.ptr()));
}

std::vector<KeypointDetection> decodeKeypoints(const cv::Mat& output, int keypointCount, cv::Size input,
                                               float minScore, int maxCount) {
    if (keypointCount < 0 || maxCount <= 0 || input.width <= 0 || input.height <= 0) return {};
    cv::Mat table = lastTwoDimensions(output);
    if (table.empty() || table.type() != CV_32F) return {};
    const int stride = 5 + 3 * keypointCount;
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
        if (!(v[4] >= minScore) || !std::isfinite(v[0] + v[1] + v[2] + v[3])) continue;
        KeypointDetection d;
        d.box = Rect((v[0] - v[2] / 2) * sx, (v[1] - v[3] / 2) * sy, v[2] * sx, v[3] * sy);
        d.score = v[4];
        d.points.reserve(static_cast<std::size_t>(keypointCount));
        for (int k = 0; k < keypointCount; ++k) {
            const float* p = v + 5 + 3 * k;
            d.points.push_back({{p[0] * sx, p[1] * sy}, p[2]});
        }
        boxes.emplace_back(d.box.minX(), d.box.minY(), d.box.width(), d.box.height());
        scores.push_back(d.score);
        candidates.push_back(std::move(d));
    }
    std::vector<int> kept;
    // Scores were checked above; OpenCV would also drop those equal to its bar.
    cv::dnn::NMSBoxes(boxes, scores, 0.0f, 0.45f, kept);
    std::vector<KeypointDetection> result;
    for (int i : kept) {
        if (std::ssize(result) == maxCount) break;
        result.push_back(std::move(candidates[static_cast<std::size_t>(i)]));
    }
    return result;
}

}  // namespace orvane
