#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/lab/bench/reference_kit_check.h"
#include "tests/support/app_process.h"
#include "tests/support/text_lines.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using orvane::testing::ScratchFolder;

using orvane::testing::splitLines;

void writeLabels(const fs::path& folder, const std::string& json) {
    fs::create_directories(folder);
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // check reads it.
    std::ofstream(folder / "labels.json") << json;
}

// A recogniser that hears fixed labels per file name; a file it does not know gives no frames.
ReferenceKit::Hear fakeEar() {
    return [](const fs::path& file) {
        std::vector<ReferenceKit::Frame> frames;
        if (file.filename() == "a-very-long-clap-recording-name.wav") {
            // Scores are means over the frames, and a label absent from a frame counts as 0: clap
            // is (0.8 + 0.6) / 2 = 0.70, speech (0.2 + 0) / 2 = 0.10.
            frames.push_back({0.5, {{"clapping", 0.8}, {"speech", 0.2}}});
            frames.push_back({1.0, {{"clapping", 0.6}}});
        } else if (file.filename() == "talk.wav") {
            // "music" has the highest value but is not ranked, so piano leads and the expected
            // speech comes second, which earns "~" instead of "✓".
            frames.push_back({0.5, {{"music", 0.9}, {"piano", 0.6}, {"speech", 0.3}}});
        }
        return frames;
    };
}

TEST(ReferenceKitCheckTest, ScoresEveryFileAndWritesEveryTag) {
    ScratchFolder scratch;
    writeLabels(scratch.dir, R"([
        {"file": "a-very-long-clap-recording-name.wav", "tags": ["clap"], "source": "synth"},
        {"file": "talk.wav", "tags": ["speech"], "source": "voice"},
        {"file": "gone.wav", "tags": ["electricGuitar", "distortedGuitar"], "source": "synth"}])");
    auto text = ReferenceKit::check(scratch.dir, "fake", "Fake v1", fakeEar());
    ASSERT_TRUE(text) << text.error();
    const std::vector<std::string> lines = splitLines(*text);
    // Heading, blank line, three files, blank line, totals.
    ASSERT_EQ(lines.size(), 7u) << *text;
    EXPECT_EQ(lines[0], "classifier: Fake v1");
    EXPECT_EQ(lines[1], "");
    // Names cut to 24 characters, expectations to 30; music is never ranked unless expected.
    EXPECT_EQ(lines[2],
              "✓ a-very-long-clap-recordi ждали clap                     услышал: clap 0.70, speech 0.10, "
              "accordion 0.00");
    EXPECT_EQ(lines[3],
              "~ talk                     ждали speech                   услышал: piano 0.60, speech 0.30, "
              "accordion 0.00");
    // The 30 characters include the word "ждали" and its space, which leaves 24 for the tags. With
    // every score at 0 the first three tags follow in alphabetical order.
    EXPECT_EQ(lines[4],
              "✗ gone                     ждали electricGuitar+distorted услышал: accordion 0.00, "
              "acousticGuitar 0.00, banjo 0.00");
    EXPECT_EQ(lines[5], "");
    // Only the clap file has its tag first, 1 of 3; the speech file adds a second hit among the
    // first three, 2 of 3.
    EXPECT_EQ(lines[6], "первым верно: 1 из 3 (33%) · среди первых: 2 из 3 (67%)");

    std::ifstream in(scratch.dir / "scores-fake.json");
    const nlohmann::json scores = nlohmann::json::parse(in);
    ASSERT_EQ(scores.size(), 3u);
    // Each file lists all 38 tags, including those that scored 0.
    for (const auto& [file, tags] : scores.items()) EXPECT_EQ(tags.size(), 38u) << file;
    EXPECT_DOUBLE_EQ(scores["a-very-long-clap-recording-name.wav"]["clap"].get<double>(), 0.7);
    EXPECT_EQ(scores["gone.wav"]["electricGuitar"].get<double>(), 0);
}

TEST(ReferenceKitCheckTest, EmptyKitScoresNothingWithoutDividingByZero) {
    ScratchFolder scratch;
    writeLabels(scratch.dir, "[]");
    auto text = ReferenceKit::check(scratch.dir, "fake", "Fake v1", fakeEar());
    ASSERT_TRUE(text) << text.error();
    // Without rows the blank line after the heading and the one before the totals meet, hence
    // three line breaks; the shares of 0 files print as 0%.
    EXPECT_EQ(*text, "classifier: Fake v1\n\n\nпервым верно: 0 из 0 (0%) · среди первых: 0 из 0 (0%)");
}

TEST(ReferenceKitCheckTest, BadKitsFailAndWriteNothing) {
    struct Case {
        const char* name;
        // Without a value no labels.json is written at all.
        std::optional<std::string> labels;
    };
    for (const Case& c : std::vector<Case>{
             {"no labels", std::nullopt},
             {"not JSON", "[{"},
             {"unknown tag", R"([{"file": "a.wav", "tags": ["kazoo"], "source": "s"}])"},
             {"a path, not a name", R"([{"file": "../a.wav", "tags": ["clap"], "source": "s"}])"},
             {"a missing field", R"([{"file": "a.wav", "tags": ["clap"]}])"},
         }) {
        ScratchFolder scratch;
        if (c.labels) writeLabels(scratch.dir, *c.labels);
        auto text = ReferenceKit::check(scratch.dir, "fake", "Fake v1", fakeEar());
        EXPECT_FALSE(text) << c.name;
        EXPECT_FALSE(fs::exists(scratch.dir / "scores-fake.json")) << c.name;
        // The overload without a given recogniser must refuse the same kits.
        auto both = ReferenceKit::check(scratch.dir, nullptr);
        EXPECT_FALSE(both) << c.name;
    }
}

// Without a built-in recogniser or an installed model the run says so and writes no scores.
TEST(ReferenceKitCheckTest, WithoutRecognisersNothingIsScored) {
    ScratchFolder scratch;
    writeLabels(scratch.dir, R"([{"file": "a.wav", "tags": ["clap"], "source": "s"}])");
    auto checked = ReferenceKit::check(scratch.dir, nullptr);
    ASSERT_TRUE(checked) << checked.error();
    // Having no recogniser is not an error: the check succeeds and reports it through this flag
    // and the text.
    EXPECT_FALSE(checked->wroteScores);
    const std::vector<std::string> lines = splitLines(checked->text);
    ASSERT_EQ(lines.size(), 3u) << checked->text;
    EXPECT_TRUE(lines[2].starts_with("YAMNet is not installed (put YAMNet.onnx")) << lines[2];
    // One entry, labels.json itself, so no scores were written under any name.
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.dir), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace orvane
