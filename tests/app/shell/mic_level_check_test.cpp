/*
 * Runs the real program against a private display and sound server and reads its microphone levels
 * back from its log. A feeder thread writes a constant signal into a pipe that serves as the
 * default source, while the main thread waits for the program to exit. The pipe source must be the
 * default before the program starts, and the feeder is joined before the log is judged.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/app_process.h"
#include "tests/support/display_server.h"

namespace {

namespace fs = std::filesystem;
using orvane::testing::ScratchFolder;

// Keeps the lines that begin with the prefix, in file order; a file that cannot be opened gives an
// empty list.
std::vector<std::string> levelLines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("mic level: ", 0) == 0) out.push_back(line);
    return out;
}

// The check meters the default microphone (a pipe fed a steady -6 dB at real pace) for 4 s,
// printing its level every half second, and quits by itself.
TEST(MicLevelCheckTest, PrintsTheDefaultMicrophonesLevelAndQuits) {
    if (!fs::exists(orvane::testing::orvaneBinary())) GTEST_SKIP() << "build the orvane target first";
    orvane::testing::XvfbServer display;
    ASSERT_TRUE(display.ok()) << display.error();
    orvane::testing::PulseServer pulse;
    ASSERT_TRUE(pulse.ok()) << pulse.error();
    const fs::path fifo = fs::path(pulse.socketPath()).parent_path() / "mic.fifo";
    ASSERT_EQ(
        std::system(
            ("pactl load-module module-pipe-source source_name=orvane_mic file=" + fifo.string() +
             " format=float32le rate=48000 channels=1 >/dev/null && pactl set-default-source orvane_mic")
                .c_str()),
        0);

    std::atomic<bool> done{false};
    std::thread feeder([&] {
        // This open waits for a reader, so non-blocking mode is set only afterwards: a
        // non-blocking write-only open fails when nobody reads yet.
        const int fd = open(fifo.c_str(), O_WRONLY);
        if (fd < 0) return;
        // Never blocked by a full pipe, so the test cannot hang on the feeder.
        fcntl(fd, F_SETFL, O_NONBLOCK);
        // 960 samples at 48000 a second last 20 ms, the same as the sleep between writes.
        const std::vector<float> block(960, 0.5f);
        while (!done) {
            if (write(fd, block.data(), block.size() * sizeof(float)) < 0 && errno != EAGAIN) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        close(fd);
    });

    ScratchFolder scratch;
    const fs::path output = scratch.dir / "out.log";
    const pid_t pid =
        orvane::testing::spawnOrvane(scratch, {"--mic-level-check", "--log", "--source", "test"}, output);
    ASSERT_GT(pid, 0);
    std::optional<int> status;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(status = orvane::testing::exitStatus(pid)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The feeder loops until it sees this flag, so setting it after the join would hang.
    done = true;
    feeder.join();
    ASSERT_TRUE(status.has_value()) << "still runs";
    EXPECT_EQ(*status, 0);

    const auto lines = levelLines(output);
    // One permission line and eight readings, 4 s at one per half second; the loop below leaves
    // the first reading unchecked.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], "mic level: allowed true");
    // 0.5 is -6 dB: 0.9 at its peak, falling back a little when a block comes late.
    for (std::size_t i = 2; i < lines.size(); ++i) {
        const double level = std::stod(lines[i].substr(std::string("mic level: ").size()));
        EXPECT_GT(level, 0.3) << lines[i];
        EXPECT_LE(level, 0.9) << lines[i];
    }
}

}  // namespace
