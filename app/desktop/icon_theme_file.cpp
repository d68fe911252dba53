/*
 * Finds an icon's file from the themes' index files and from tests for file names. A Finder makes
 * a fresh Lookup for the name and for each shorter form of it; the Lookup goes through the theme
 * with its ancestors, the fallback theme with its own, then the plain folders. Parsed indexes live
 * in the Finder's cache and are shared by its lookups, and a theme found to have no index is
 * remembered as well. The settings must be gathered by current() first; the Finder works on its
 * own copy of them.
 */
#include "app/desktop/icon_theme_file.h"

#include <QIcon>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/defaults/regular_file.h"

namespace orvane {

namespace fs = std::filesystem;

namespace {

// Bounds on what the themes' own files may ask for.
constexpr std::size_t kMaxIndexBytes = 1 << 20;
// Counted per lookup, over the theme, the fallback and what they inherit, so it also bounds the
// depth of the recursion.
constexpr int kMaxThemes = 16;
constexpr std::size_t kMaxDirectories = 2000;

// One icon folder of a theme and the sides it serves. The defaults, threshold type with a
// threshold of 2, hold where the index says nothing else.
struct ThemeDirectory {
    std::string path;
    int size = 0, minSize = 0, maxSize = 0, threshold = 2;
    enum class Type { fixed, scalable, threshold } type = Type::threshold;

    bool matches(int side) const {
        switch (type) {
            case Type::fixed:
                return side == size;
            case Type::scalable:
                return side >= minSize && side <= maxSize;
            case Type::threshold:
                return side >= size - threshold && side <= size + threshold;
        }
        return false;
    }
    // How far the side lies outside the served range, 0 within it. For size 48 and threshold 2 the
    // range is 46 to 50, so 40 gives 6 and 64 gives 14.
    int distance(int side) const {
        switch (type) {
            case Type::fixed:
                return std::abs(size - side);
            case Type::scalable:
                return side < minSize ? minSize - side : side > maxSize ? side - maxSize : 0;
            case Type::threshold:
                return side < size - threshold ? size - threshold - side
                       : side > size + threshold ? side - size - threshold
                                                 : 0;
        }
        return 0;
    }
};

struct Theme {
    std::vector<ThemeDirectory> directories;
    std::vector<std::string> inherits;
};

// Taking "\r" off as well lets index files with CRLF line ends parse alike. Text of blanks only
// becomes empty.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::vector<std::string> listOf(const std::string& value) {
    std::vector<std::string> items;
    std::size_t at = 0;
    while (at <= value.size()) {
        // The minimum turns "no more commas" into the end of the text, so the last item needs no
        // special case. Empty items are dropped: "a,, b" gives "a" and "b".
        const auto comma = std::min(value.find(',', at), value.size());
        if (auto item = trimmed(value.substr(at, comma - at)); !item.empty()) items.push_back(std::move(item));
        at = comma + 1;
    }
    return items;
}

int integer(const std::map<std::string, std::string>& group, const char* key, int otherwise) {
    const auto found = group.find(key);
    if (found == group.end()) return otherwise;
    char* end = nullptr;
    const long value = std::strtol(found->second.c_str(), &end, 10);
    // strtol stops at the first character that is no digit, so "48px" counts as 48. Text without a
    // number, a negative or one above 100000 gives the default; the bound also keeps the sums in
    // matches() and distance() within an int.
    return end != found->second.c_str() && value >= 0 && value <= 100000 ? static_cast<int>(value) : otherwise;
}

// A theme's index, from the first folder that holds one as a regular file.
std::optional<Theme> readTheme(const QStringList& searchPaths, const std::string& name) {
    for (const QString& base : searchPaths) {
        const RegularFileRead read =
            readRegularFile(fs::path(base.toStdString()) / name / "index.theme", kMaxIndexBytes);
        if (read.state != RegularFileRead::State::read) continue;
        std::map<std::string, std::map<std::string, std::string>> groups;
        std::map<std::string, std::string>* group = nullptr;
        std::size_t at = 0;
        while (at < read.bytes.size()) {
            const auto end = std::min(read.bytes.find('\n', at), read.bytes.size());
            const std::string line = trimmed(read.bytes.substr(at, end - at));
            at = end + 1;
            if (line.size() > 1 && line.front() == '[' && line.back() == ']') {
                // The pointer stays valid as groups are added, since a std::map does not move its
                // elements. A repeated header continues its earlier group.
                group = &groups[line.substr(1, line.size() - 2)];
            } else if (const auto eq = line.find('='); group && eq != std::string::npos) {
                // emplace keeps the first value of a repeated key. Lines before the first header
                // have no group and are ignored.
                group->emplace(trimmed(line.substr(0, eq)), trimmed(line.substr(eq + 1)));
            }
        }
        Theme theme;
        const auto& head = groups["Icon Theme"];
        if (const auto found = head.find("Inherits"); found != head.end()) theme.inherits = listOf(found->second);
        const auto found = head.find("Directories");
        for (const std::string& path : found == head.end() ? std::vector<std::string>{} : listOf(found->second)) {
            if (theme.directories.size() >= kMaxDirectories) break;
            const auto entry = groups.find(path);
            // A listed folder without a group of its own is passed over, as are those meant for
            // another display scale.
            if (entry == groups.end() || integer(entry->second, "Scale", 1) != 1) continue;
            ThemeDirectory d;
            d.path = path;
            // Size is read first because MinSize and MaxSize default to it.
            d.size = integer(entry->second, "Size", 0);
            d.minSize = integer(entry->second, "MinSize", d.size);
            d.maxSize = integer(entry->second, "MaxSize", d.size);
            d.threshold = integer(entry->second, "Threshold", 2);
            const auto type = entry->second.find("Type");
            if (type != entry->second.end() && type->second == "Fixed") d.type = ThemeDirectory::Type::fixed;
            if (type != entry->second.end() && type->second == "Scalable") d.type = ThemeDirectory::Type::scalable;
            theme.directories.push_back(std::move(d));
        }
        return theme;
    }
    return std::nullopt;
}

// An icon file's name in a folder: asked of the file system by name, never opened.
std::optional<fs::path> iconIn(const fs::path& folder, const std::string& name) {
    // The order is the preference: in one folder a PNG wins over an SVG, and that over an XPM.
    for (const char* extension : {".png", ".svg", ".xpm"}) {
        const fs::path file = folder / (name + extension);
        std::error_code error;
        // With the error code overload a folder that cannot be examined counts as not having the
        // icon, instead of throwing.
        if (fs::exists(file, error)) return file;
    }
    return std::nullopt;
}

using ParsedThemes = std::map<std::string, std::optional<Theme>>;

// One search for one name. visited_ is not cleared, so a second find() on the same object would
// skip the themes already entered. It holds references to the settings and the cache, which must
// outlive it.
class Lookup {
public:
    Lookup(const IconThemeFile::Themes& themes, int side, ParsedThemes& parsed)
        : themes_(themes), side_(side), parsed_(parsed) {}

