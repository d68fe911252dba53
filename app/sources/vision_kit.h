#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/sources/keypoint.h"
#include "app/sources/vision_services.h"
#include "core/base/geometry.h"
#include "core/base/result.h"
#include "core/window/cctv_tracker.h"

// Everything that needs OpenCV (with dlib, protobuf, TBB and the maths libraries it brings) lives
// in a module of ours beside the program, opened the first time a picture or a sound is analysed
// instead of at start. The types below are all that crosses into it: they hold no OpenCV type.

namespace orvane {

class PixelBuffer;

// Person coverage per pixel of one picture (0 background … 255 person), row by row from the
// top, as width × height bytes.
struct VisionCoverage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> values;
    bool operator==(const VisionCoverage&) const = default;
};

// The 80 COCO labels of the objects model, as Darknet names them, in score order.
inline constexpr std::array<std::string_view, 80> kObjectLabels = {
    "person",        "bicycle",    "car",           "motorbike",     "aeroplane",    "bus",
    "train",         "truck",      "boat",          "traffic light", "fire hydrant", "stop sign",
    "parking meter", "bench",      "bird",          "cat",           "dog",          "horse",
    "sheep",         "cow",        "elephant",      "bear",          "zebra",        "giraffe",
    "backpack",      "umbrella",   "handbag",       "tie",           "suitcase",     "frisbee",
    "skis",          "snowboard",  "sports ball",   "kite",          "baseball bat", "baseball glove",
    "skateboard",    "surfboard",  "tennis racket", "bottle",        "wine glass",   "cup",
    "fork",          "knife",      "spoon",         "bowl",          "banana",       "apple",
    "sandwich",      "orange",     "broccoli",      "carrot",        "hot dog",      "pizza",
    "donut",         "cake",       "chair",         "sofa",          "pottedplant",  "bed",
    "diningtable",   "toilet",     "tvmonitor",     "laptop",        "mouse",        "remote",
    "keyboard",      "cell phone", "microwave",     "oven",          "toaster",      "sink",
    "refrigerator",  "book",       "clock",         "vase",          "scissors",     "teddy bear",
    "hair drier",    "toothbrush",
};
// Objects below this confidence are dropped.
inline constexpr float kMinObjectConfidence = 0.4f;

// One loaded network of an optional model (`VisionModel`), used by one owner on one queue. Each
// call runs the network on the picture; none when the run fails. A picture the decoding cannot
// handle may throw.
class VisionNetwork {
public:
    virtual ~VisionNetwork() = default;
    // The key-point candidates of the first output: at most `maxCount` of those scoring at least
    // `minScore`, overlaps suppressed, best first.
    virtual std::optional<std::vector<KeypointDetection>> keypoints(const PixelBuffer& pixels,
                                                                    int keypointCount, float minScore,
                                                                    int maxCount) = 0;
    // The first output as person coverage; none too for an output of another shape.
    virtual std::optional<VisionCoverage> coverage(const PixelBuffer& pixels) = 0;
    // The objects of every output, most confident first (never throws).
    virtual std::optional<std::vector<CCTV::Object>> objects(const PixelBuffer& pixels) = 0;
};

// The face cascade, the landmark model and the people detector of one part detector, used on
// one queue. `read` takes a picture; the other calls work on the picture read last. Failures to
// load are logged once; pictures the backends cannot handle throw.
class PartBackends {
public:
    virtual ~PartBackends() = default;
    // Takes the picture's gray copy when `gray`, else forgets the last one.
    virtual void read(const PixelBuffer& pixels, bool gray) = 0;
    // Faces from a twelfth of the picture's height up, normalised.
    virtual std::vector<Rect> faces() = 0;
    // dlib's 68 points (normalised) of each face that gave them, with the face's index; nothing
    // until the landmark model has been read on its own thread, or without a cascade.
    struct Landmarks {
        std::size_t face = 0;
        std::vector<Point> points;
    };
    virtual std::vector<Landmarks> landmarks(std::span<const Rect> faces) = 0;
    // People boxes of the HOG detector, normalised.
    virtual std::vector<Rect> people() = 0;
};

