#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <cstdlib>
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

// A test that starts the built program on a private Xvfb screen of `width` × `height` (or on
// `screens` separate X screens of that size) of `depth` bits a pixel; skipped when the program
// is not built or no Xvfb starts.
class ProgramOnXTest : public ::testing::Test {
protected:
    explicit ProgramOnXTest(int width = 1920, int height = 1080, int screens = 1, int depth = 24)
        : width_(width), height_(height), screens_(screens), depth_(depth) {}

    void SetUp() override {
        if (!std::filesystem::exists(orvaneBinary()))
            GTEST_SKIP() << "build the orvane target first: " << orvaneBinary();
        server_ = std::make_unique<XvfbServer>(width_, height_, screens_, depth_);
        if (!server_->ok()) GTEST_SKIP() << "no Xvfb: " << server_->error();
    }

    std::unique_ptr<XvfbServer> server_;

private:
    int width_;
    int height_;
    int screens_;
    int depth_;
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

// The desks a stacking test runs on: the bare X server, openbox, and openbox with the picom
// compositor.
enum class Desk { bare, openbox, picom };

inline std::string deskName(Desk desk) {
    switch (desk) {
        case Desk::bare:
            return "bare";
        case Desk::openbox:
            return "openbox";
        case Desk::picom:
            return "picom";
    }
    return {};
}

// A compositing manager owns the compositing selection of screen 0.
inline bool compositorRuns() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    bool owned = false;
    if (!xcb_connection_has_error(c)) {
        const std::string name = "_NET_WM_CM_S0";
        auto* atom = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
        if (atom) {
            auto* owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
            owned = owner && owner->owner != XCB_NONE;
            std::free(owner);
        }
        std::free(atom);
    }
    xcb_disconnect(c);
    return owned;
}

// The same on one of the desks; skipped when openbox or picom is missing.
class RunningProgramOnDeskTest : public RunningProgramOnXTest, public ::testing::WithParamInterface<Desk> {
protected:
    using RunningProgramOnXTest::RunningProgramOnXTest;

    void SetUp() override {
        RunningProgramOnXTest::SetUp();
        if (IsSkipped() || GetParam() == Desk::bare) return;
        openbox_ = std::make_unique<WindowManagerProcess>();
        if (!openbox_->ok()) GTEST_SKIP() << "no openbox: " << openbox_->error();
        if (GetParam() != Desk::picom) return;
        const auto picom = onPath("picom");
        if (!picom) GTEST_SKIP() << "no picom (Debian package picom)";
        picom_ = std::make_unique<ChildProcess>(*picom, std::vector<std::string>{"--backend", "xrender"},
                                                scratch_.dir / "picom.log");
        ASSERT_TRUE(picom_->ok());
        ASSERT_TRUE(poll([] { return compositorRuns(); }, 30)) << readAll(scratch_.dir / "picom.log");
    }
    void TearDown() override {
        RunningProgramOnXTest::TearDown();
        picom_.reset();
        openbox_.reset();
    }

    std::unique_ptr<WindowManagerProcess> openbox_;
    std::unique_ptr<ChildProcess> picom_;
};

}  // namespace orvane::testing