    std::optional<fs::path> find(const std::string& name) {
        if (!themes_.theme.isEmpty())
            if (auto file = inTheme(themes_.theme.toStdString(), name)) return file;
        const std::string fallback =
            themes_.fallbackTheme.isEmpty() ? std::string("hicolor") : themes_.fallbackTheme.toStdString();
        if (auto file = inTheme(fallback, name)) return file;
        for (const QString& folder : themes_.fallbackPaths)
            if (auto file = iconIn(folder.toStdString(), name)) return file;
        return std::nullopt;
    }

private:
    // The theme and those it inherits, each once.
    std::optional<fs::path> inTheme(const std::string& themeName, const std::string& name) {
        // The name may come from another theme's index and becomes part of a path, so it must be a
        // single plain component. Inserting it into visited_ also ends circles: if A inherits B
        // and B inherits A, the second A returns at once. The 16th theme is still searched, the
        // 17th is not.
        if (themeName.empty() || themeName.find('/') != std::string::npos || themeName == "." ||
            themeName == ".." || !visited_.insert(themeName).second || visited_.size() > kMaxThemes)
            return std::nullopt;
        auto known = parsed_.find(themeName);
        if (known == parsed_.end()) known = parsed_.emplace(themeName, readTheme(themes_.searchPaths, themeName)).first;
        // This reference survives the recursion below, which may add parents to the same map,
        // because std::map insertions leave existing elements in place.
        const std::optional<Theme>& theme = known->second;
        if (!theme) return std::nullopt;
        std::optional<fs::path> closest;
        int best = 0;
        for (const ThemeDirectory& d : theme->directories)
            for (const QString& base : themes_.searchPaths) {
                const auto file = iconIn(fs::path(base.toStdString()) / themeName / d.path, name);
                if (!file) continue;
                if (d.matches(side_)) return file;
                // Only a strictly smaller distance replaces the candidate, so on a tie the folder
                // listed earlier stays.
                if (const int distance = d.distance(side_); !closest || distance < best) {
                    closest = file;
                    best = distance;
                }
            }
        // Parents come after this, so an ill-fitting icon of the theme itself wins over an exact
        // fit in an inherited one.
        if (closest) return closest;
        for (const std::string& parent : theme->inherits)
            if (auto file = inTheme(parent, name)) return file;
        return std::nullopt;
    }

    const IconThemeFile::Themes& themes_;
    const int side_;
    ParsedThemes& parsed_;
    std::set<std::string> visited_;
};

}  // namespace

IconThemeFile::Themes IconThemeFile::current() {
    // The values follow the order of the fields in Themes. Swapping the two strings or the two
    // lists would still compile.
    return {QIcon::themeName(), QIcon::fallbackThemeName(), QIcon::themeSearchPaths(), QIcon::fallbackSearchPaths()};
}

bool IconThemeFile::isPlainName(const QString& name) {
    // A NUL is refused because a path handed to the file system ends there and would name another
    // file.
    return !name.isEmpty() && !name.contains('/') && name != "." && name != ".." && !name.contains(QChar(0));
}

struct IconThemeFile::Finder::Cache {
    ParsedThemes themes;
};

IconThemeFile::Finder::Finder(Themes themes, int side)
    : themes_(std::move(themes)), side_(side), cache_(std::make_unique<Cache>()) {}

// Defined here, where Cache is complete, as the unique_ptr needs that to delete it.
IconThemeFile::Finder::~Finder() = default;

std::optional<fs::path> IconThemeFile::Finder::find(const QString& name) {
    if (!isPlainName(name)) return std::nullopt;
    std::string wanted = name.toStdString();
    for (;;) {
        // A new Lookup starts with no themes visited, while the shared cache spares reading the
        // indexes again. The full name is tried in all places before it is shortened, so a
        // fallback theme's "folder-open" wins over the main theme's "folder".
        Lookup lookup(themes_, side_, cache_->themes);
        if (auto file = lookup.find(wanted)) return file;
        const auto dash = wanted.rfind('-');
        // A dash at the very front ends the search, since cutting there would leave an empty name.
        if (dash == std::string::npos || dash == 0) return std::nullopt;
        wanted.resize(dash);
    }
}

}  // namespace orvane
