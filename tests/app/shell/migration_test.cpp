/*
 * Checks the two steps that carry an earlier installation over: moving its support folder, and
 * copying its settings into the current store. Both return a log line when they acted and nothing
 * otherwise, so the tests compare the message and then look at the disk or the store for what
 * really changed. Files are real ones in temporary folders, while the current settings live in
 * memory.
 */
#include "app/shell/migration.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/defaults/in_memory_defaults.h"
#include "tests/app/model/temp_folder.h"
#include "tests/support/fifo.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

TEST(Migration, MovesTheEarlierFolderOnlyWhenTheCurrentOneIsMissing) {
    {
        TempFolder support;
        support.write("pellum-view/Presets/one.json", "{}");
        EXPECT_EQ(Migration::moveSupportFolder(support.path()),
                  "migration: moved Application Support/pellum-view to Orvane");
        EXPECT_EQ(TempFolder::read(support.path() / "Orvane/Presets/one.json"), "{}");
        EXPECT_FALSE(fs::exists(support.path() / "pellum-view"));
        // The next launch finds nothing to do.
        EXPECT_FALSE(Migration::moveSupportFolder(support.path()));
    }
    {
        // With both folders present nothing is merged or overwritten: each keeps its own file.
        TempFolder support;
        support.write("pellum-view/a", "old");
        support.write("Orvane/a", "new");
        EXPECT_FALSE(Migration::moveSupportFolder(support.path()));
        EXPECT_EQ(TempFolder::read(support.path() / "Orvane/a"), "new");
        EXPECT_EQ(TempFolder::read(support.path() / "pellum-view/a"), "old");
    }
    {
        // Even an empty folder or a dangling link at the current path is the user's.
        TempFolder support;
        support.write("pellum-view/a", "old");
        // An existence check that follows links would report this one as absent, so the move has
        // to look at the link itself.
        fs::create_symlink(support.path() / "nowhere", support.path() / "Orvane");
        EXPECT_FALSE(Migration::moveSupportFolder(support.path()));
        EXPECT_TRUE(fs::exists(support.path() / "pellum-view/a"));
    }
    {
        TempFolder support;
        EXPECT_FALSE(Migration::moveSupportFolder(support.path()));
        EXPECT_FALSE(fs::exists(support.path() / "Orvane"));
    }
}

TEST(Migration, CopiesEarlierSettingsUnlessTheLookIsSaved) {
    TempFolder config;
    // The path is worked out from the config folder alone; the file is written only afterwards.
    const auto earlier = Migration::earlierDefaultsPath(config.path());
    EXPECT_EQ(earlier, config.path() / "pellum-view/defaults.json");
    config.write(
        "pellum-view/defaults.json",
        R"({"maximumWindows": 40, "NSWindowFrame": "x", "AppleLanguages": ["ru"], "hudCorner": "topLeft"})");

    InMemoryDefaults fresh(DefaultsValue::Dictionary{{"hudCorner", "bottomRight"}});
    // The message counts every entry of the earlier file, 4 here, though the two system ones,
    // NSWindowFrame and AppleLanguages, are not stored.
    EXPECT_EQ(Migration::copyDefaults(fresh, earlier), "migration: copied 4 settings from pellum-view");
    // The earlier hudCorner replaces the bottomRight already there, and migrationDone is added,
    // which stops a second copy.
    EXPECT_EQ(fresh.allValues(),
              (DefaultsValue::Dictionary{
                  {"maximumWindows", 40}, {"hudCorner", "topLeft"}, {"migrationDone", true}}));

    // The look was never saved, but later launches keep what the user changed since.
    fresh.set("hudCorner", "bottomLeft");
    EXPECT_FALSE(Migration::copyDefaults(fresh, earlier));
    EXPECT_EQ(fresh.getString("hudCorner"), "bottomLeft");

    // A stored motionSettings is enough to refuse the copy, whatever its bytes hold.
    InMemoryDefaults saved(DefaultsValue::Dictionary{{"motionSettings", DefaultsValue::Bytes{0x7b}}});
    EXPECT_FALSE(Migration::copyDefaults(saved, earlier));
    // Still one entry: a refused copy does not add migrationDone either.
    EXPECT_EQ(saved.allValues().size(), 1u);
}

TEST(Migration, SystemOnlyEarlierSettingsCopyNothingButAreCounted) {
    TempFolder config;
    const auto earlier = config.write("defaults.json", R"({"NSA": 1, "AppleB": true})");
    InMemoryDefaults defaults;
    EXPECT_EQ(Migration::copyDefaults(defaults, earlier), "migration: copied 2 settings from pellum-view");
    // Even when every entry is filtered out the copy counts as done, so the mark is stored.
    EXPECT_EQ(defaults.allValues(), (DefaultsValue::Dictionary{{"migrationDone", true}}));
}

TEST(Migration, MissingOrUnreadableEarlierSettingsAreLeftAlone) {
    TempFolder config;
    InMemoryDefaults defaults;
    EXPECT_FALSE(Migration::copyDefaults(defaults, config.path() / "missing.json"));
    // Broken text, valid JSON that is not an object, and an object without entries are all treated
    // alike.
    for (const char* text : {"not json", "[1, 2]", "{}"}) {
        const auto file = config.write("defaults.json", text);
        EXPECT_FALSE(Migration::copyDefaults(defaults, file)) << text;
        EXPECT_EQ(TempFolder::read(file), text);
    }
    // Anything but a regular file is not read; a FIFO must not hold up the launch.
    EXPECT_FALSE(testing::waitedOnFifo(config.path() / "fifo.json", [&] {
        EXPECT_FALSE(Migration::copyDefaults(defaults, config.path() / "fifo.json"));
    }));
    EXPECT_FALSE(Migration::copyDefaults(defaults, config.path()));
    // The same store went through every case above, so being empty shows that none of them left
    // migrationDone behind, and a readable file could still be copied later.
    EXPECT_TRUE(defaults.allValues().empty());
}

}  // namespace
}  // namespace orvane
