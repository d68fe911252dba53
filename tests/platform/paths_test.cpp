/*
 * Resolves the home, data, cache, config and videos folders from made-up environments and compares
 * them with expected paths. Each Case supplies the variables, the text of user-dirs.dirs and the
 * account's home; environmentOf turns these into the callbacks that Paths::resolve asks, so
 * neither the real environment nor the disk decides those results. The last check alone looks at
 * the real paths of the process.
 */
#include "platform/paths/paths.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace orvane {
namespace {

struct Case {
    const char* name;
    std::map<std::string, std::string> variables;
    std::optional<std::string> userDirs;  // the text of $config/user-dirs.dirs
    std::string accountHome;
    // The cases fill this by position: home, applicationSupport, caches, config, movies.
    Paths expected;
};

// The callbacks refer to c and readPath, so both must outlive the returned object. readPath
// receives the path of the latest file asked for.
Paths::Environment environmentOf(const Case& c, std::string* readPath) {
    return Paths::Environment{
        .variable = [&c](const char* name) -> std::optional<std::string> {
            // An unset variable gives nullopt and an empty one gives ""; for the XDG folders both
            // lead to the default.
            const auto it = c.variables.find(name);
            if (it == c.variables.end()) return std::nullopt;
            return it->second;
        },
        .readFile = [&c, readPath](const std::filesystem::path& file) -> std::optional<std::string> {
            *readPath = file.string();
            return c.userDirs;
        },
        .accountHome = c.accountHome,
    };
}

TEST(PathsTest, ResolvesTheXdgPlaces) {
    // HOME and the XDG variables count only as absolute paths, so ~/.cfg, which is not expanded,
    // is passed over; a trailing slash is dropped. A videos line needs the exact key, both quotes
    // and an absolute or $HOME/ path, and a later line replaces an earlier one. In the last case
    // the escaped quotes are read as plain ones, giving /home/ann/My "Films"/../Films, which
    // normalises to /home/ann/Films.
    const std::vector<Case> cases = {
        {"defaults under HOME",
         {{"HOME", "/home/ann"}},
         std::nullopt,
         "/home/other",
         {"/home/ann", "/home/ann/.local/share", "/home/ann/.cache", "/home/ann/.config",
          "/home/ann/Videos"}},
        {"XDG variables win",
         {{"HOME", "/home/ann/"},
          {"XDG_DATA_HOME", "/data"},
          {"XDG_CACHE_HOME", "/var/cache/ann/"},
          {"XDG_CONFIG_HOME", "/etc/ann"}},
         "XDG_VIDEOS_DIR=\"/media/films\"\n",
         "",
         {"/home/ann", "/data", "/var/cache/ann", "/etc/ann", "/media/films"}},
        {"relative and empty XDG values are ignored",
         {{"HOME", "/home/ann"},
          {"XDG_DATA_HOME", "data"},
          {"XDG_CACHE_HOME", ""},
          {"XDG_CONFIG_HOME", "~/.cfg"}},
         std::nullopt,
         "",
         {"/home/ann", "/home/ann/.local/share", "/home/ann/.cache", "/home/ann/.config",
          "/home/ann/Videos"}},
        {"no usable HOME falls back to the account",
         {{"HOME", "relative"}},
         std::nullopt,
         "/srv/ann",
         {"/srv/ann", "/srv/ann/.local/share", "/srv/ann/.cache", "/srv/ann/.config", "/srv/ann/Videos"}},
        {"no home at all", {}, std::nullopt, "", {"/", "/.local/share", "/.cache", "/.config", "/Videos"}},
        {"user-dirs with $HOME, comments and a later line winning",
         {{"HOME", "/home/ann"}},
         "# written by xdg-user-dirs-update\n"
         "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
         "XDG_VIDEOS_DIR=\"$HOME/Old\"\n"
         "  XDG_VIDEOS_DIR = \"$HOME/Видео\"\n"
         "#XDG_VIDEOS_DIR=\"$HOME/Commented\"\n",
         "",
         {"/home/ann", "/home/ann/.local/share", "/home/ann/.cache", "/home/ann/.config", "/home/ann/Видео"}},
        {"a switched-off videos folder is home",
         {{"HOME", "/home/ann"}},
         "XDG_VIDEOS_DIR=\"$HOME/\"\n",
         "",
         {"/home/ann", "/home/ann/.local/share", "/home/ann/.cache", "/home/ann/.config", "/home/ann"}},
        {"unusable user-dirs values keep the default",
         {{"HOME", "/home/ann"}},
         "XDG_VIDEOS_DIR=\"Videos2\"\nXDG_VIDEOS_DIR=\"$HOMEVID\"\nXDG_VIDEOS_DIR=\"$HOME/unterminated\n"
         "XDG_VIDEOS_DIRX=\"/x\"\nXDG_VIDEOS_DIR=/unquoted\n",
         "",
         {"/home/ann", "/home/ann/.local/share", "/home/ann/.cache", "/home/ann/.config",
          "/home/ann/Videos"}},
        {"escaped characters and dot segments",
         {{"HOME", "/home/ann"}},
         "XDG_VIDEOS_DIR=\"$HOME/My \\\"Films\\\"/../Films\"\n",
         "",
         {"/home/ann", "/home/ann/.local/share", "/home/ann/.cache", "/home/ann/.config", "/home/ann/Films"}},
    };
    for (const Case& c : cases) {
        // Starts empty for each case, so a resolve that asked for no file fails the last
        // comparison below. That one also shows that the file is sought in the resolved config
        // folder: /etc/ann/user-dirs.dirs in the second case.
        std::string readPath;
        const Paths paths = Paths::resolve(environmentOf(c, &readPath));
        EXPECT_EQ(paths.home, c.expected.home) << c.name;
        EXPECT_EQ(paths.applicationSupport, c.expected.applicationSupport) << c.name;
        EXPECT_EQ(paths.caches, c.expected.caches) << c.name;
        EXPECT_EQ(paths.config, c.expected.config) << c.name;
        EXPECT_EQ(paths.movies, c.expected.movies) << c.name;
        EXPECT_EQ(readPath, (c.expected.config / "user-dirs.dirs").string()) << c.name;
    }
}

TEST(PathsTest, SupportFolderIsOrvaneUnderApplicationSupport) {
    Paths paths;
    paths.applicationSupport = "/home/ann/.local/share";
    EXPECT_EQ(paths.supportFolder(), std::filesystem::path("/home/ann/.local/share/Orvane"));
    // The real folder differs between machines, so the check is only that it is absolute.
    EXPECT_TRUE(Paths::shared().supportFolder().is_absolute());
}

}  // namespace
}  // namespace orvane
