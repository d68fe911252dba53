// The era desk of the running program shows a folder of application entries whose icons lead to
// a FIFO and to a vast drawing, by a name with "../" and by a theme's name: the entries with a
// path for a name are skipped with a line, the theme's files are checked and read off the main
// thread, and the program runs on.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/app_process.h"
#include "tests/support/program_on_x.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// A drawing of about `megabytes` MB of small squares.
void writeVastSvg(const fs::path& file, int megabytes) {
    std::ofstream out(file);
    out << R"(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64">)" << "\n";
    const std::string square = R"(<rect x="1" y="1" width="2" height="2" fill="#1a2b3c"/>)" "\n";
    for (std::size_t written = 0; written < static_cast<std::size_t>(megabytes) << 20; written += square.size())
        out << square;
    out << "</svg>\n";
}

class DesktopIconNamesRun : public testing::RunningProgramOnXTest {};

TEST_F(DesktopIconNamesRun, IconNamesLeadingToAFifoOrAVastDrawingDoNotStallTheProgram) {
    ASSERT_EQ(::mkfifo((scratch_.dir / "pipe.png").c_str(), 0600), 0);
    writeVastSvg(scratch_.dir / "vast.svg", 29);
    const fs::path theme = scratch_.dir / "data" / "icons" / "hicolor";
    fs::create_directories(theme / "48x48" / "apps");
    fs::create_directories(theme / "scalable" / "apps");
    std::ofstream(theme / "index.theme")
        << "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps,scalable/apps\n\n[48x48/apps]\nSize=48\n"
           "Type=Threshold\n\n[scalable/apps]\nSize=48\nMinSize=1\nMaxSize=512\nType=Scalable\n";
    ASSERT_EQ(::mkfifo((theme / "48x48" / "apps" / "orvane-piped.png").c_str(), 0600), 0);
    fs::copy_file(scratch_.dir / "vast.svg", theme / "scalable" / "apps" / "orvane-vast.svg");

    const fs::path folder = scratch_.dir / "icons";
    fs::create_directories(folder);
    std::string up;
    for (int i = 0; i < 16; ++i) up += "../";
    const auto entry = [&](const std::string& name, const std::string& icon) {
        std::ofstream(folder / (name + ".desktop"))
            << "[Desktop Entry]\nType=Application\nName=" << name << "\nIcon=" << icon << "\n";
    };
    entry("up-pipe", up + (scratch_.dir / "pipe").relative_path().string());
    entry("up-vast", up + (scratch_.dir / "vast").relative_path().string());
    entry("theme-pipe", "orvane-piped");
    entry("theme-vast", "orvane-vast");

    start({"--style", "office98", "--desktop-icons", folder.string()});
    for (const char* name : {"up-pipe", "up-vast"})
        EXPECT_TRUE(waitFor(std::string("desktop icons: skipped ") + name + ".desktop: the icon name is no theme's\n",
                            120))
            << name << "\n"
            << out();
    EXPECT_TRUE(waitFor("desktop icons: skipped theme-pipe.desktop: not a picture after all\n", 120)) << out();
    ASSERT_TRUE(waitFor(" own: read in ", 300)) << out();
    EXPECT_EQ(testing::exitStatus(pid_), std::nullopt) << "still running\n" << out();
    EXPECT_EQ(out().find("watchdog:"), std::string::npos) << out();
    EXPECT_EQ(stop(), 0) << out();
}

}  // namespace
}  // namespace orvane
