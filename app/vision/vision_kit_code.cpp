// The vision module's table over OpenCV: the program reaches every OpenCV call through it.
#include <algorithm>
#include <cstring>
#include <exception>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/background_segm.hpp>
#include <utility>

#include "app/vision/part_backends.h"
#include "app/vision/vision_net.h"
#include "core/base/numeric.h"

namespace orvane {

namespace {

// Puts OpenCV behind interfaces that carry no OpenCV types: linkedVisionKit gives one shared kit,
// whose load and make methods return owning pointers to adapters around a network, a learnt
// background or the part backends. An adapter wraps the caller's pixels or numbers in a matrix,
// runs OpenCV on it and returns the outcome as ordinary values. A failed load comes back as a
// text, a failed network run as an empty optional. The background masker and the depth and sound
// networks keep state between calls and take no lock, so calls on one of them must not overlap.
std::string describe(const cv::Exception& e) { return e.err.empty() ? std::string(e.what()) : e.err; }

class CvNetwork final : public VisionNetwork {
public:
    explicit CvNetwork(VisionNet net) : net_(std::move(net)) {}

    std::optional<std::vector<KeypointDetection>> keypoints(const PixelBuffer& pixels, int keypointCount,
                                                           float minScore, int maxCount) override {
        const auto outputs = net_.run(pixels);
        // A run can fail or give no outputs; both end here, since front() needs at least one
        // element.
        if (!outputs || outputs->empty()) return std::nullopt;
        return decodeKeypoints(outputs->front(), keypointCount, net_.input(), minScore, maxCount);
    }

    std::optional<VisionCoverage> coverage(const PixelBuffer& pixels) override {
        const auto outputs = net_.run(pixels);
        if (!outputs || outputs->empty()) return std::nullopt;
        return coverageFromOutput(outputs->front());
    }

    std::optional<std::vector<CCTV::Object>> objects(const PixelBuffer& pixels) override {
        const auto outputs = net_.run(pixels);
        if (!outputs) return std::nullopt;
        try {
            return decodeObjects(*outputs, net_.input(), net_.fromDarknet());
        } catch (const std::exception&) {
            // A decoding failure reads as a picture without objects, while nullopt is kept for a
            // run that failed.
            return std::vector<CCTV::Object>{};
        }
    }

private:
    VisionNet net_;
};

// Marks what moves against a learnt background (a person who keeps still fades into it over
// some seconds).
class CvBackgroundMasker final : public BackgroundMasker {
public:
    explicit CvBackgroundMasker(int width) : width_(width) {}

    std::optional<VisionCoverage> mask(const PixelBuffer& pixels) override {
        // The picture is only ever scaled down, with its proportions kept: at a width_ of 320,
        // 1280x720 becomes 320x180, while a picture 200 wide stays 200 wide. The picture's width
        // is a divisor below, so it must not be zero.
        const int width = std::min(pixels.width(), width_);
        const int height =
            std::max(1, saturatingRound<int>(static_cast<double>(pixels.height()) * width / pixels.width()));
        cv::Mat small, gray;
        cv::resize(matView(pixels), small, cv::Size(width, height), 0, 0, cv::INTER_AREA);
        cv::cvtColor(small, gray, cv::COLOR_BGRA2GRAY);
        // The model learns pixel by pixel, so it is of no use at another size. A picture going
        // from 1280x720 to 1280x960 changes the working height from 180 to 240 and starts a new
        // model.
        const bool fresh = !background_ || backgroundSize_ != gray.size();
        if (fresh) {
            // Some seconds of history at the masker's rates; shadows count as background.
            background_ = cv::createBackgroundSubtractorMOG2(300, 16, false);
            backgroundSize_ = gray.size();
        }
        cv::Mat moving;
        // This both marks the moving pixels and teaches the model the picture, so it has to run
        // for a fresh model too, though that mask is then cleared.
        background_->apply(gray, moving);
        // A new model knows no background yet and calls everything moving.
        if (fresh) moving.setTo(0);
        // Specks go, then the outline grows a little so that a moving body reads as one shape.
        const cv::Mat speck = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(3, 3));
        const cv::Mat grow = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(7, 7));
        // Opening must come before the dilation: the other way round, specks would first grow to a
        // size that the opening no longer removes.
        cv::morphologyEx(moving, moving, cv::MORPH_OPEN, speck);
        cv::dilate(moving, moving, grow);

