// `--dump-every 1 --mix` in the running program: every frame is offered for a dump of the source
// and every effect, far faster than the pictures can be written. Frames that come while one is
// being written are skipped and said so, and each "dumped N frames to FOLDER" line is the
// pictures that stand in that folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>

#include "tests/support/program_on_x.h"
#include "tests/support/text_lines.h"
#include "tests/support/x_desktop.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

class FrameDumpRun : public testing::RunningProgramOnXTest {
protected:
    FrameDumpRun() : RunningProgramOnXTest(1280, 800) {}
};

TEST_F(FrameDumpRun, EveryFrameDumpSkipsFramesWhileWritingAndCountsThePicturesWritten) {
    const fs::path dumps = scratch_.dir / "dumps";
    start({"--mix", "--dump", dumps.string(), "--dump-every", "1"});
    ASSERT_TRUE(waitFor("launch: ready=")) << out();
    const std::regex dumped(R"(dumped (\d+) frames to (.+))");
    const std::regex skipped(R"(dump: skipped (\d+) frames while writing (.+))");
    // The folders the log says were dumped, with their counts, and the frames it says were skipped.
    std::map<fs::path, long> said;
    long skips = 0;
    const auto read = [&] {
        said.clear();
        skips = 0;
        for (const std::string& line : testing::splitLines(out())) {
            std::smatch m;
            if (std::regex_match(line, m, dumped)) said[fs::path(m[2].str())] = std::stol(m[1]);
            if (std::regex_match(line, m, skipped)) {
                skips += std::stol(m[1]);
                EXPECT_TRUE(said.contains(fs::path(m[2].str()))) << line;
            }
        }
    };
    ASSERT_TRUE(testing::poll(
        [&] {
            read();
            return said.size() >= 2 && skips > 0;
        },
        120))
        << out();
    EXPECT_EQ(stop(), 0) << out();
    read();

    // Each folder holds as many pictures as its line says: the source and each effect's.
    int unsaid = 0;
    for (const auto& entry : fs::directory_iterator(dumps)) {
        long pictures = 0;
        for (const auto& file : fs::directory_iterator(entry.path()))
            pictures += file.path().extension() == ".png";
        const auto line = said.find(entry.path());
        if (line == said.end()) {
            ++unsaid;  // being written when the quit came
            continue;
        }
        EXPECT_EQ(pictures, line->second) << entry.path();
        EXPECT_GT(line->second, 1) << entry.path();
    }
    EXPECT_LE(unsaid, 1);
}

}  // namespace
}  // namespace orvane
