// Settings that cannot be kept, in the running program: with the disk where they live full,
// the program says so once where the user is, goes on running, and leaves the settings file as
// it was.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/app_process.h"
#include "tests/support/program_on_x.h"
#include "tests/support/x_desktop.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::poll;

class FullDiskRun : public testing::RunningProgramOnXTest {
protected:
    FullDiskRun() : RunningProgramOnXTest(1280, 720) {}

    void TearDown() override {
        RunningProgramOnXTest::TearDown();
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }

    // The settings' folder becomes a small file system holding only `settings`, filled to the
    // last byte.
    bool fillTheSettingsDisk(const std::string& settings) {
        folder_ = defaultsFile().parent_path();
        if (::mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=64k") != 0) {
            error_ = std::strerror(errno);
            return false;
        }
        mounted_ = true;
        std::ofstream(defaultsFile()) << settings;
        std::ofstream filler(folder_ / "filler", std::ios::binary);
        const std::vector<char> block(4096, 0);
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
        }
        return true;
    }

    fs::path folder_;
    bool mounted_ = false;
    std::string error_;
};

TEST_F(FullDiskRun, TheProgramSaysOnceThatSettingsAreNotKeptAndTheFileStaysAsItWas) {
    const std::string settings = "{\"onboardingDone\":true}\n";
    if (!fillTheSettingsDisk(settings)) GTEST_SKIP() << "cannot mount a small file system here: " << error_;
    start({});
    ASSERT_TRUE(waitFor("launch: ready=")) << out();
    // The launch itself stores the stage's screen, and cannot.
    ASSERT_TRUE(waitFor("defaults: told the user that settings are not saved", 30)) << out();
    // The alert: a window of the program in the middle of the screen, wider than the stage's
    // windows, that is not the bar.
    const auto bar = testing::controlBarAtHome(1280, 720);
    ASSERT_TRUE(bar.has_value());
    std::vector<testing::XWindow> alerts;
    EXPECT_TRUE(poll(
        [&] {
            alerts.clear();
            for (const testing::XWindow& w : testing::shownWindows())
                if (w.id != bar->id && w.width > 200 && std::abs(w.x + w.width / 2 - 640) <= 2)
                    alerts.push_back(w);
            return alerts.size() == 1;
        },
        20))
        << testing::run("xwininfo -root -tree");
    testing::screenshot("settings-disk-full");
    testing::linger(3);
    const std::string log = out();
    EXPECT_EQ(log.find("defaults: told the user"), log.rfind("defaults: told the user"))
        << "said more than once";
    EXPECT_EQ(testing::readAll(defaultsFile()), settings);
    EXPECT_EQ(stop(), 0) << out();
}

}  // namespace
}  // namespace orvane
