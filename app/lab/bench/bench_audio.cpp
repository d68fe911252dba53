/*
 * Reads audio files piece by piece as mono floats and writes mono floats as 16-bit WAV. Each read
 * decodes one piece and averages its channels; it returns false both at the end and on an error,
 * so a caller has to check for failure after its loop, as the whole-file reader does. The writer
 * builds the complete file in memory before opening the target.
 */
#include "app/lab/bench/bench_audio.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>

#include "app/sound/audio_file_decoder.h"

namespace orvane {

namespace {

namespace fs = std::filesystem;

// Lowest byte first whatever the machine's own order: 0x1234 in 2 bytes gives 0x34, then 0x12.
void putLE(std::vector<unsigned char>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

MonoFileReader::~MonoFileReader() = default;

std::unique_ptr<MonoFileReader> MonoFileReader::open(const fs::path& file, std::string* error) {
    // At the file's own rate.
    auto opened = AudioFileDecoder::open(file, 0, 0);
    if (!opened) {
        if (error) *error = opened.error().description();
        return nullptr;
    }
    std::unique_ptr<MonoFileReader> reader(new MonoFileReader);
    reader->decoder_ = std::move(opened).value();
    reader->rate_ = reader->decoder_->sampleRate();
    return reader;
}

bool MonoFileReader::read(std::vector<float>& out) {
    out.clear();
    // A failure is final: later calls return false with `out` empty and leave the decoder alone.
    if (failed_) return false;
    frames_.clear();
    auto got = decoder_->read(frames_);
    if (!got) {
        failed_ = true;
        error_ = got.error().description();
        return false;
    }
    const int channels = std::max(1, decoder_->channels());
    // Samples are interleaved, and the division drops an incomplete last frame: 7 stereo values
    // make 3 frames. A frame of 0.2 and 0.6 averages to 0.4.
    const std::size_t frames = frames_.size() / static_cast<std::size_t>(channels);
    if (frames == 0) return false;
    out.resize(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        float sum = 0;
        for (int c = 0; c < channels; ++c) sum += frames_[i * static_cast<std::size_t>(channels) + c];
        out[i] = sum / static_cast<float>(channels);
    }
    return true;
}

Result<MonoSound, std::string> readMonoFile(const fs::path& file) {
    std::string error;
    auto reader = MonoFileReader::open(file, &error);
    if (!reader) return fail(error);
    MonoSound sound;
    sound.rate = reader->rate();
    std::vector<float> piece;
    while (reader->read(piece)) sound.samples.insert(sound.samples.end(), piece.begin(), piece.end());
    // An error partway discards the samples gathered so far rather than passing off a shortened
    // sound as whole.
    if (reader->failed()) return fail(reader->error());
    return sound;
}

Result<Unit, std::string> writeWav16(std::span<const float> samples, double rate, const fs::path& file) {
    std::error_code ec;
    if (file.has_parent_path()) {
        fs::create_directories(file.parent_path(), ec);
        if (ec) return fail("cannot create " + file.parent_path().string() + ": " + ec.message());
    }
    const std::uint64_t dataBytes = static_cast<std::uint64_t>(samples.size()) * 2;
    // The negated test also rejects NaN. Half the 32-bit range is the limit because the header
    // stores rate × 2, and 36 is held back because the RIFF size field stores the data size plus
    // 36.
    if (!(rate > 0) || rate > std::numeric_limits<std::uint32_t>::max() / 2 ||
        dataBytes > std::numeric_limits<std::uint32_t>::max() - 36)
        return fail("cannot write " + file.string() + ": unsupported length or rate");
    const auto r = static_cast<std::uint32_t>(std::lround(rate));
    std::vector<unsigned char> bytes;
    // The header's 44 bytes are 12 for RIFF and WAVE, 24 for the format chunk and 8 for the data
    // chunk's tag and size.
    bytes.reserve(44 + dataBytes);
    const auto tag = [&bytes](const char* t) { bytes.insert(bytes.end(), t, t + 4); };
    tag("RIFF");
    putLE(bytes, static_cast<std::uint32_t>(36 + dataBytes), 4);
    tag("WAVE");
    tag("fmt ");
    putLE(bytes, 16, 4);
    putLE(bytes, 1, 2);  // linear PCM
    putLE(bytes, 1, 2);  // one channel
    putLE(bytes, r, 4);
    // Bytes per second, 96,000 at a rate of 48,000; then come the bytes per frame and the bits per
    // sample.
    putLE(bytes, r * 2, 4);
    putLE(bytes, 2, 2);
    putLE(bytes, 16, 2);
    tag("data");
    putLE(bytes, static_cast<std::uint32_t>(dataBytes), 4);
    for (const float s : samples) {
        // NaN and infinities become silence, since rounding them to an integer has no defined
        // result. Scaling by 32767 keeps both ends in range: 1 gives 32767, -1 gives -32767 and
        // 0.5 gives 16384.
        const float clamped = std::isfinite(s) ? std::clamp(s, -1.0f, 1.0f) : 0.0f;
        const auto v = static_cast<std::int16_t>(std::lround(clamped * 32767.0f));
        putLE(bytes, static_cast<std::uint16_t>(v), 2);
    }
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) return fail("cannot write " + file.string() + ": " + std::strerror(errno));
    const bool wrote = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // Closed even after a short write, and checked as well, because buffered bytes may reach the
    // disk, and fail, only here.
    const bool closed = std::fclose(out) == 0;
    if (!wrote || !closed) return fail("cannot write " + file.string() + ": " + std::strerror(errno));
    return Unit{};
}

}  // namespace orvane