        VisionCoverage coverage{moving.cols, moving.rows, {}};
        // Values are packed row after row without padding, pixel (x, y) at y * cols + x, each 0 or
        // 255.
        coverage.values.resize(static_cast<std::size_t>(moving.cols) * moving.rows);
        for (int y = 0; y < moving.rows; ++y)
            std::memcpy(coverage.values.data() + static_cast<std::size_t>(y) * moving.cols, moving.ptr(y),
                        static_cast<std::size_t>(moving.cols));
        return coverage;
    }

private:
    const int width_;
    cv::Ptr<cv::BackgroundSubtractorMOG2> background_;
    // The size background_ was learnt at; the two are always set together.
    cv::Size backgroundSize_;
};

// The largest finite half float.
constexpr float kHalfMax = 65504.0f;

class CvDepthNetwork final : public DepthNetwork {
public:
    explicit CvDepthNetwork(cv::dnn::Net net) : net_(std::move(net)) {}

    // The picture is stretched to the model's input size whatever its proportions, and the map has
    // the size of the network's output, not the picture's.
    std::optional<Map> estimate(const PixelBuffer& pixels, const DepthModelFormat& format) override {
        const cv::Size size(format.input.width, format.input.height);
        const cv::Scalar mean(format.mean[0], format.mean[1], format.mean[2]);
        const cv::Scalar deviation(format.deviation[0], format.deviation[1], format.deviation[2]);
        cv::Mat depth;
        try {
            cv::resize(matView(pixels), scaled_, size, 0, 0, cv::INTER_AREA);
            cv::Mat rgb;
            cv::cvtColor(scaled_, rgb, cv::COLOR_BGRA2RGB);
            // Channels go to 0..1 first, as mean and deviation are applied on that scale and in
            // red, green, blue order. With a mean of 0.5 and a deviation of 0.25, a channel of 255
            // becomes 1.0, then 0.5, then 2.0.
            rgb.convertTo(input_, CV_32FC3, 1.0 / 255.0);
            cv::subtract(input_, mean, input_);
            cv::divide(input_, deviation, input_);
            // Scaling and channel order are already done, so the blob call only rearranges the
            // pixels into planes.
            net_.setInput(cv::dnn::blobFromImage(input_));
            const cv::Mat output = net_.forward();
            const cv::Mat map = lastTwoDimensions(output);
            if (map.empty() || map.type() != CV_32F) return std::nullopt;
            // The network may still own the output's memory, so the corrections below work on a
            // copy.
            map.copyTo(depth);
            // NaN or a value past the half range would stay in the effects' history for good.
            cv::patchNaNs(depth, 0);
            // NaN is replaced before this, as comparisons cannot clamp it. Infinities end at the
            // limit, and 70000 becomes 65504 instead of turning infinite as a half.
            depth = cv::min(cv::max(depth, -kHalfMax), kHalfMax);
        } catch (const cv::Exception&) {
            return std::nullopt;
        } catch (const std::exception&) {
            return std::nullopt;
        }
        cv::Mat half;
        depth.convertTo(half, CV_16F);
        Map result{half.cols, half.rows, {}};
        result.values.resize(static_cast<std::size_t>(half.rows) * static_cast<std::size_t>(half.cols));
        for (int y = 0; y < half.rows; ++y) {
            // The halves are read as raw 16-bit patterns, not as rounded numbers: 1.0 is stored as
            // 0x3C00.
            const auto* row = half.ptr<std::uint16_t>(y);
            std::copy(row, row + half.cols, result.values.begin() + static_cast<std::ptrdiff_t>(y) * half.cols);
        }
        return result;
    }

private:
    cv::dnn::Net net_;
    // The model-sized input, kept while the size stays.
    cv::Mat scaled_;
    cv::Mat input_;
};

class CvSoundNetwork final : public SoundNetwork {
public:
    explicit CvSoundNetwork(cv::dnn::Net net) : net_(std::move(net)) {}

