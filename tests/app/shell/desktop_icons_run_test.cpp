// The user's desktop icons in the running program on a private X screen, from folders whose names
// are long or full of emoji: the era desk shows them, and the main thread keeps answering, so the
// watchdog never ends the run and a quit ends it with status 0.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QString>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/program_on_x.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// Emoji of one, two and several code points (a family joined by zero-width joiners).
const QString kEmoji = QString::fromUtf8("😀🎉🚀👍🏽🇺🇦👨‍👩‍👧🙂");

QString emojiName(int index, int length) {
    QString name = QString::number(index) + " ";
    while (name.size() < length) name += kEmoji;
    return name;
}

void writeText(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

void savePicture(const fs::path& file, QColor colour) {
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(QString::fromStdString(file.string()), "PNG")) << file;
}

struct Folder {
    const char* what;
    const char* style;
    int icons;
    // Fills the folder.
    void (*make)(const fs::path& folder);
};

class DesktopIconsRun : public testing::RunningProgramOnXTest {
protected:
    DesktopIconsRun() : RunningProgramOnXTest(1280, 800) {}
};

TEST_F(DesktopIconsRun, LongAndEmojiNamesNeverHoldTheMainThread) {
    const Folder folders[] = {
        {"an application named with 100 000 characters", "glass2007", 1,
         [](const fs::path& folder) {
             savePicture(folder.parent_path() / "long.png", Qt::red);
             writeText(folder / "long.desktop", "[Desktop Entry]\nType=Application\nName=" +
                                                    std::string(100000, 'W') + "\nIcon=" +
                                                    (folder.parent_path() / "long.png").string() + "\n");
         }},
        {"30 applications named with emoji, half with an icon of the theme", "glass2007", 30,
         [](const fs::path& folder) {
             savePicture(folder.parent_path() / "app.png", Qt::green);
             for (int i = 0; i < 30; ++i) {
                 const std::string icon = i % 2 ? "orvane-run-tool" : (folder.parent_path() / "app.png").string();
                 writeText(folder / ("app" + std::to_string(i) + ".desktop"),
                           "[Desktop Entry]\nType=Application\nName=" + emojiName(i, 400).toStdString() +
                               "\nIcon=" + icon + "\n");
             }
         }},
        {"100 pictures named with emoji", "noughties", 100,
         [](const fs::path& folder) {
             // File names stay within 255 bytes: four bytes an emoji.
             for (int i = 0; i < 100; ++i)
                 savePicture(folder / (emojiName(i, 90).toStdString() + ".png"), QColor::fromHsv(i * 3, 200, 220));
         }},
    };
    // The user's own icon theme, where the program looks first.
    const fs::path theme = scratch_.dir / "data" / "icons" / "hicolor";
    fs::create_directories(theme / "16x16" / "apps");
    writeText(theme / "index.theme",
              "[Icon Theme]\nName=Hicolor\nDirectories=16x16/apps\n\n[16x16/apps]\nSize=16\nType=Threshold\n");
    savePicture(theme / "16x16" / "apps" / "orvane-run-tool.png", Qt::blue);
    for (const Folder& f : folders) {
        SCOPED_TRACE(f.what);
        const fs::path folder = scratch_.dir / ("icons" + std::to_string(runs_)) / "desk";
        fs::create_directories(folder);
        f.make(folder);
        start({"--style", f.style, "--desktop-icons", folder.string()});
        // The grid says how many icons it drew, and how long the reading and drawing took.
        const std::string drawn = "desktop icons: " + std::to_string(f.icons) + " own: read in ";
        ASSERT_TRUE(testing::poll(
            [&] { return out().find(drawn) != std::string::npos || out().find("watchdog:") != std::string::npos; },
            120));
        ASSERT_NE(out().find(drawn), std::string::npos) << out();
        const auto status = stop();
        ASSERT_TRUE(status.has_value()) << out();
        EXPECT_EQ(*status, 0) << out();
        EXPECT_EQ(out().find("watchdog:"), std::string::npos) << out();
    }
}

}  // namespace
}  // namespace orvane
