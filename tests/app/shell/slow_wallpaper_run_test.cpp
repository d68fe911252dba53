// A take on the desktop's wallpaper in the running program on a private X screen, with a
// settings tool that takes 1.5 s an answer (within the 2 s it is given, also on a busy machine;
// the old reads on the main thread then held it past the watchdog's 8 s): the main thread never
// waits for it, so the take runs, the run ends with status 0, and the wallpaper shows once read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QColor>
#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/model/record_settings.h"
#include "platform/defaults/json_file_defaults.h"
#include "tests/app/shell/movie_probe.h"
#include "tests/app/shell/take_run_on_x.h"

namespace orvane::slow_wallpaper {
namespace {

namespace fs = std::filesystem;

constexpr QRgb kWallpaper = 0x2266aa;

class SlowWallpaperRun : public testing::TakeRunOnXTest {
protected:
    SlowWallpaperRun() : TakeRunOnXTest(1280, 720) {}

    void SetUp() override {
        TakeRunOnXTest::SetUp();
        if (IsSkipped()) return;

        QImage picture(64, 36, QImage::Format_RGB32);
        picture.fill(kWallpaper);
        ASSERT_TRUE(picture.save(QString::fromStdString((scratch_.dir / "wall.png").string())));
        // GNOME's settings tool, answering every question about the background after 1.5 s.
        fs::create_directories(bin());
        const fs::path tool = bin() / "gsettings";
        std::ofstream(tool) << "#!/bin/sh\n"
                            << "echo \"$*\" >> '" << (scratch_.dir / "asked").string() << "'\n"
                            << "[ \"$1\" = get ] && [ \"$2\" = org.gnome.desktop.background ] || exit 1\n"
                            << "sleep 1.5\n"
                            << "case \"$3\" in\n"
                            << "  picture-uri) echo \"'file://" << (scratch_.dir / "wall.png").string()
                            << "'\" ;;\n"
                            << "  picture-options) echo \"'stretched'\" ;;\n"
                            << "  primary-color) echo \"'#000000'\" ;;\n"
                            << "  *) exit 1 ;;\n"
                            << "esac\n";
        ::chmod(tool.c_str(), 0755);
    }

    fs::path bin() const { return scratch_.dir / "bin"; }
    std::vector<std::string> slowDesktop() const {
        const char* path = std::getenv("PATH");
        return {"PATH=" + bin().string() + ":" + (path ? path : "/usr/bin:/bin")};
    }
};

TEST_F(SlowWallpaperRun, ATakeOnTheWallpaperNeverWaitsForTheSettingsTool) {
    start({"--record", "10", "--record-quality", "native", "--record-stage", "backdrop",
           "--record-background", "wallpaper", "--pause-after", "0"},
          slowDesktop());
    const auto status = testing::waitForExit(pid_, 120);
    pid_ = -1;
    ASSERT_TRUE(status.has_value()) << out();
    EXPECT_EQ(*status, 0) << out();
    EXPECT_EQ(out().find("watchdog:"), std::string::npos) << out();
    EXPECT_NE(testing::readAll(scratch_.dir / "asked").find("picture-uri"), std::string::npos)
        << "the settings tool was never asked";

    const std::vector<fs::path> found = movies();
    ASSERT_EQ(found.size(), 1u) << out();
    const auto played = testing::playMovie(found[0]);
    ASSERT_TRUE(played.has_value() && played->lastCentre.has_value()) << found[0];
    const QColor expected = QColor::fromRgb(kWallpaper);
    const auto [r, g, b] = *played->lastCentre;
    EXPECT_NEAR(r, expected.red(), 24) << "the wallpaper never showed in the take";
    EXPECT_NEAR(g, expected.green(), 24);
    EXPECT_NEAR(b, expected.blue(), 24);
}

}  // namespace
}  // namespace orvane::slow_wallpaper
