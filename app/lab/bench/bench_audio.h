#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/base/result.h"

namespace orvane {

class AudioFileDecoder;

// A sound file read as mono at its own sample rate, piece by piece, for the benches: they
// measure the analysis at the rate the recording was made.
class MonoFileReader {
public:
    // None when the file cannot be opened as sound; `error` then says why.
    static std::unique_ptr<MonoFileReader> open(const std::filesystem::path& file,
                                                std::string* error = nullptr);
    ~MonoFileReader();

    double rate() const { return rate_; }

    // Replaces `out` with the next mono samples; false at the end of the file or on a read
    // error (`failed()` tells which).
    bool read(std::vector<float>& out);
    bool failed() const { return failed_; }
    const std::string& error() const { return error_; }

private:
    MonoFileReader() = default;

    std::unique_ptr<AudioFileDecoder> decoder_;
    std::vector<float> frames_;
    double rate_ = 0;
    bool failed_ = false;
    std::string error_;
};

struct MonoSound {
    std::vector<float> samples;
    double rate = 0;
};

// The whole file as mono at its own rate; the error's description on failure.
Result<MonoSound, std::string> readMonoFile(const std::filesystem::path& file);

// Writes a mono 16-bit PCM WAV file, making its folder first; the error's description on
// failure.
Result<Unit, std::string> writeWav16(std::span<const float> samples, double rate,
                                     const std::filesystem::path& file);

}  // namespace orvane
