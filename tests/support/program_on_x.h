#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/defaults/json_file_defaults.h"
#include "tests/support/app_process.h"
#include "tests/support/display_server.h"
#include "tests/support/x_desktop.h"

namespace orvane::testing {

// A test that starts the built program on a private Xvfb screen of `width` × `height`; skipped
// when the program is not built or no Xvfb starts.
class ProgramOnXTest : public ::testing::Test {
protected:
    explicit ProgramOnXTest(int width = 1920, int height = 1080) : width_(width), height_(height) {}

    void SetUp() override {
        if (!std::filesystem::exists(orvaneBinary()))
            GTEST_SKIP() << "build the orvane target first: " << orvaneBinary();
        server_ = std::make_unique<XvfbServer>(width_, height_);
        if (!server_->ok()) GTEST_SKIP() << "no Xvfb: " << server_->error();
    }

    std::unique_ptr<XvfbServer> server_;

private:
    int width_;
    int height_;
};

// The same, with one program at a time running on the test picture with its log on, in a
// scratch folder whose settings say the first-run tour was seen; each start logs to a file of
// its own. The program is asked to quit when the test ends.
class RunningProgramOnXTest : public ProgramOnXTest {
protected:
    using ProgramOnXTest::ProgramOnXTest;

    void SetUp() override {
        ProgramOnXTest::SetUp();
        if (IsSkipped()) return;
        std::filesystem::create_directories(defaultsFile().parent_path());
        JsonFileDefaults defaults(defaultsFile());
        defaults.set("onboardingDone", true);
        defaults.synchronize();
    }
    void TearDown() override { stop(); }

    std::filesystem::path defaultsFile() const {
        return scratch_.dir / "config" / "Orvane" / "defaults.json";
    }

    void start(std::vector<std::string> arguments, const std::vector<std::string>& variables = {}) {
        stop();
        runs_ += 1;
        output_ = scratch_.dir / ("out" + std::to_string(runs_) + ".log");
        arguments.insert(arguments.end(), {"--source", "test", "--log"});
        pid_ = spawnOrvane(scratch_, arguments, output_, {}, variables);
        ASSERT_GT(pid_, 0);
    }
    // The orderly quit of a termination signal; its exit status.
    std::optional<int> stop() {
        if (pid_ <= 0) return std::nullopt;
        ::kill(pid_, SIGTERM);
        const auto status = waitForExit(pid_, 30);
        pid_ = -1;
        return status;
    }
    std::string out() const { return readAll(output_); }
    bool waitFor(const std::string& text, double seconds = 90) {
        return poll([&] { return out().find(text) != std::string::npos; }, seconds);
    }

    ScratchFolder scratch_;
    std::filesystem::path output_;
    pid_t pid_ = -1;
    int runs_ = 0;
};

// The same on the bare X server (parameter false) or under openbox (true); skipped when openbox
// does not start.
class RunningProgramUnderWindowManagerTest : public RunningProgramOnXTest,
                                             public ::testing::WithParamInterface<bool> {
protected:
    using RunningProgramOnXTest::RunningProgramOnXTest;

    void SetUp() override {
        RunningProgramOnXTest::SetUp();
        if (IsSkipped() || !GetParam()) return;
        openbox_ = std::make_unique<WindowManagerProcess>();
        if (!openbox_->ok()) GTEST_SKIP() << "no openbox: " << openbox_->error();
    }

    std::unique_ptr<WindowManagerProcess> openbox_;
};

}  // namespace orvane::testing
