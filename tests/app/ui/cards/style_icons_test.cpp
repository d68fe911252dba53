#include "app/ui/cards/style_icons.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <chrono>
#include <filesystem>
#include <fstream>

namespace orvane {
namespace {

namespace fs = std::filesystem;

// The card counts the folder each time it is shown: an unchanged folder is not read again, one
// whose entries changed is, and one that changed a moment ago is read each time, since a coarse
// clock may hide a second change within the same tick.
TEST(StyleIconsCount, ReadsTheFolderAgainOnlyOnceItChanged) {
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    const auto add = [&](const char* name) { std::ofstream(folder / name) << "not decoded"; };
    add("a.png");
    add("b.desktop");
    add("notes.txt");
    const auto earlier = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(folder, earlier);
    EXPECT_EQ(styleIconsCount(folder), 2);

    // An entry slipped in with the folder's time put back: the count stands, so nothing was read.
    add("c.jpg");
    fs::last_write_time(folder, earlier);
    EXPECT_EQ(styleIconsCount(folder), 2);
    // The time an entry gives the folder: read again.
    fs::last_write_time(folder, earlier + std::chrono::minutes(1));
    EXPECT_EQ(styleIconsCount(folder), 3);

    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(folder, now);
    EXPECT_EQ(styleIconsCount(folder), 3);
    add("d.png");
    fs::last_write_time(folder, now);
    EXPECT_EQ(styleIconsCount(folder), 4);
    EXPECT_EQ(styleIconsCount(folder / "gone"), 0);
}

}  // namespace
}  // namespace orvane
