/*
 * Decodes real files through AudioFileDecoder and checks the shape, level and errors of what comes
 * back. The rate, mix and limit tests write a tone of known loudness into a scratch folder, so
 * frame counts and rms can be worked out by hand. The stream and container tests read fixed
 * samples from the source tree instead. Failing inputs include FIFOs, since a decoder that opens
 * one and waits would hang rather than report an error.
 */
#include "app/sound/audio_file_decoder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <vector>

#include "tests/app/sound/wav_fixture.h"
#include "tests/support/fifo.h"

namespace orvane {
namespace {

using testing::SoundScratchFolder;
using testing::writeBytes;
using testing::writeFloatWav;

// Makes a 440 Hz tone as interleaved floats, with the same value in each channel of a frame so
// that mixing cannot cancel anything. The frame count is cut to a whole number: one second at
// 22050 Hz in stereo is 22050 frames, or 44100 floats.
std::vector<float> sine(double seconds, int rate, int channels, double amplitude) {
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<float> samples(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
                static_cast<float>(amplitude *
                                   std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i) / rate));
    return samples;
}

// Takes all samples together, whatever the channel count, which is fair only because the channels
// are alike. A sine of amplitude 0.5 gives about 0.354. An empty vector gives 0 instead of
// dividing by zero.
double rms(const std::vector<float>& samples) {
    double sum = 0;
    for (const float s : samples) sum += static_cast<double>(s) * s;
    return samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

TEST(AudioFileDecoder, ResamplesToTheAskedRateAndChannels) {
    SoundScratchFolder folder("decoder-rates");
    struct Case {
        int rate;
        int fileChannels;
        int askedChannels;
        int expectedChannels;
    };
    const Case cases[] = {
        {44100, 1, 2, 2},  // mono file as stereo
        {48000, 2, 1, 1},  // stereo file as mono
        {22050, 2, 0, 2},  // own channel count kept
        {48000, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.rate << " Hz, " << c.fileChannels << " -> " << c.askedChannels);
        // The cases share one path, so each must write its own tone before it decodes.
        const auto file = folder.path() / "tone.wav";
        writeFloatWav(file, sine(1.0, c.rate, c.fileChannels, 0.5), c.fileChannels, c.rate);
        // The limit of a million frames is far above the 48000 expected, so truncated has to stay
        // false here.
        auto decoded = AudioFileDecoder::decode(file, c.askedChannels, 48000, 1'000'000);
        ASSERT_TRUE(decoded) << decoded.error().description();
        EXPECT_EQ(decoded->channels, c.expectedChannels);
        EXPECT_EQ(decoded->sampleRate, 48000);
        // One second is 48000 frames at the asked rate whatever the file's rate was; the margin of
        // 48 frames, one millisecond, leaves room for the resampler at the ends.
        EXPECT_NEAR(static_cast<double>(decoded->frames()), 48000.0, 48.0);
        EXPECT_FALSE(decoded->truncated);
        // Every channel of the file holds the same tone: mixing down or copying keeps its level.
        EXPECT_NEAR(rms(decoded->samples), 0.5 / std::sqrt(2.0), 0.01);
    }
}

TEST(AudioFileDecoder, StopsAtTheFrameLimit) {
    SoundScratchFolder folder("decoder-limit");
    const auto file = folder.path() / "long.wav";
    writeFloatWav(file, sine(2.0, 48000, 1, 0.5), 1, 48000);
    // The file holds 96000 frames and the limit is 12000, a quarter of a second. The cut must be
    // exact and flagged, and it is a success, not an error.
    auto decoded = AudioFileDecoder::decode(file, 1, 48000, 12000);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->frames(), 12000u);
    EXPECT_TRUE(decoded->truncated);
}

TEST(AudioFileDecoder, BadInputIsAClearError) {
    SoundScratchFolder folder("decoder-errors");
    // Four ways to fail: bytes that are no sound, a file of no length, a name with no file, and a
    // pipe. They must all give the same kind of error.
    writeBytes(folder.path() / "garbage.wav", std::string(4000, '\x5a'));
    writeBytes(folder.path() / "empty.wav", "");
    // Nobody writes to this FIFO, so a plain blocking open for reading would wait for a writer
    // without end.
    ASSERT_EQ(::mkfifo((folder.path() / "pipe.wav").c_str(), 0600), 0);
    for (const char* name : {"garbage.wav", "empty.wav", "missing.wav", "pipe.wav"}) {
        SCOPED_TRACE(name);
        // A FIFO must fail at once instead of blocking the open.
        auto decoded = AudioFileDecoder::decode(folder.path() / name, 2, 48000, 48000);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().kind, AudioDecodeError::Kind::unreadable);
        EXPECT_NE(decoded.error().description().find(name), std::string::npos);
    }
}

