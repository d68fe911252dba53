#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>

namespace orvane {

// Writes mono 32-bit float samples to a WAV file. The header's sizes are written again on
// every close, so a closed file is always complete; a file left open by a crash keeps the
// samples but reports none.
class SoundFileWriter {
public:
    SoundFileWriter() = default;
    ~SoundFileWriter() { close(); }
    SoundFileWriter(const SoundFileWriter&) = delete;
    SoundFileWriter& operator=(const SoundFileWriter&) = delete;

    // Creates the file, replacing an existing one, and closes any file open before. False
    // when the file cannot be created or the rate is not positive; nothing is open then.
    [[nodiscard]] bool open(const std::filesystem::path& file, double sampleRate);
    // False when nothing is open or the samples could not all be written; a file would pass
    // the 4 GiB a WAV header can count, so such a chunk is refused whole.
    bool write(std::span<const float> samples);
    // Fixes the header's sizes and closes the file. Harmless when nothing is open.
    void close();

    bool isOpen() const { return file_ != nullptr; }
    const std::filesystem::path& path() const { return path_; }
    double sampleRate() const { return sampleRate_; }
    // Samples written since `open`.
    std::uint64_t frames() const { return frames_; }

private:
    std::FILE* file_ = nullptr;
    std::filesystem::path path_;
    double sampleRate_ = 0;
    std::uint64_t frames_ = 0;
};

}  // namespace orvane
