#pragma once

#include <filesystem>
#include <memory>

#include "app/sources/vision_kit.h"

namespace orvane {

// The part detector's OpenCV and dlib backends: the frontal-face LBP cascade, dlib's 68-point
// landmarks and OpenCV's HOG people detector.
std::unique_ptr<PartBackends> makePartBackends(std::filesystem::path faceCascade, std::filesystem::path landmarkModel);

}  // namespace orvane
