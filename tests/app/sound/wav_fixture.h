/*
 * Gives sound tests a scratch folder on disk and enough WAV code to put sounds into files and read
 * them back. The reader walks the chunks but passes over the format chunk, so a caller has to know
 * already that the data is mono 32-bit float. Numbers and samples are copied in the machine's own
 * byte order, which matches WAV on a little-endian machine.
 */
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace orvane::testing {

// A fresh empty folder, removed with its contents at the end of the test.
class SoundScratchFolder {
public:
    explicit SoundScratchFolder(const std::string& name) {
        path_ =
            std::filesystem::temp_directory_path() / ("orvane-" + name + "-" + std::to_string(::getpid()));
        // The process id keeps parallel runs apart, but one name used twice in a process means one
        // folder, so leftovers go first.
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~SoundScratchFolder() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Writes interleaved float samples as a 32-bit float WAV file.
inline void writeFloatWav(const std::filesystem::path& file, const std::vector<float>& samples, int channels,
                          int rate) {
    std::ofstream out(file, std::ios::binary);
    const auto put32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto put16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const auto bytes = static_cast<std::uint32_t>(samples.size() * sizeof(float));
    out.write("RIFF", 4);
    // The RIFF size leaves out its own 8 bytes: 4 for WAVE, 24 for the format chunk and 8 for the
    // data header make 36, so 100 mono samples give 436.
    put32(36 + bytes);
    out.write("WAVEfmt ", 8);
    put32(16);
    put16(3);  // IEEE float
    put16(static_cast<std::uint16_t>(channels));
    put32(static_cast<std::uint32_t>(rate));
    put32(static_cast<std::uint32_t>(rate * channels * 4));
    put16(static_cast<std::uint16_t>(channels * 4));
    put16(32);
    out.write("data", 4);
    put32(bytes);
    out.write(reinterpret_cast<const char*>(samples.data()), bytes);
}

inline void writeBytes(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

inline std::string readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Mono float samples of a WAV file the listener wrote: the data chunk, read as floats.
inline std::vector<float> readWav(const std::filesystem::path& file) {
    const std::string bytes = readBytes(file);
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        std::uint32_t size = 0;
        std::memcpy(&size, &bytes[at + 4], 4);
        if (std::memcmp(&bytes[at], "data", 4) == 0) {
            // A size beyond the end of the file is cut to what is there, and a trailing part of a
            // float is dropped.
            std::vector<float> samples(std::min<std::size_t>(size, bytes.size() - at - 8) / sizeof(float));
            std::memcpy(samples.data(), &bytes[at + 8], samples.size() * sizeof(float));
            return samples;
        }
        // Chunks start at even offsets: one of 5 bytes takes 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return {};
}

}  // namespace orvane::testing
