// The program in sound mode with the metronome as its input: the status line hears the beats
// and windows are born from them.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/app_process.h"
#include "tests/support/program_on_x.h"

namespace {

namespace fs = std::filesystem;
using orvane::testing::ScratchFolder;

std::vector<std::string> lines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

struct Second {
    int births = 0;
    int hits = 0;
    double level = 0;
};

const std::regex kSoundStatus(R"(^mode=sound .* births=(\d+)/s .* sound=([0-9.]+) open=[01] hits=(\d+) )");

// The status lines once the signal is heard, without the first of them (it holds the start):
// a loaded machine may report several seconds of its launch before the sound begins.
std::vector<Second> seconds(const std::vector<std::string>& out) {
    std::vector<Second> found;
    bool heard = false;
    for (const auto& l : out) {
        std::smatch m;
        if (!std::regex_search(l, m, kSoundStatus)) continue;
        const Second s{std::stoi(m[1]), std::stoi(m[3]), std::stod(m[2])};
        if (heard) found.push_back(s);
        heard = heard || s.level > 0;
    }
    return found;
}

class SoundRunTest : public orvane::testing::ProgramOnXTest {};

TEST_F(SoundRunTest, MetronomeAt120GivesTwoHitsASecondAndBirthsWindows) {
    ScratchFolder scratch;
    const fs::path output = scratch.dir / "out.log";
    const pid_t pid = orvane::testing::spawnOrvane(
        scratch, {"--mode", "sound", "--signal", "metronome:120", "--mute", "--log", "--source", "test"},
        output);
    ASSERT_GT(pid, 0);
    const auto started = std::chrono::steady_clock::now();
    // A loaded machine launches slower: wait for five status lines rather than a fixed time.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(150);
    while (std::chrono::steady_clock::now() < end && !orvane::testing::exitStatus(pid) &&
           seconds(lines(output)).size() < 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    ::kill(pid, SIGTERM);
    std::optional<int> status;
    for (int i = 0; i < 200 && !(status = orvane::testing::exitStatus(pid)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!status) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    const double ranSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const auto out = lines(output);
    std::string all;
    for (const auto& l : out) all += l + "\n";
    ASSERT_TRUE(status.has_value()) << all;
    EXPECT_EQ(*status, 0) << all;
    EXPECT_NE(all.find("sound: test signal metronome at 120 BPM\n"), std::string::npos) << all;

    const auto heard = seconds(out);
    ASSERT_GE(heard.size(), 5u) << all;
    // A status line closes a period of at least a second, longer when the machine stalls the
    // main thread, so beats are judged over the whole run: two a second at least on the average
    // line, at most two for every second the program ran.
    int hits = 0, births = 0, silent = 0;
    for (const Second& s : heard) {
        if (s.hits == 0) ++silent;
        EXPECT_GT(s.level, 0) << all;
        hits += s.hits;
        births += s.births;
    }
    const double periods = static_cast<double>(heard.size());
    EXPECT_GE(hits / periods, 1.5) << all;
    EXPECT_LE(hits, 2.0 * ranSeconds + 2) << all;
    EXPECT_LE(silent, 1) << all;
    EXPECT_GT(births, 0) << all;
}

}  // namespace
