#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/app_process.h"
#include "tests/support/display_server.h"

namespace {

namespace fs = std::filesystem;

const fs::path kBinary = orvane::testing::orvaneBinary();
using orvane::testing::ScratchFolder;

struct Child {
    pid_t pid = -1;
    fs::path output;
};

Child spawn(const ScratchFolder& scratch, std::vector<std::string> arguments) {
    Child child;
    child.output = scratch.dir / "out.log";
    child.pid = orvane::testing::spawnOrvane(scratch, std::move(arguments), child.output);
    return child;
}

// The exit status, or none when the process did not end within `seconds` (it is then killed).
std::optional<int> waitFor(pid_t pid, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return std::nullopt;
}

std::vector<std::string> lines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

class AppRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(kBinary)) GTEST_SKIP() << "build the orvane target first: " << kBinary;
        server_ = std::make_unique<orvane::testing::XvfbServer>();
        if (!server_->ok()) GTEST_SKIP() << "no Xvfb: " << server_->error();
    }
    std::unique_ptr<orvane::testing::XvfbServer> server_;
    ScratchFolder scratch_;
};

TEST_F(AppRunTest, TestPictureRunsPausesResumesAndQuits) {
    const Child child =
        spawn(scratch_, {"--source", "test", "--log", "--pause-after", "3", "--resume-after", "2"});
    ASSERT_GT(child.pid, 0);
    // Long enough for the launch, the pause, the resume and a few seconds of windows.
    std::this_thread::sleep_for(std::chrono::seconds(10));
    ::kill(child.pid, SIGTERM);
    const auto status = waitFor(child.pid, 20);
    const auto out = lines(child.output);
    std::string all;
    for (const auto& l : out) all += l + "\n";
    ASSERT_TRUE(status.has_value()) << all;
    EXPECT_EQ(*status, 0) << all;

    int launchLines = 0, statusLines = 0, maxWindows = 0;
    std::optional<std::size_t> paused, resumed;
    const std::regex statusLine(R"(^mode=motion windows=(\d+) display=[0-9.]+fps update=)");
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto& l = out[i];
        if (l.rfind("launch: ready=", 0) == 0 && l.find(" firstFrame=") != std::string::npos) ++launchLines;
        std::smatch m;
        if (std::regex_search(l, m, statusLine)) {
            ++statusLines;
            maxWindows = std::max(maxWindows, std::stoi(m[1]));
        }
        if (l == "paused" && !paused) paused = i;
        if (l == "resumed" && !resumed) resumed = i;
    }
    EXPECT_EQ(launchLines, 1) << all;
    EXPECT_GE(statusLines, 3) << all;
    EXPECT_GT(maxWindows, 0) << all;
    ASSERT_TRUE(paused && resumed) << all;
    EXPECT_LT(*paused, *resumed);
}

TEST_F(AppRunTest, StressBenchPrintsItsTableAndEnds) {
    const Child child = spawn(scratch_, {"--mode", "stress", "--bench", "2", "--bench-counts", "0,50",
                                         "--log", "--source", "test"});
    ASSERT_GT(child.pid, 0);
    const auto status = waitFor(child.pid, 60);
    const auto out = lines(child.output);
    std::string all;
    for (const auto& l : out) all += l + "\n";
    ASSERT_TRUE(status.has_value()) << all;
    EXPECT_EQ(*status, 0) << all;
    const auto header = std::find(out.begin(), out.end(),
                                  "windows | display fps | update ms avg | update ms max | hitches/s");
    ASSERT_NE(header, out.end()) << all;
    ASSERT_GE(out.end() - header, 3) << all;
    EXPECT_EQ(header[-1], "");
    const std::regex row(R"(^ +(\d+) \| +[0-9.]+ \| +[0-9.]+ \| +[0-9.]+ \| +[0-9.]+$)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(header[1], m, row)) << header[1];
    EXPECT_EQ(m[1], "0");
    ASSERT_TRUE(std::regex_match(header[2], m, row)) << header[2];
    EXPECT_EQ(m[1], "50");
}

// Developer runs whose tools are not in this build still end as the run would: during the
// launch, before any picture source starts, or at their own time.
TEST_F(AppRunTest, DeveloperRunsEndTheProcess) {
    struct Case {
        std::vector<std::string> arguments;
        fs::path folder;  // made by the run, when not empty
    };
    const std::vector<Case> cases = {
        {{"--icon-sheet", (scratch_.dir / "icons").string()}, scratch_.dir / "icons"},
        {{"--snapshot-settings", (scratch_.dir / "settings").string()}, {}},
        {{"--light-check", "fill"}, {}},
    };
    for (const auto& c : cases) {
        auto arguments = c.arguments;
        arguments.insert(arguments.end(), {"--log", "--source", "test"});
        const Child child = spawn(scratch_, arguments);
        ASSERT_GT(child.pid, 0);
        const auto status = waitFor(child.pid, 60);
        std::string all;
        for (const auto& l : lines(child.output)) all += l + "\n";
        ASSERT_TRUE(status.has_value()) << c.arguments[0] << "\n" << all;
        EXPECT_EQ(*status, 0) << all;
        if (!c.folder.empty()) {
            EXPECT_TRUE(fs::is_directory(c.folder)) << all;
            EXPECT_EQ(all.find("source: "), std::string::npos) << all;
        }
    }
}

}  // namespace