    std::optional<std::vector<double>> scores(std::span<const float> values, std::span<const int> shape) override {
        cv::Mat input(static_cast<int>(shape.size()), shape.data(), CV_32F);
        // The product of the shape must equal the number of values, or the copy below would
        // overrun or leave part of the matrix unset: a shape of 1, 1, 96, 64 needs 6144 values.
        if (input.total() != values.size()) return std::nullopt;
        std::copy(values.begin(), values.end(), input.ptr<float>());
        try {
            // The model must name its input "patch" and its output "scores"; OpenCV throws on an
            // unknown name, which ends as nullopt.
            net_.setInput(input, "patch");
            const cv::Mat output = net_.forward("scores");
            // The scores are read as one flat run of floats, whatever the output's dimensions.
            if (output.depth() != CV_32F || !output.isContinuous()) return std::nullopt;
            const float* scores = output.ptr<float>();
            return std::vector<double>(scores, scores + output.total());
        } catch (const cv::Exception&) {
            return std::nullopt;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

private:
    cv::dnn::Net net_;
};

// An ONNX network, or why the file gave none.
Result<cv::dnn::Net, std::string> readOnnx(const std::filesystem::path& model) {
    // An empty text at the end means success, so each failing path has to fill it, including a
    // read that yields an empty network without throwing.
    std::string error;
    cv::dnn::Net net;
    try {
        net = cv::dnn::readNetFromONNX(model.string());
        if (net.empty()) error = "the model holds no network";
    } catch (const cv::Exception& e) {
        // cv::Exception derives from std::exception, so its handler must stand first for describe
        // to be used.
        error = describe(e);
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (!error.empty()) return fail(std::move(error));
    return net;
}

class CvVisionKit final : public VisionKit {
public:
    bool resize(const Picture& from, const Picture& to, int channels, VisionResize how) override {
        // Both matrices are headers over the caller's memory. The row stride is passed on because
        // rows may be padded: 100 pixels of 4 channels take 400 bytes, yet a row may span 448.
        const cv::Mat source(from.height, from.width, CV_8UC(channels), from.data, from.bytesPerRow);
        cv::Mat target(to.height, to.width, CV_8UC(channels), to.data, to.bytesPerRow);
        cv::resize(source, target, target.size(), 0, 0, how == VisionResize::linear ? cv::INTER_LINEAR : cv::INTER_AREA);
        // The target header must still point at the caller's pixels, not at a new allocation.
        return target.data == to.data;
    }

    Result<std::unique_ptr<VisionNetwork>, std::string> loadNetwork(const VisionModelFiles& files,
                                                                   VisionModel model) override {
        auto net = VisionNet::load(files, inputSize(model));
        if (!net) return fail(net.error());
        return std::unique_ptr<VisionNetwork>(std::make_unique<CvNetwork>(std::move(net).value()));
    }

    std::unique_ptr<PartBackends> makePartBackends(const std::filesystem::path& faceCascade,
                                               const std::filesystem::path& landmarkModel) override {
        // The qualified name reaches the free function; unqualified, it would find this method and
        // call itself without end.
        return orvane::makePartBackends(faceCascade, landmarkModel);
    }

    std::unique_ptr<BackgroundMasker> makeBackgroundMasker(int width) override {
        return std::make_unique<CvBackgroundMasker>(width);
    }

    Result<std::unique_ptr<DepthNetwork>, std::string> loadDepthNetwork(const std::filesystem::path& model) override {
        auto net = readOnnx(model);
        if (!net) return fail(net.error());
        return std::unique_ptr<DepthNetwork>(std::make_unique<CvDepthNetwork>(std::move(net).value()));
    }

    Result<std::unique_ptr<SoundNetwork>, std::string> loadSoundNetwork(const std::filesystem::path& model) override {
        auto net = readOnnx(model);
        if (!net) return fail(net.error());
        return std::unique_ptr<SoundNetwork>(std::make_unique<CvSoundNetwork>(std::move(net).value()));
    }

    // Transforms each row on its own, unscaled, and returns real and imaginary parts in turn: bin
    // k of row r starts at (r * columns + k) * 2. Two rows of 4 values give 16 floats, and a row
    // of four ones gives 4 in bin 0 and zeros elsewhere. Sizes that don't match give an empty
    // vector.
    std::vector<float> rowSpectra(std::span<const float> values, int rows, int columns) override {
        // The signs are checked first, as a negative count would turn into a huge unsigned one in
        // the product.
        if (rows < 1 || columns < 1 || values.size() != static_cast<std::size_t>(rows) * columns) return {};
        cv::Mat in(rows, columns, CV_32F);
        std::copy(values.begin(), values.end(), in.ptr<float>());
        cv::Mat spectrum;
        cv::dft(in, spectrum, cv::DFT_ROWS | cv::DFT_COMPLEX_OUTPUT);
        std::vector<float> out(static_cast<std::size_t>(rows) * columns * 2);
        for (int r = 0; r < rows; ++r)
            std::memcpy(out.data() + static_cast<std::size_t>(r) * columns * 2, spectrum.ptr<float>(r),
                        sizeof(float) * 2 * static_cast<std::size_t>(columns));
        return out;
    }
};

}  // namespace

VisionKit& linkedVisionKit() {
    // Built on the first call, even when threads race for it, and the same object for every caller
    // until the process ends.
    static CvVisionKit kit;
    return kit;
}

}  // namespace orvane
