#pragma once

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/sources/keypoint.h"
#include "app/sources/vision_kit.h"
#include "app/sources/vision_services.h"
#include "core/base/geometry.h"
#include "core/base/result.h"
#include "platform/pixels/pixel_buffer.h"

namespace orvane {

// One network of OpenCV's DNN module with the input size its model takes. A net is not
// shared: its owner uses it on one queue. OpenCV's exceptions end here and come back as
// error texts.
class VisionNet {
public:
    // Reads an ONNX file, or Darknet weights with their configuration when `files.config`
    // is set. The error text says why the files gave no network.
    static Result<VisionNet, std::string> load(const VisionModelFiles& files, cv::Size input);

    // Runs the network on the picture stretched to the input size, given as RGB planes of
    // 0…1 (NCHW); returns the outputs of every output layer, or the error text.
    Result<std::vector<cv::Mat>, std::string> run(const PixelBuffer& pixels);

    cv::Size input() const { return input_; }
    // Read from Darknet files (whose outputs OpenCV normalises) rather than ONNX.
    bool fromDarknet() const { return fromDarknet_; }

private:
    VisionNet() = default;

    cv::dnn::Net net_;
    cv::Size input_;
    bool fromDarknet_ = false;
    std::vector<std::string> outputNames_;
};

// The input size each model is made for: pose and hands 640 × 640, person 256 × 256,
// objects 416 × 416.
cv::Size inputSize(VisionModel model);

// The buffer's pixels as a 4-channel (BGRA) matrix without a copy; only for reading.
cv::Mat matView(const PixelBuffer& pixels);

// Reads the output of a key-point network: for each candidate the values
// [cx, cy, w, h, score, then x, y, confidence for each of `keypointCount` points], the
// coordinates in input pixels. One candidate per row or one per column; the layout is told
// by the count 5 + 3 × keypointCount. Candidates scoring at least `minScore` go through
// non-maximum suppression (overlap 0.45); at most `maxCount` remain, best first. An output
// of another shape gives nothing.
std::vector<KeypointDetection> decodeKeypoints(const cv::Mat& output, int keypointCount, cv::Size input,
                                               float minScore, int maxCount);

// An N-dimensional output with leading dimensions of 1 as a 2-D matrix (its last two
// dimensions), sharing the data; an empty matrix when it has other leading dimensions.
cv::Mat lastTwoDimensions(const cv::Mat& output);

// A person model's output as coverage: one map of person probability (0…1) or two channels of
// (background, person) scores, NCHW or NHWC; none for an output of another shape.
std::optional<VisionCoverage> coverageFromOutput(const cv::Mat& output);

// The objects in an objects network's outputs with confidence at least 0.4, one per thing
// (overlaps of one label suppressed), most confident first. Darknet files give outputs
// normalised, class scores already times objectness; ONNX gives coordinates in input pixels,
// rows of 85 values with objectness, or of 84 without.
std::vector<CCTV::Object> decodeObjects(const std::vector<cv::Mat>& outputs, cv::Size input, bool darknet);

// Sets OpenCV's thread count to `kVisionThreads`, once per process; safe from any thread.
void boundVisionThreads();

// The table of the code in this process (the module's, or a test's linked copy).
VisionKit& linkedVisionKit();

}  // namespace orvane
