/*
 * Streams mono float samples into a WAV file whose header is written twice: with zero sizes when
 * the file opens and with the real ones when it closes. `open` ends any earlier file first,
 * `write` appends and counts frames, and `close` turns that count into the three size fields. The
 * count lives in memory, so the file reports no samples until `close` has run.
 */
#include "app/sound/sound_file_writer.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

namespace orvane {

namespace {

static_assert(std::endian::native == std::endian::little, "WAV samples are written as they lie in memory");

// RIFF header, a float "fmt " chunk with its extension size, a "fact" chunk and the "data"
// chunk's header. Float WAV needs the fact chunk; some readers refuse the file without it.
constexpr std::size_t headerSize = 12 + 8 + 18 + 8 + 4 + 8;
// The offsets follow from the layout: the fact chunk starts at 12 + 8 + 18 = 38, so its frame
// count is at 46 and the data size at 54. A change to the header must move them too.
constexpr std::size_t riffSizeAt = 4, factFramesAt = 46, dataSizeAt = 54;
// The RIFF size counts the header as well, less 8 bytes, so the samples cannot use the full 32-bit
// range.
constexpr std::uint64_t maxDataBytes = std::numeric_limits<std::uint32_t>::max() - headerSize;

void put(std::array<unsigned char, headerSize>& header, std::size_t& at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) header[at++] = static_cast<unsigned char>((value >> (8 * i)) & 0xff);
}

void put(std::array<unsigned char, headerSize>& header, std::size_t& at, std::string_view tag) {
    for (char c : tag) header[at++] = static_cast<unsigned char>(c);
}

std::array<unsigned char, headerSize> makeHeader(std::uint32_t rate, std::uint64_t frames) {
    const auto data = static_cast<std::uint32_t>(frames * sizeof(float));
    std::array<unsigned char, headerSize> h{};
    std::size_t at = 0;
    put(h, at, "RIFF");
    put(h, at, static_cast<std::uint32_t>(headerSize - 8 + data), 4);
    put(h, at, "WAVE");
    put(h, at, "fmt ");
    put(h, at, 18, 4);
    put(h, at, 3, 2);  // IEEE float
    put(h, at, 1, 2);  // one channel
    put(h, at, rate, 4);
    put(h, at, rate * sizeof(float), 4);
    put(h, at, sizeof(float), 2);
    put(h, at, 32, 2);
    put(h, at, 0, 2);  // no extension
    put(h, at, "fact");
    put(h, at, 4, 4);
    put(h, at, static_cast<std::uint32_t>(frames), 4);
    put(h, at, "data");
    put(h, at, data, 4);
    return h;
}

}  // namespace

bool SoundFileWriter::open(const std::filesystem::path& file, double sampleRate) {
    close();
    // Written as a negation so that NaN is refused too; the upper limit keeps `rate *
    // sizeof(float)` in the header within 32 bits.
    if (!(sampleRate > 0) || sampleRate > std::numeric_limits<std::uint32_t>::max() / sizeof(float))
        return false;
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) return false;
    const auto header = makeHeader(static_cast<std::uint32_t>(std::lround(sampleRate)), 0);
    if (std::fwrite(header.data(), 1, header.size(), f) != header.size()) {
        std::fclose(f);
        return false;
    }
    file_ = f;
    path_ = file;
    sampleRate_ = sampleRate;
    frames_ = 0;
    return true;
}

bool SoundFileWriter::write(std::span<const float> samples) {
    if (!file_) return false;
    if ((frames_ + samples.size()) * sizeof(float) > maxDataBytes) return false;
    const std::size_t written = std::fwrite(samples.data(), sizeof(float), samples.size(), file_);
    // A short write still counts what was taken, so the sizes set by `close` include it.
    frames_ += written;
    return written == samples.size();
}

void SoundFileWriter::close() {
    if (!file_) return;
    const auto header = makeHeader(static_cast<std::uint32_t>(std::lround(sampleRate_)), frames_);
    // Only the size fields change; a short write here leaves the old zero sizes.
    for (std::size_t at : {riffSizeAt, factFramesAt, dataSizeAt}) {
        if (std::fseek(file_, static_cast<long>(at), SEEK_SET) == 0)
            std::fwrite(header.data() + at, 1, 4, file_);
    }
    std::fclose(file_);
    file_ = nullptr;
}

}  // namespace orvane
