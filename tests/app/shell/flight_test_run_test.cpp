// The developer's flight test in the running program on a private X screen: 4 s after the launch
// the stage flies 45 % of its width to the right and back, its windows carried by picture copies
// on a full-screen overlay; when the desktop asks for less motion the windows jump instead.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "tests/support/program_on_x.h"
#include "tests/support/x_desktop.h"

namespace orvane::flight_test_run {
namespace {

using testing::poll;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// The program's shown top-level windows that cover the whole screen.
std::set<std::string> screenSized() {
    std::set<std::string> ids;
    for (const testing::XWindow& w : testing::shownWindows())
        if (w.x == 0 && w.y == 0 && w.width == kWidth && w.height == kHeight) ids.insert(w.id);
    return ids;
}

// Parameter: the desktop asks for less motion (a stand-in `gsettings` first on the path says
// GNOME's animations are off).
class FlightTestRun : public testing::RunningProgramOnXTest, public ::testing::WithParamInterface<bool> {
protected:
    FlightTestRun() : RunningProgramOnXTest(kWidth, kHeight) {}

    void SetUp() override {
        RunningProgramOnXTest::SetUp();
        if (IsSkipped() || !GetParam()) return;
        const std::filesystem::path bin = scratch_.dir / "bin";
        std::filesystem::create_directories(bin);
        const std::string tool = (bin / "gsettings").string();
        std::ofstream(tool) << "#!/bin/sh\n"
                               "[ \"$*\" = \"get org.gnome.desktop.interface enable-animations\" ] && echo false\n";
        ASSERT_EQ(::chmod(tool.c_str(), 0755), 0);
        const char* path = std::getenv("PATH");
        path_ = path ? path : "";
        pathChanged_ = true;
        ::setenv("PATH", (bin.string() + ":" + path_).c_str(), 1);
    }
    void TearDown() override {
        RunningProgramOnXTest::TearDown();
        if (pathChanged_) ::setenv("PATH", path_.c_str(), 1);
    }

    // The windows of the stage, as the last status line counted them.
    int stageWindows() {
        static const std::regex windows(R"(mode=motion windows=(\d+) )");
        const std::string text = out();
        int last = 0;
        for (auto m = std::sregex_iterator(text.begin(), text.end(), windows); m != std::sregex_iterator(); ++m)
            last = std::stoi((*m)[1]);
        return last;
    }

    std::string path_;
    bool pathChanged_ = false;
};

TEST_P(FlightTestRun, StageFliesAwayAndBackOnAnOverlayUnlessMotionIsReduced) {
    const bool reduced = GetParam();
    static const std::regex away(R"(flight test: away to \(576\.0, 0\.0, 1280\.0, 720\.0\), (\d+) windows)");
    // A machine too busy to have shown a window by then flies nothing: the run is tried again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        start({}, {"ORVANE_FLIGHT_TEST=1"});
        ASSERT_TRUE(waitFor("launch: ready=")) << out();
        ASSERT_TRUE(poll([&] { return stageWindows() > 0; }, 30)) << "no windows to fly\n" << out();
        const std::set<std::string> before = screenSized();
        ASSERT_TRUE(waitFor("flight test: away to ", 30)) << out();

        const auto overlay = [&] {
            for (const std::string& id : screenSized())
                if (!before.count(id)) return true;
            return false;
        };
        bool seen = poll(overlay, reduced ? 1.2 : 3);
        // A second and a half after leaving, the stage flies back.
        ASSERT_TRUE(waitFor("flight test: back", 30)) << out();
        seen = seen || poll(overlay, reduced ? 1 : 0.5);
        std::smatch m;
        const std::string text = out();
        ASSERT_TRUE(std::regex_search(text, m, away)) << text;
        if (std::stoi(m[1]) == 0) continue;
        EXPECT_EQ(seen, !reduced) << (reduced ? "the windows flew though motion is reduced\n"
                                              : "no overlay carried the flying windows\n")
                                  << testing::run("xwininfo -root -tree") << text;
        EXPECT_EQ(stop(), 0) << out();
        return;
    }
    GTEST_SKIP() << "the stage had no windows when it flew, three times";
}

INSTANTIATE_TEST_SUITE_P(Motion, FlightTestRun, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "reduced" : "full";
                         });

}  // namespace
}  // namespace orvane::flight_test_run
