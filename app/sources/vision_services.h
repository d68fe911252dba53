#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "core/base/choice.h"

namespace orvane {

// What the vision workers ask of parts of the application that live elsewhere: which
// optional models are installed, and whether the optimisation switches slow the networks.
// The answers here are the application's; each worker also takes its own for tests.

// The optional models the analysis can use; none ships with the application.
//   pose:    people with 17 body key points (nose, eyes, ears, shoulders, elbows, wrists,
//            hips, knees, ankles)
//   hands:   hands with 21 key points
//   person:  a person mask
//   objects: everyday objects with labels
enum class VisionModel { pose, hands, person, objects };

template <>
struct Choice<VisionModel> {
    using M = VisionModel;
    static constexpr std::array<ChoiceCase<M>, 4> cases{{
        {M::pose, "pose"},
        {M::hands, "hands"},
        {M::person, "person"},
        {M::objects, "objects"},
    }};
};

// The files of one installed model, as OpenCV's DNN module reads them: an ONNX file alone,
// or Darknet weights with their configuration file.
struct VisionModelFiles {
    std::filesystem::path model;
    std::filesystem::path config;
    bool operator==(const VisionModelFiles&) const = default;
};

// The files of an installed model, or none when it is not installed. Called on worker
// queues, so it must be safe from any thread.
using VisionModelLocator = std::function<std::optional<VisionModelFiles>(VisionModel)>;

// The application's locator: the files the model library has installed.
std::optional<VisionModelFiles> installedVisionModel(VisionModel model);

// Whether the optimisation switches are enabled and hold `slowNets`; safe from any thread.
bool slowNetsEnabled();

// OpenCV's threads for the whole process. The detectors run beside the frame loop at a few
// runs a second; with a thread per core they would take the cores the stage draws on. The
// vision module sets OpenCV's thread count to this when it is opened.
inline constexpr int kVisionThreads = 2;

// A rate given as text (an environment variable's value): the number when it reads as a
// decimal number above 0 (and finite), else none, so that a bad value means the default.
std::optional<double> positiveRate(std::optional<std::string_view> text);

}  // namespace orvane
