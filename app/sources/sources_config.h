#pragma once

#include <optional>
#include <string>

namespace orvane {

// What the environment asks of the sources, read once at launch.
struct SourcesConfig {
    // ORVANE_CPU_REDUCE=1 keeps the frame reduction off the GPU.
    bool reduceOnGpu = true;
    // ORVANE_CAMERA_FPS: the camera's frame rate cap as written (see
    // `CameraSource::maximumFrameRate`).
    std::optional<std::string> cameraFps{};
    // ORVANE_SCENE_RATE and ORVANE_MASK_RATE: the scene reader's and the person masker's
    // rates, when given as a positive number.
    std::optional<double> sceneRate{};
    std::optional<double> maskRate{};
    // ORVANE_SMOOTH=off stops the smoothing of found parts.
    bool smoothParts = true;
    // HOME, for a video path that starts with "~".
    std::optional<std::string> home{};
    // ORVANE_MODELS_URL: where the models' files are fetched from instead of the catalogue's
    // hosts (see `ModelLibrary::rebased`).
    std::optional<std::string> modelsUrl{};

    // The value installed at launch; the defaults before that.
    static const SourcesConfig& current();
    // Installed by process entry before anything reads it (and by tests).
    static void install(SourcesConfig config);
};

}  // namespace orvane
