/*
 * Synthesises recordings, writes them as WAV files into a scratch folder and reads them back
 * through the benches. Clap recordings are quiet noise with filtered bursts added at known times,
 * so the times found can be compared with the times put in. The voice table is fed a steady 220 Hz
 * tone, and its printed rows are parsed again to check pitch and held share. Unreadable files,
 * empty folders and malformed settings are covered as well.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/lab/bench/bench_audio.h"
#include "app/lab/bench/clap_bench.h"
#include "app/lab/bench/track_bench.h"
#include "tests/support/app_process.h"
#include "tests/support/text_lines.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using orvane::testing::ScratchFolder;

constexpr double kRate = 48000;

// Deterministic white noise in −1…1.
struct Noise {
    // The fixed seed gives the same samples on every run; unsigned arithmetic wraps at 2^32 by
    // definition.
    std::uint32_t state = 12345;
    float next() {
        state = state * 1664525u + 1013904223u;
        // The shift keeps the top 24 bits, which a float holds exactly. Dividing by 2^23 gives 0
        // to just under 2, so a shifted value of 2^23 becomes 0.
        return static_cast<float>(state >> 8) / static_cast<float>(1u << 23) - 1.0f;
    }
};

// A two-pole band pass (constant peak gain), for bursts whose power lies where claps have it.
struct BandPass {
    double b0, b2, a1, a2, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    // Every coefficient is divided by a0 here, so the filter step needs no division. The middle
    // input coefficient of this filter is zero and therefore has no field.
    BandPass(double centre, double q) {
        const double w = 2 * M_PI * centre / kRate, alpha = std::sin(w) / (2 * q), a0 = 1 + alpha;
        b0 = alpha / a0;
        b2 = -alpha / a0;
        a1 = -2 * std::cos(w) / a0;
        a2 = (1 - alpha) / a0;
    }
    float operator()(float x) {
        const double y = b0 * x + b2 * x2 - a1 * y1 - a2 * y2;
        // The older value moves first; the other order would overwrite x1 before it was saved.
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return static_cast<float>(y);
    }
};

// A quiet room with sharp, bright noise bursts that die away in a few tens of milliseconds.
std::vector<float> clapRecording(double seconds, const std::vector<double>& claps) {
    Noise noise;
    std::vector<float> samples(static_cast<std::size_t>(seconds * kRate));
    for (float& s : samples) s = 0.0003f * noise.next();
    for (const double at : claps) {
        const auto from = static_cast<std::size_t>(at * kRate);
        // Two filters in series cut harder outside the band. They are new for each clap, so no
        // ringing carries over from the one before.
        BandPass first(2800, 0.5), second(2800, 0.5);
        // A burst lasts 120 ms or until the recording ends. Its level falls by a factor e every 15
        // ms, so it is down to e^-8, about 0.0003, at the cut and stops without a click.
        for (std::size_t k = 0; k < static_cast<std::size_t>(0.12 * kRate) && from + k < samples.size();
             ++k) {
            const float bright = second(first(noise.next()));
            samples[from + k] +=
                0.8f * bright * static_cast<float>(std::exp(-static_cast<double>(k) / (0.015 * kRate)));
        }
    }
    return samples;
}

using orvane::testing::splitLines;

TEST(ClapBenchTest, FindsTheClapsOfARecordingAndListsThem) {
    ScratchFolder scratch;
    const std::vector<double> claps{1.0, 2.0, 2.75, 4.0};
    ASSERT_TRUE(writeWav16(clapRecording(5, claps), kRate, scratch.dir / "claps.wav"));
    ASSERT_TRUE(writeWav16(clapRecording(2, {}), kRate, scratch.dir / "room.wav"));
    std::ofstream(scratch.dir / "notes.txt") << "not sound";
    // The extension alone gets this file listed; that it holds no sound shows up later as "cannot
    // read".
    std::ofstream(scratch.dir / "broken.wav") << "not sound either";

    const auto found = ClapBench::claps(scratch.dir / "claps.wav", 0.5);
    ASSERT_TRUE(found.has_value());
    ASSERT_EQ(found->size(), claps.size());
    for (std::size_t i = 0; i < claps.size(); ++i) EXPECT_NEAR((*found)[i], claps[i], 0.03) << i;

    // The three files come back in name order, which the line indexes below rely on.
    const auto files = TrackBench::files(scratch.dir.string());
    ASSERT_EQ(files.size(), 3u);  // the text file is no sound file
    const std::vector<std::string> lines = splitLines(ClapBench::text(files, 0.5));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "broken.wav: cannot read");
    EXPECT_TRUE(lines[1].starts_with("claps.wav: 4 хлопков — 1.0")) << lines[1];
    EXPECT_EQ(lines[2], "room.wav: 0 хлопков");
}

TEST(ClapBenchTest, NoFilesGiveNoLines) {
    ScratchFolder scratch;
    EXPECT_TRUE(TrackBench::files((scratch.dir / "missing").string()).empty());
    EXPECT_TRUE(TrackBench::files(scratch.dir.string()).empty());
    EXPECT_EQ(ClapBench::text({}, 0.5), "");
}

// A held sung note: the pitch column reads the tone, and once a note has lasted the held
// share is full.
TEST(VoiceTableTest, HeldToneReadsItsPitchEveryHalfSecond) {
    ScratchFolder scratch;
    // 2.2 s hold four full half seconds, so the table has a heading and four rows, at 0.5, 1, 1.5
    // and 2 s.
    std::vector<float> tone(static_cast<std::size_t>(2.2 * kRate));
    for (std::size_t k = 0; k < tone.size(); ++k)
        tone[k] = static_cast<float>(0.3 * std::sin(2 * M_PI * 220.0 * static_cast<double>(k) / kRate));
    ASSERT_TRUE(writeWav16(tone, kRate, scratch.dir / "a3.wav"));

    const std::vector<std::string> lines =
        splitLines(TrackBench::voice(scratch.dir / "a3.wav", TrackBench::voiceSettings(nullptr, nullptr)));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "  с  |  дБ  |  тон  | голос | выдержано");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        double seconds = 0, db = 0, pitch = 0, voiced = 0, held = 0;
        // sscanf returns the number of fields read, so 5 means the row matched up to its last
        // number.
        ASSERT_EQ(std::sscanf(lines[i].c_str(), "%lf | %lf | %lf | %lf%% | %lf%%", &seconds, &db, &pitch,
                              &voiced, &held),
                  5)
            << lines[i];
        EXPECT_NEAR(seconds, 0.5 * static_cast<double>(i), 0.011) << lines[i];
        EXPECT_NEAR(pitch, 220, 3) << lines[i];
        EXPECT_GT(voiced, 90) << lines[i];
        // The first row is left out, because the note has barely begun to count as held there.
        if (i >= 2) {
            EXPECT_GT(held, 80) << lines[i];
        }
    }

    std::ofstream(scratch.dir / "text.wav") << "x";
    EXPECT_EQ(TrackBench::voice(scratch.dir / "text.wav", {}), "cannot read text.wav");
}

TEST(VoiceTableTest, HeldSettingsTakeOnlyWholeNumbers) {
    const std::string cents = "80", seconds = "0.3", junk = "12abc", empty;
    const auto set = TrackBench::voiceSettings(&cents, &seconds);
    EXPECT_EQ(set.heldCents, 80);
    EXPECT_EQ(set.heldSeconds, 0.3);
    EXPECT_EQ(set.memory, 1);
    // The whole text must be a number: "12abc" is not read as 12, and both it and the empty text
    // leave the defaults. A fraction such as "0.3" is accepted for the seconds.
    const auto kept = TrackBench::voiceSettings(&junk, &empty);
    EXPECT_EQ(kept.heldCents, 50);
    EXPECT_EQ(kept.heldSeconds, 0.15);
}

}  // namespace
}  // namespace orvane
