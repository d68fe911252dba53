#pragma once

#include <QString>
#include <QStringList>
#include <filesystem>
#include <memory>
#include <optional>

namespace orvane {

// Where an icon theme keeps the icon of a name, found by the icon theme rules (the theme, the
// themes it inherits, the fallback theme, then the plain fallback folders) from the themes'
// index files and the names of files alone: no icon file is opened. The desktop icons check
// and decode the file themselves, off the main thread, as any file named directly.
struct IconThemeFile {
    // Qt's icon theme settings, which only the main thread may read.
    struct Themes {
        QString theme;
        QString fallbackTheme;
        QStringList searchPaths;
        QStringList fallbackPaths;
    };
    // Main thread.
    static Themes current();

    // Whether `name` can name a theme's icon: not empty, no "/" and not "." or "..".
    static bool isPlainName(const QString& name);

    // Looks up icons of one side in the themes, reading each theme's index once. Any thread;
    // one finder is not shared between threads.
    class Finder {
    public:
        Finder(Themes themes, int side);
        ~Finder();
        Finder(const Finder&) = delete;
        Finder& operator=(const Finder&) = delete;

        // The file of the icon `name` best fitting the side; a name "a-b-c" not found is looked
        // up again as "a-b", then "a". None for a name that is not plain or that no theme has.
        std::optional<std::filesystem::path> find(const QString& name);

    private:
        struct Cache;
        Themes themes_;
        int side_;
        std::unique_ptr<Cache> cache_;
    };
};

}  // namespace orvane
