/*
 * Starts the program as a child process on the fixture's X screen, once to export the picker's
 * pictures and once to preview the picker, and judges it from outside. The export test seeds a
 * settings file, reads it back before and after the run, and checks the log, the exit status and
 * the PNG files. The preview test watches the window list while the child lives, then checks how
 * it ended.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <string>

#include "app/model/light_settings.h"
#include "app/model/record_settings.h"
#include "app/ui/picker/screen_picker.h"
#include "platform/defaults/json_file_defaults.h"
#include "tests/support/app_process.h"
#include "tests/support/program_on_x.h"
#include "tests/support/x_desktop.h"

namespace {

namespace fs = std::filesystem;
using orvane::testing::ScratchFolder;

class PickerExportTest : public orvane::testing::ProgramOnXTest {
protected:
    // Has to be the file the spawned program uses for the same scratch folder; with any other path
    // the before and after readings would match without proving anything.
    fs::path settingsFile() const { return scratch_.dir / "config" / "Orvane" / "defaults.json"; }

    // The settings an earlier run left: a take set up and the light on.
    void storeSettings() {
        fs::create_directories(settingsFile().parent_path());
        orvane::JsonFileDefaults defaults(settingsFile());
        orvane::RecordSettings take;
        take.setFrame(orvane::RecordSettings::Frame::wide);
        take.area = orvane::Rect(0.1, 0.1, 0.5, 0.5);
        take.save(defaults);
        orvane::LightSettings light;
        light.on = true;
        light.look = "sunset";
        light.save(defaults);
        defaults.set("onboardingDone", true);
        // The values must be in the file by now, since stored() and the child process each open it
        // for themselves.
        defaults.synchronize();
    }

    struct Stored {
        orvane::RecordSettings take;
        orvane::LightSettings light;
    };
    // Opens the file anew on each call, so the reading after the run sees what the child wrote.
    Stored stored() const {
        orvane::JsonFileDefaults defaults(settingsFile());
        return {orvane::RecordSettings::load(defaults), orvane::LightSettings::load(defaults)};
    }

    // GoogleTest builds a new fixture for each test, so the preview run does not see the settings
    // stored for the export run.
    ScratchFolder scratch_;
};

// The whole run: every picture at 1440 × 900, the closing line, status 0, and the user's take
// and light settings as they were, though every picture changed them for a moment.
TEST_F(PickerExportTest, WritesEveryPictureAndLeavesTheSettings) {
    storeSettings();
    const Stored before = stored();
    // Neither level of this path is created here, so the pictures can only be written if the
    // program makes both.
    const fs::path folder = scratch_.dir / "deep" / "pictures";
    const fs::path output = scratch_.dir / "out.log";
    const pid_t pid = orvane::testing::spawnOrvane(
        scratch_, {"--source", "test", "--snapshot-picker", folder.string(), "--log"}, output, {},
        {"DISPLAY=" + server_->display(), "QT_QPA_PLATFORM=xcb"});
    ASSERT_GT(pid, 0);
    const std::optional<int> status = orvane::testing::waitForExit(pid, 180);
    const std::string out = orvane::testing::readAll(output);
    ASSERT_TRUE(status.has_value()) << out;
    EXPECT_EQ(*status, 0) << out;
    EXPECT_NE(out.find("picker snapshots in " + folder.string() + "\n"), std::string::npos) << out;
    for (const std::string& name : orvane::ScreenPicker::snapshotNames()) {
        const QImage picture((folder / ("picker-" + name + ".png")).string().c_str());
        ASSERT_FALSE(picture.isNull()) << name;
        EXPECT_EQ(picture.size(), QSize(1440, 900)) << name;
    }
    const Stored after = stored();
    EXPECT_EQ(after.take, before.take);
    EXPECT_EQ(after.light, before.light);
}

// The preview shows the stage choice's picture on the stage screen for the time asked, then
// ends with status 0.
TEST_F(PickerExportTest, PreviewShowsForItsTimeAndEnds) {
    const fs::path output = scratch_.dir / "out.log";
    const pid_t pid =
        orvane::testing::spawnOrvane(scratch_, {"--source", "test", "--preview-picker", "3", "--log"}, output,
                                     {}, {"DISPLAY=" + server_->display(), "QT_QPA_PLATFORM=xcb"});
    ASSERT_GT(pid, 0);
    // One panel covering the whole screen while it runs.
    bool shown = false;
    orvane::testing::poll(
        [&] {
            // The windows are looked at before the exit status, and an exit ends the wait, so a
            // child that dies early fails the test without using up the 120 s.
            for (const auto& w : orvane::testing::shownWindows())
                if (w.line.find("Orvane picker") != std::string::npos && w.width == 1920 && w.height == 1080)
                    shown = true;
            return shown || orvane::testing::exitStatus(pid).has_value();
        },
        120);
    // Not an assertion that returns, so the child is still waited for and its log read when the
    // panel never showed.
    EXPECT_TRUE(shown);
    const std::optional<int> status = orvane::testing::waitForExit(pid, 120);
    const std::string out = orvane::testing::readAll(output);
    ASSERT_TRUE(status.has_value()) << out;
    EXPECT_EQ(*status, 0) << out;
}

}  // namespace
