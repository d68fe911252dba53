/*
 * Checks the text form of a wallpaper choice and whether the chosen picture is there. A choice is
 * either a built-in picture, written as its own word, or the user's picture, written as a prefix
 * and a UUID. Both forms must survive the way to text and back, while only the user's pictures
 * depend on a file in the folder passed in.
 */
#include "app/desktop/wallpaper_choice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/app/model/temp_folder.h"

namespace orvane {
namespace {

TEST(WallpaperChoice, ParsesWords) {
    const QUuid id = QUuid::fromString(QStringLiteral("1b4e28ba-2fa1-11d2-883f-0016d3cca427"));
    struct Case {
        const char* word;
        std::optional<WallpaperChoice> expected;
    };
    // Ids are read in either case but must be the bare 36 characters. QUuid itself takes the
    // braced form, so fromWord has to refuse that one separately.
    const Case cases[] = {
        {"98-teal", WallpaperChoice::builtIn(BuiltInWallpaper::teal)},
        {"macos-dawn", WallpaperChoice::builtIn(BuiltInWallpaper::dawn)},
        {"glass2007-aurora", WallpaperChoice::builtIn(BuiltInWallpaper::aurora)},
        {"teal", std::nullopt},
        {"dawn", std::nullopt},
        {"", std::nullopt},
        {"own:1B4E28BA-2FA1-11D2-883F-0016D3CCA427", WallpaperChoice::own(id)},
        {"own:1b4e28ba-2fa1-11d2-883f-0016d3cca427", WallpaperChoice::own(id)},
        {"own:1B4E28BA-2FA1-11D2-883F-0016D3CCA42", std::nullopt},
        {"own:{1B4E28BA-2FA1-11D2-883F-0016D3CCA427}", std::nullopt},
        {"own:1B4E28BA-2FA1-11D2-883F-0016D3CCA42Z", std::nullopt},
        {"own:", std::nullopt},
        {"own:98-teal", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(WallpaperChoice::fromWord(c.word), c.expected) << c.word;
}

TEST(WallpaperChoice, WordsRoundTrip) {
    for (const auto w : allCases<BuiltInWallpaper>()) {
        const auto choice = WallpaperChoice::builtIn(w);
        EXPECT_EQ(choice.word(), toString(w));
        EXPECT_EQ(WallpaperChoice::fromWord(choice.word()), choice);
    }
    const auto own = WallpaperChoice::own(QUuid::createUuid());
    const std::string word = own.word();
    EXPECT_EQ(word.size(), 4u + 36u);
    // Written ids are upper case whatever case was read, so equal choices give equal words. The
    // prefix stays lower case.
    EXPECT_EQ(word, std::string("own:") + QString::fromStdString(word.substr(4)).toUpper().toStdString());
    EXPECT_EQ(WallpaperChoice::fromWord(word), own);
}

TEST(WallpaperChoice, OwnExistsWhileItsCopyDoes) {
    testing::TempFolder folder;
    const QUuid id = QUuid::createUuid();
    const auto choice = WallpaperChoice::own(id);
    const auto file = WallpaperChoice::ownFile(id, folder.path());
    EXPECT_EQ(file.filename().string(), WallpaperChoice::idString(id) + ".heic");
    EXPECT_FALSE(choice.exists(folder.path()));
    // These bytes are no HEIC picture: exists() looks for the file and does not decode it.
    std::ofstream(file) << "copy";
    EXPECT_TRUE(choice.exists(folder.path()));
    std::filesystem::remove(file);
    EXPECT_FALSE(choice.exists(folder.path()));
    // Built-in pictures count as present even where no file of theirs is.
    EXPECT_TRUE(WallpaperChoice::builtIn(BuiltInWallpaper::sky).exists(folder.path() / "nowhere"));
}

}  // namespace
}  // namespace orvane