const std::filesystem::path kData = std::filesystem::path(ORVANE_SOURCE_DIR) / "tests/app/sound/data";

TEST(AudioFileDecoder, FollowsAStreamWhoseChannelsChange) {
    // Two stereo MP3 frames, then two mono ones: the resampler must follow the frames.
    struct Case {
        int asked;
        MediaKind kind;
    };
    // Asks for the stream's own count, for mono and for stereo; the last case also goes through
    // the movie kind, so that path meets the change of channels too.
    for (const Case c : {Case{0, MediaKind::sound}, Case{1, MediaKind::sound}, Case{2, MediaKind::movie}}) {
        SCOPED_TRACE(c.asked);
        auto decoded =
            AudioFileDecoder::decode(kData / "stereo-then-mono.mp3", c.asked, 48000, 1'000'000, c.kind);
        ASSERT_TRUE(decoded) << decoded.error().description();
        // With 0 asked, the count at the start of the stream holds for the whole result: 2,
        // although the later frames are mono.
        EXPECT_EQ(decoded->channels, c.asked == 0 ? 2 : c.asked);
        // Four frames of 1152 samples at 44.1 kHz, less the coder's delay, at 48 kHz.
        EXPECT_GT(decoded->frames(), 3000u);
        // 4 × 1152 is 4608 samples, which become about 5016 at 48 kHz, so 5200 is just above the
        // most that can come out.
        EXPECT_LT(decoded->frames(), 5200u);
        // Samples read with the wrong channel layout could be wild or not finite. The bound is
        // above 1.0 because lossy coding may overshoot full scale.
        EXPECT_TRUE(std::all_of(decoded->samples.begin(), decoded->samples.end(),
                                [](float v) { return std::isfinite(v) && std::abs(v) <= 1.5f; }));
    }
}

TEST(AudioFileDecoder, OpensSoundContainersOnly) {
    for (const char* name : {"stereo-then-mono.mp3", "tone.flac"}) {
        SCOPED_TRACE(name);
        auto decoded = AudioFileDecoder::decode(kData / name, 1, 48000, 1'000'000);
        ASSERT_TRUE(decoded) << decoded.error().description();
        EXPECT_GT(decoded->frames(), 0u);
    }

    // Lists that name other files, given a sound file's name; the file they name is a FIFO,
    // which would hold an open for ever.
    SoundScratchFolder folder("decoder-lists");
    struct Case {
        const char* name;
        const char* format;
        std::string (*text)(const std::string& named);
    };
    // The text is built by a function because the FIFO's path is known only inside the loop. The
    // playlist names it by full path, the concat list by bare file name, which is looked up beside
    // the list itself.
    const Case cases[] = {
        {"playlist.mp3", "hls",
         [](const std::string& named) {
             return "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n" + named + "\n#EXT-X-ENDLIST\n";
         }},
        {"list.wav", "concat",
         [](const std::string& named) {
             return "ffconcat version 1.0\nfile '" + std::filesystem::path(named).filename().string() + "'\n";
         }},
    };
    // Gives each of the four runs a FIFO name of its own, held1 to held4.
    int held = 0;
    for (const Case& c : cases) {
        for (const MediaKind kind : {MediaKind::sound, MediaKind::movie}) {
            SCOPED_TRACE(c.name);
            // Named like a segment, which a playlist may name.
            const auto fifo = folder.path() / ("held" + std::to_string(++held) + ".ts");
            writeBytes(folder.path() / c.name, c.text(fifo.string()));
            // Set from inside the lambda. It stays empty if the decode succeeded, so the ASSERT
            // below catches a list that was accepted.
            std::optional<AudioDecodeError> error;
            EXPECT_FALSE(testing::waitedOnFifo(
                fifo,
                [&] {
                    auto decoded = AudioFileDecoder::decode(folder.path() / c.name, 2, 48000, 48000, kind);
                    if (!decoded) error = decoded.error();
                },
                std::chrono::seconds(10)));
            ASSERT_TRUE(error);
            EXPECT_EQ(error->kind, AudioDecodeError::Kind::unreadable);
            // The error must name the list format, which shows that the file was refused for what
            // it is and not for its misleading extension.
            EXPECT_NE(error->description().find(c.format), std::string::npos) << error->description();
        }
    }
}

}  // namespace
}  // namespace orvane
