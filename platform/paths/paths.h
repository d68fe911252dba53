#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "core/base/result.h"

namespace orvane {

// The user's folders, after the XDG base-directory rules. Nothing here creates a folder.
struct Paths {
    std::filesystem::path home;
    std::filesystem::path applicationSupport;  // $XDG_DATA_HOME, else ~/.local/share
    std::filesystem::path caches;              // $XDG_CACHE_HOME, else ~/.cache
    std::filesystem::path config;              // $XDG_CONFIG_HOME, else ~/.config
    std::filesystem::path movies;              // XDG_VIDEOS_DIR of user-dirs.dirs, else ~/Videos

    // The application's own files: applicationSupport + "Orvane".
    std::filesystem::path supportFolder() const { return applicationSupport / "Orvane"; }

    bool operator==(const Paths&) const = default;

    // Where the answers come from, so tests can hand in their own.
    struct Environment {
        std::function<std::optional<std::string>(const char* name)> variable;
        std::function<std::optional<std::string>(const std::filesystem::path& file)> readFile;
        std::string accountHome;  // from the password database; used when HOME is unusable

        // The given variables, with this machine's files and password database.
        static Environment system(std::function<std::optional<std::string>(const char* name)> variable);
    };

    // Relative or empty XDG values are ignored, as the XDG rules ask; a user-dirs entry of
    // "$HOME/" (a switched-off folder) gives the home folder.
    static Paths resolve(const Environment& environment);

    // This process's folders: the ones installed at launch, else those of no variables at all
    // (home from the password database). Fixed by the first read; safe from any thread.
    static const Paths& shared();
    // Sets what `shared` gives; only before its first read.
    static void install(Paths paths);
};

// A file that ships with the program, for a program in `programFolder`: beside it (as built),
// else in ../libexec/orvane (as installed). Never the current folder or a search path.
std::optional<std::filesystem::path> shippedFile(const std::filesystem::path& programFolder,
                                                 const std::string& name);

// The folder a program looks in for one of its shipped files: its own, unless a test said to look
// as if it were elsewhere. Safe from any thread.
class ShippedFileLookup {
public:
    void lookAsIfIn(std::optional<std::filesystem::path> programFolder);
    // The folder, or why the program's own cannot be told.
    Result<std::filesystem::path, std::string> programFolder() const;

private:
    mutable std::mutex lock_;
    std::optional<std::filesystem::path> programFolder_;
};

}  // namespace orvane
