/*
 * Runs whole tracks through the track bench and checks the report, its printed text and the tick
 * files left on disk. The tracks are synthetic: a click pattern long enough for several seconds of
 * results, and one too short to produce any. Tick files go through a shared record of names
 * already written, which is how two runs over the same track end up in separate files. The
 * timeline is also tested alone, on a report filled in by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/lab/bench/bench_audio.h"
#include "app/lab/bench/track_bench.h"
#include "tests/support/app_process.h"
#include "tests/support/text_lines.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using orvane::testing::ScratchFolder;

using orvane::testing::splitLines;

// Short tone bursts twice a second.
std::vector<float> clicks(double seconds) {
    std::vector<float> samples(static_cast<std::size_t>(seconds * 48000), 0.0f);
    for (std::size_t k = 0; k < samples.size(); ++k) {
        const double t = static_cast<double>(k) / 48000;
        // A 50 ms burst of 880 Hz opens each half second, at 0, 0.5, 1 s and so on; the rest stays
        // silent.
        if (std::fmod(t, 0.5) < 0.05) samples[k] = static_cast<float>(0.5 * std::sin(2 * M_PI * 880 * t));
    }
    return samples;
}

TEST(TrackBenchTest, ReportsWholeSecondsAndWritesOneTickFilePerTrack) {
    ScratchFolder scratch;
    ASSERT_TRUE(writeWav16(clicks(7.5), 48000, scratch.dir / "clicks.wav"));
    SoundSettings settings;
    settings.analysis = 1;
    // The same object goes into both runs below; its list, empty at first, lets the second run see
    // that the name is taken.
    TrackBench::Ticks ticks{scratch.dir / "ticks", {}};
    fs::create_directories(ticks.folder);
    const auto report = TrackBench::run(scratch.dir / "clicks.wav", settings, false,
                                        SoundClassifierChoice::macos, nullptr, &ticks);
    ASSERT_TRUE(report.has_value());
    // The length may fall short of 7.5 s by the part of the last hop that was not filled.
    EXPECT_NEAR(report->seconds, 7.5, 0.011);
    // The last, incomplete second has no entry; runs of five seconds make the timeline.
    EXPECT_EQ(report->windowsPerSecond.size(), 7u);
    EXPECT_GT(report->hitsPerSecond, 1.0);
    const std::vector<std::string> lines =
        splitLines(TrackBench::text(std::vector<TrackBench::Report>{*report}));
    ASSERT_EQ(lines.size(), 8u);  // the ninth, empty line ends the text
    EXPECT_EQ(lines[0], "■ clicks  [0:07]  анализ v1");
    EXPECT_EQ(lines[5], "  звучит: —");
    EXPECT_TRUE(lines[7].starts_with("  окна по 5 с: |")) << lines[7];

    // A second track of the same name keeps its own tick file.
    ASSERT_TRUE(TrackBench::run(scratch.dir / "clicks.wav", settings, false, SoundClassifierChoice::macos,
                                nullptr, &ticks));
    // The suffix comes from the analysis version set above; a repeated name gets its number before
    // that suffix.
    EXPECT_TRUE(fs::exists(ticks.folder / "clicks-v1.json"));
    EXPECT_TRUE(fs::exists(ticks.folder / "clicks-2-v1.json"));
}

TEST(TrackBenchTest, TrackShorterThanAHopKeepsItsStartValues) {
    ScratchFolder scratch;
    // 100 samples at 48 kHz last about 2 ms, so the analysis never completes a step.
    ASSERT_TRUE(writeWav16(std::vector<float>(100, 0.1f), 48000, scratch.dir / "tiny.wav"));
    TrackBench::Ticks ticks{scratch.dir, {}};
    const auto report = TrackBench::run(scratch.dir / "tiny.wav", SoundSettings{}, true,
                                        SoundClassifierChoice::macos, nullptr, &ticks);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->seconds, 0);
    // No tick file is noted for a track without results.
    EXPECT_TRUE(ticks.written.empty());
    const std::vector<std::string> lines =
        splitLines(TrackBench::text(std::vector<TrackBench::Report>{*report}));
    ASSERT_EQ(lines.size(), 8u);
    // Default settings use analysis version 2.
    EXPECT_EQ(lines[0], "■ tiny  [0:00]  анализ v2");
    EXPECT_EQ(lines[4],
              "  голос → рот 0% времени · эхо 0 раз · темп не определён · доля уверенно 0% времени");
    EXPECT_EQ(lines[6], "  тональность: — · аккорд назван 0% времени: ");
    // With no whole second measured, nothing stands between the bars.
    EXPECT_EQ(lines[7], "  окна по 5 с: ||");

    std::ofstream(scratch.dir / "text.wav") << "x";
    EXPECT_FALSE(TrackBench::run(scratch.dir / "text.wav", SoundSettings{}, false,
                                 SoundClassifierChoice::macos, nullptr));
}

TEST(TrackBenchTest, TimelineMarksEveryFiveSeconds) {
    TrackBench::Report r;
    // Three runs: five 8s average to a full block, five 0s to a space. The last run has just two
    // entries, and its mean of 0.5 must still show as the lowest block instead of a space.
    r.windowsPerSecond = {8, 8, 8, 8, 8, 0, 0, 0, 0, 0, 1, 0};
    // Full, silent, and a small but non-zero mean.
    EXPECT_EQ(TrackBench::timeline(r), "█ ▁");
    r.windowsPerSecond.clear();
    EXPECT_EQ(TrackBench::timeline(r), "");
}

}  // namespace
}  // namespace orvane
