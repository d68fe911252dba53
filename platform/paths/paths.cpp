/*
 * Works out the user's folders from environment variables, the password database and
 * `user-dirs.dirs`, and finds files that ship with the program. `resolve` takes its outside
 * answers only from the Environment it is given, so the same rules run on the real machine and on
 * made-up answers. `shared` resolves once, on its first call, unless `install` left a value before
 * that; a later `install` does not change what it returns. ShippedFileLookup supplies a program
 * folder of the kind `shippedFile` searches.
 */
#include "platform/paths/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>
#include <vector>

namespace orvane {

namespace fs = std::filesystem;

namespace {

// Lexically normal, without a trailing separator (except for the root itself).
fs::path cleaned(const fs::path& path) {
    // "/a/b/../c/" normalises to "/a/c/", and the loop then gives "/a/c". Paths that differ only
    // in a trailing separator compare unequal, so they are brought to one form here.
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// No lookup function, an unset variable, an empty value and a relative value all give nullopt, so
// a caller can chain its default with `value_or`.
std::optional<fs::path> absoluteVariable(const Paths::Environment& env, const char* name) {
    const auto value = env.variable ? env.variable(name) : std::nullopt;
    if (!value || value->empty() || value->front() != '/') return std::nullopt;
    return cleaned(*value);
}

// One value of user-dirs.dirs: a double-quoted shell word that is "$HOME/…" or absolute.
std::optional<fs::path> userDirValue(std::string_view raw, const fs::path& home) {
    const auto open = raw.find('"');
    if (open == std::string_view::npos) return std::nullopt;
    std::string value;
    bool closed = false;
    for (std::size_t i = open + 1; i < raw.size(); ++i) {
        const char c = raw[i];
        // A backslash makes the next character literal, so an escaped quote does not end the word.
        if (c == '\\' && i + 1 < raw.size()) {
            value.push_back(raw[++i]);
        } else if (c == '"') {
            closed = true;
            break;
        } else {
            value.push_back(c);
        }
    }
    if (!closed) return std::nullopt;
    constexpr std::string_view homeWord = "$HOME";
    // With home "/home/u", "$HOME/Films" leaves the rest "/Films" and gives "/home/u/Films";
    // "$HOME" alone gives the home folder.
    if (value.starts_with(homeWord)) {
        const std::string_view rest = std::string_view(value).substr(homeWord.size());
        if (!rest.empty() && rest.front() != '/') return std::nullopt;  // "$HOMEX" is not home
        return cleaned(home.string() + std::string(rest));
    }
    if (value.empty() || value.front() != '/') return std::nullopt;
    return cleaned(value);
}

std::optional<fs::path> videosFromUserDirs(std::string_view text, const fs::path& home) {
    constexpr std::string_view key = "XDG_VIDEOS_DIR";
    // A later line replaces this only when its value parses; a malformed one leaves the earlier
    // value standing.
    std::optional<fs::path> found;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline is still read: `line` took all of the text, and the empty
        // rest ends the loop.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        const auto start = line.find_first_not_of(" \t");
        if (start == std::string_view::npos || line[start] == '#') continue;
        line.remove_prefix(start);
        if (!line.starts_with(key)) continue;
        line.remove_prefix(key.size());
        const auto equals = line.find_first_not_of(" \t");
        // Requiring "=" right after the key and its blanks keeps out longer names that merely
        // start with the key.
        if (equals == std::string_view::npos || line[equals] != '=') continue;
        // Like the shell that reads this file, a later line wins.
        if (auto value = userDirValue(line.substr(equals + 1), home)) found = std::move(value);
    }
    return found;
}

std::string passwordDatabaseHome() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // `sysconf` gives -1 when the system states no limit, so a fixed size stands in.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    // A user without an entry is not an error to `getpwuid_r`: it returns 0 and leaves `result`
    // null, hence both tests.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || !result ||
        !result->pw_dir) {
        return {};
    }
    // `pw_dir` points into `buffer`; the returned string copies it before the buffer goes.
    return result->pw_dir;
}

}  // namespace

Paths Paths::resolve(const Environment& env) {
    Paths paths;
    // Home is settled first because the defaults below are built on it. HOME comes before the
    // account's home, and the root stands in when neither is absolute.
    if (auto home = absoluteVariable(env, "HOME")) {
        paths.home = *home;
    } else if (!env.accountHome.empty() && env.accountHome.front() == '/') {
        paths.home = cleaned(env.accountHome);
    } else {
        paths.home = "/";
    }
    paths.applicationSupport = absoluteVariable(env, "XDG_DATA_HOME").value_or(paths.home / ".local/share");
    paths.caches = absoluteVariable(env, "XDG_CACHE_HOME").value_or(paths.home / ".cache");
    paths.config = absoluteVariable(env, "XDG_CONFIG_HOME").value_or(paths.home / ".config");

    std::optional<fs::path> videos;
    if (env.readFile) {
        // Read from the resolved config folder, so XDG_CONFIG_HOME also decides which
        // `user-dirs.dirs` counts.
        if (const auto text = env.readFile(paths.config / "user-dirs.dirs")) {
            videos = videosFromUserDirs(*text, paths.home);
        }
    }
    paths.movies = videos.value_or(paths.home / "Videos");
    return paths;
}

Paths::Environment Paths::Environment::system(
    std::function<std::optional<std::string>(const char* name)> variable) {
    return Environment{
        .variable = std::move(variable),
        .readFile = [](const fs::path& file) -> std::optional<std::string> {
            std::ifstream in(file, std::ios::binary);
            if (!in) return std::nullopt;
            return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        },
        .accountHome = passwordDatabaseHome(),
    };
}

namespace {

std::optional<Paths>& installedPaths() {
    static std::optional<Paths> paths;
    return paths;
}

}  // namespace

void Paths::install(Paths paths) { installedPaths() = std::move(paths); }

const Paths& Paths::shared() {
    // Never destroyed: work on the background pool may still read the folders while the process
    // ends.
    static const Paths* const paths =
        new Paths(installedPaths() ? *installedPaths() : resolve(Environment::system({})));
    return *paths;
}

std::optional<std::filesystem::path> shippedFile(const std::filesystem::path& programFolder,
                                                 const std::string& name) {
    for (const std::filesystem::path& candidate :
         {programFolder / name, programFolder / ".." / "libexec" / "orvane" / name}) {
        // With the error code, a candidate that is missing or cannot be examined counts as not
        // found instead of throwing.
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error)) return candidate.lexically_normal();
    }
    return std::nullopt;
}

void ShippedFileLookup::lookAsIfIn(std::optional<std::filesystem::path> programFolder) {
    std::lock_guard guard(lock_);
    programFolder_ = std::move(programFolder);
}

Result<std::filesystem::path, std::string> ShippedFileLookup::programFolder() const {
    {
        std::lock_guard guard(lock_);
        if (programFolder_) return *programFolder_;
    }
    std::error_code error;
    // The kernel's link to the running executable depends neither on the current folder nor on how
    // the program was started.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return fail(error.message());
    return program.parent_path();
}

}  // namespace orvane