// What moves against a learnt background, as coverage at most `width` pixels wide.
class BackgroundMasker {
public:
    virtual ~BackgroundMasker() = default;
    virtual std::optional<VisionCoverage> mask(const PixelBuffer& pixels) = 0;
};

// The depth model's input: its size and the normalisation of its RGB values in 0…1 (the
// catalogue's model).
struct DepthModelFormat {
    struct Size {
        int width = 0;
        int height = 0;
    };
    Size input{256, 256};
    std::array<double, 3> mean{0.485, 0.456, 0.406};
    std::array<double, 3> deviation{0.229, 0.224, 0.225};
};

// The depth network; its map as half floats (their bits), rows top down.
class DepthNetwork {
public:
    virtual ~DepthNetwork() = default;
    struct Map {
        int width = 0;
        int height = 0;
        std::vector<std::uint16_t> values;
    };
    virtual std::optional<Map> estimate(const PixelBuffer& pixels, const DepthModelFormat& format) = 0;
};

// A sound network with one input "patch" and one output "scores"; one caller at a time.
class SoundNetwork {
public:
    virtual ~SoundNetwork() = default;
    // The scores of one input of `shape`; none when the network fails.
    virtual std::optional<std::vector<double>> scores(std::span<const float> input,
                                                      std::span<const int> shape) = 0;
};

enum class VisionResize { linear, area };

// The module's one table. Its calls are safe from any thread.
class VisionKit {
public:
    virtual ~VisionKit() = default;

    // `from` stretched into `to` (both BGRA, or both one channel when `channels` is 1); false
    // when the copy could not be made in place.
    struct Picture {
        std::uint8_t* data = nullptr;
        int width = 0;
        int height = 0;
        std::size_t bytesPerRow = 0;
    };
    virtual bool resize(const Picture& from, const Picture& to, int channels, VisionResize how) = 0;

    // The network of `model` from its files; the error says why the files gave no network.
    virtual Result<std::unique_ptr<VisionNetwork>, std::string> loadNetwork(const VisionModelFiles& files,
                                                                            VisionModel model) = 0;
    virtual std::unique_ptr<PartBackends> makePartBackends(const std::filesystem::path& faceCascade,
                                                           const std::filesystem::path& landmarkModel) = 0;
    virtual std::unique_ptr<BackgroundMasker> makeBackgroundMasker(int width) = 0;
    virtual Result<std::unique_ptr<DepthNetwork>, std::string> loadDepthNetwork(
        const std::filesystem::path& model) = 0;
    virtual Result<std::unique_ptr<SoundNetwork>, std::string> loadSoundNetwork(
        const std::filesystem::path& model) = 0;
    // The discrete Fourier transform of each of `rows` rows of `columns` real values, as
    // interleaved (real, imaginary) pairs, `columns` of them per row.
    virtual std::vector<float> rowSpectra(std::span<const float> values, int rows, int columns) = 0;

    // Opens the module at the first call, from any thread, and gives its table; the error names
    // the module and its folder and is printed and logged at the first call only.
    static Result<VisionKit*, std::string> open();
    // The table once the module is open (by `open` or here); until then (or when it cannot be
    // opened) null, and the first call starts opening it on a thread of its own. For work that
    // may skip a frame rather than wait the tens of milliseconds the opening takes.
    static VisionKit* openedInBackground();

    // The module's file name, looked for beside the program, then in ../libexec/orvane.
    static constexpr const char* moduleName = "orvane_vision.so";
    static std::optional<std::filesystem::path> moduleFor(const std::filesystem::path& programFolder);
    // Opens the module of a program in `programFolder`, not remembered (for `open` and tests).
    static Result<VisionKit*, std::string> openIn(const std::filesystem::path& programFolder);
    // Tests only: look for the module as if the program were in `programFolder`; set before the
    // first `open`.
    static void lookAsIfIn(std::optional<std::filesystem::path> programFolder);
};

// What the module asks of the program: its log.
struct VisionHost {
    bool (*logEnabled)();
    void (*log)(const char* line, std::size_t size);
};

// The module's one entry point, by this name; the first call bounds OpenCV's threads.
using OpenVisionKit = VisionKit* (*)(const VisionHost* host);
inline constexpr const char* openVisionKitSymbol = "orvane_vision_kit";

}  // namespace orvane
