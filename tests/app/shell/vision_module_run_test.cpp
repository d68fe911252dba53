#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/app_process.h"
#include "tests/support/program_on_x.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

class VisionModuleRun : public testing::ProgramOnXTest {
protected:
    struct Run {
        bool seen = false;
        std::optional<int> status;
        std::string out;
    };

    // Runs `binary` on the tour's example clip (a person in a room) with the surveillance look
    // and its log on, until its output matches `until` or `seconds` pass; then asks it to quit.
    Run run(const fs::path& binary, const std::regex& until, double seconds) {
        const fs::path output = scratch_.dir / "out.log";
        const pid_t pid =
            testing::spawnOrvane(scratch_,
                                 {"--video", (fs::path(ORVANE_BINARY_DIR) / "welcome.mov").string(),
                                  "--effect", "cctv", "--defaults", "--log"},
                                 output, binary);
        Run run;
        if (pid <= 0) return run;
        run.seen = testing::poll(
            [&] { return std::regex_search(testing::readAll(output), until) || testing::exitStatus(pid); },
            seconds);
        run.seen = std::regex_search(testing::readAll(output), until);
        ::kill(pid, SIGTERM);
        run.status = testing::waitForExit(pid, 60);
        run.out = testing::readAll(output);
        return run;
    }

    testing::ScratchFolder scratch_;
};

const std::regex kTracked(R"(\ncctv: \d+ scenes/s read=[0-9.]+ms tracks=[1-9])");

// The program opens OpenCV and dlib through the vision module beside it when the look first
// reads the picture (StartUpLibraries checks they are not loaded at start).
TEST_F(VisionModuleRun, FindsThePersonThroughTheModule) {
    const fs::path program = testing::orvaneBinary();
    ASSERT_TRUE(fs::exists(program.parent_path() / "orvane_vision.so"));

    const Run found = run(program, kTracked, 120);
    EXPECT_TRUE(found.seen) << found.out;
    EXPECT_EQ(found.out.find("vision unavailable"), std::string::npos) << found.out;
    EXPECT_EQ(found.status, 0) << found.out;
}

// A program without its module says so, with the folder it looked in, finds nothing and runs on.
TEST_F(VisionModuleRun, WithoutTheModuleTheLookSaysSoAndTheRunGoesOn) {
    const fs::path folder = scratch_.dir / "bin";
    fs::create_directories(folder);
    fs::copy_file(testing::orvaneBinary(), folder / "orvane");
    const std::string missing =
        "vision unavailable: orvane_vision.so is not beside the program in " + folder.string() + "\n";
    // Three status lines after the line that says so.
    const std::regex runsOn(std::regex_replace(missing, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                            R"((.*\n)*mode=motion .*\n(.*\n)*mode=motion .*\n(.*\n)*mode=motion )");
    const Run without = run(folder / "orvane", runsOn, 120);
    EXPECT_TRUE(without.seen) << without.out;
    EXPECT_FALSE(std::regex_search(without.out, kTracked)) << without.out;
    EXPECT_EQ(without.status, 0) << without.out;
}

}  // namespace
}  // namespace orvane
