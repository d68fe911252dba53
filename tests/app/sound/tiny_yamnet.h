#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/app/sources/tiny_onnx.h"

// A stand-in for YAMNet with its input and output names, its patch shape and its 521 scores:
// the score of class b < 64 is the mean of mel band b over the patch's 96 frames, the others 0,
// so the scores show which samples went into the patch and in what layout.
namespace orvane::tiny_yamnet {

// The 64 band means spread over 521 scores, the rest 0.
inline std::string meansToScores() {
    std::vector<float> weights(64 * 521, 0.0f);
    for (std::size_t b = 0; b < 64; ++b) weights[b * 521 + b] = 1.0f;
    return tiny_onnx::floatInitializer("spread", {64, 521}, weights);
}

inline std::string bandMeanModel() {
    using namespace tiny_onnx;
    return graphModel({node("ReduceMean", {"patch"}, {"means"}, {intsAttribute("axes", {1}), intAttribute("keepdims", 0)}),
                       node("MatMul", {"means", "spread"}, {"scores"})},
                      {meansToScores()}, "patch", {1, 96, 64}, "scores", {1, 521});
}

// "Speech", "Male speech, man speaking", "Music", then "Class 3" …
inline std::vector<std::string> classNames(int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
        names.push_back(i == 0   ? "Speech"
                        : i == 1 ? "Male speech, man speaking"
                        : i == 2 ? "Music"
                                 : "Class " + std::to_string(i));
    return names;
}

inline void writeNames(const std::filesystem::path& file, const std::vector<std::string>& names) {
    std::string json = "[";
    for (std::size_t i = 0; i < names.size(); ++i) json += (i ? ",\"" : "\"") + names[i] + "\"";
    tiny_onnx::write(file, json + "]");
}

// White noise whose amplitude rises over time, so every stretch of it differs.
inline std::vector<float> risingNoise(std::size_t count, unsigned seed = 7) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = value(random) * (0.05f + 0.9f * static_cast<float>(i) / static_cast<float>(count));
    return out;
}

// A 16-bit mono WAV file.
inline void writeWav(const std::filesystem::path& file, const std::vector<float>& samples, int rate) {
    std::string data;
    auto put = [&](std::uint32_t v, int size) {
        for (int i = 0; i < size; ++i) data += static_cast<char>((v >> (8 * i)) & 0xff);
    };
    const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
    data += "RIFF";
    put(36 + bytes, 4);
    data += "WAVEfmt ";
    put(16, 4);
    put(1, 2);  // PCM
    put(1, 2);  // mono
    put(static_cast<std::uint32_t>(rate), 4);
    put(static_cast<std::uint32_t>(rate) * 2, 4);
    put(2, 2);
    put(16, 2);
    data += "data";
    put(bytes, 4);
    for (float s : samples)
        put(static_cast<std::uint16_t>(
                static_cast<std::int16_t>(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767))),
            2);
    tiny_onnx::write(file, data);
}

}  // namespace orvane::tiny_yamnet
