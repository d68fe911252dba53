#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/lab/bench/sound_bench.h"
#include "tests/support/text_lines.h"

namespace orvane {
namespace {

using orvane::testing::splitLines;

std::vector<std::string> cellsOf(const std::string& row) {
    std::vector<std::string> cells;
    std::istringstream in(row);
    for (std::string cell; std::getline(in, cell, '|');) cells.push_back(cell);
    return cells;
}

// The bench is a regression yardstick: the same build must print the same table every run.
TEST(SoundBenchTest, TableIsTheSameOnEveryRunAndHasOneRowPerSignal) {
    SoundReactor::Settings settings;
    settings.version = 2;
    const std::string first = SoundBench::table(SoundBench::all(settings));
    const std::string second = SoundBench::table(SoundBench::all(settings));
    EXPECT_EQ(first, second);
    EXPECT_NE(first.back(), '\n');

    const std::vector<std::string> lines = splitLines(first);
    ASSERT_EQ(lines.size(), 10u);
    const std::vector<std::string> kinds{"metronome", "drums", "sweep", "swell", "speech",
                                         "bursts",    "noise", "song",  "quiet"};
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        const std::string& row = lines[i + 1];
        EXPECT_EQ(row.substr(0, 9), (kinds[i] + "         ").substr(0, 9)) << row;
        // Only signals with a known pitch have a pitch cell; only the swell has a trend.
        const std::vector<std::string> cells = cellsOf(row);
        ASSERT_EQ(cells.size(), 14u) << row;
        const bool pitched = kinds[i] == "sweep" || kinds[i] == "speech";
        EXPECT_EQ(cells[8] != " —" + std::string(29, ' '), pitched) << row;
        EXPECT_EQ(cells[9] != "    — ", kinds[i] == "swell") << row;
    }
}

// A span without events reads 0 of 0, a full share and dashes; the pitch dash is padded by
// characters, not bytes.
TEST(SoundBenchTest, EmptyReportPrintsItsDashes) {
    SoundBench::Report r;
    r.kind = TestSignal::Kind::quiet;
    r.seconds = 60;
    const std::string table = SoundBench::table(std::vector<SoundBench::Report>{r});
    const std::vector<std::string> lines = splitLines(table);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(
        lines[1],
        "quiet     |   0/0   100% |    0.00 |   — (  —)           |    —         |    — |    —  |    — | "
        "—                             |    — |   0% | 0.00–0.00     | 0.00–0.00      |   0%");
}

TEST(SoundBenchTest, ScoresEventsAfterTheWarmUpOnly) {
    const SoundBench::Report r =
        SoundBench::run(TestSignal::Kind::drums, 4, 120, false, SoundReactor::Settings{});
    ASSERT_FALSE(r.played.empty());
    for (const auto& p : r.played) {
        EXPECT_GE(p.time, 2.0);
        EXPECT_LT(p.time, 6.0);
    }
    for (const double t : r.found) EXPECT_GT(t, 2.0);
    EXPECT_FALSE(r.pitch.has_value());
    ASSERT_TRUE(r.kicks.has_value());
    // Two bars of kicks on beats one and three.
    EXPECT_EQ(r.kicks->played, 4);
}

}  // namespace
}  // namespace orvane
