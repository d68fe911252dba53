#pragma once

#include <QImage>
#include <QRectF>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/desktop/artwork/skin_scene.h"

class QPainter;

namespace orvane {

// The user's own desktop icons: the pictures and application entries (".desktop" files) of
// one chosen folder, each read into a label and a bitmap. Links are followed only to files
// inside the folder, and nothing but regular files is opened; an entry is never run.
struct DesktopIcons {
    struct Icon {
        QString name;
        QImage image;
        bool operator==(const Icon& other) const { return name == other.name && image == other.image; }
    };

    // File extensions read as pictures, lower case without the dot.
    static const std::set<std::string>& pictures();
    // Files above this many bytes are never opened.
    static constexpr std::uintmax_t maxBytes = 30ull << 20;

    // While off, the folder and raw flag change for this run only and the stored choices stay
    // (a command-line run). Main thread.
    static inline bool persists = true;

    // The chosen folder, stored under "desktopIconsFolder"; none: the era's own set.
    static std::optional<std::filesystem::path> folder();
    static void setFolder(const std::optional<std::filesystem::path>& folder);
    // "desktopIconsRaw": pictures are drawn as they are, without the era's treatment.
    static bool raw();
    static void setRaw(bool raw);

    // The folder's icons, fitted into `side` × `side` pixels, in the folder's order. Reads the
    // entries in parallel and blocks until all are done; any thread. The icon theme's settings
    // are read on the main thread (Qt keeps them without a lock): a caller on another thread
    // waits for the main thread to run that; the theme's icon files are found, checked and
    // decoded on the caller's thread like any other file.
    static std::vector<Icon> load(const std::filesystem::path& folder, int side);
    // How many of the folder's entries are pictures or applications within the size limit, by
    // their names, links and sizes alone: nothing is opened or decoded, and nothing logged. Any
    // thread.
    static int count(const std::filesystem::path& folder);
    // Loads waiting for the main thread to look up a theme's icons give up and go without
    // them: the quit, which waits for the workers while the main thread runs nothing more.
    static void abandonThemeLookups();
    // The icons of the chosen folder; none when there is no folder, it is missing, or it
    // gives no icon (the scene then shows its own set).
    static std::optional<std::vector<Icon>> forScene(int side);
    // The launch switches `--desktop-icons FOLDER|none` and `--desktop-icons-raw`; for this
    // run only.
    static void apply(const std::optional<std::string>& folder, bool raw);

    // The label of a file: its name without extension and without a leading number such as
    // "01 - ", unless that leaves nothing.
    static QString label(const std::filesystem::path& file);
    // The keys an application entry's name is read from, best first, for a locale such as
    // "ru_RU.UTF-8@latin": "Name[ru_RU@latin]", "Name[ru_RU]", "Name[ru@latin]", "Name[ru]",
    // "Name" (the file managers' order).
    static std::vector<QString> nameKeys(std::string_view locale);

    // Whether entry names a sort before b in the file manager's order: case-insensitive,
    // numbers by value, then the full names.
    static bool before(const QString& a, const QString& b);

    // Paints the picture onto the canvas (one cell a pixel, row 0 at the bottom) inside `fit`
    // (cells, y down from the top) in the sixteen VGA colours with an ordered dither; cells
    // under pixels below half alpha stay as they were. Returns the canvas's image.
    static QImage posterized(const QImage& image, SkinScene::PixelCanvas& canvas, const QRectF& fit,
                             bool sharp);
    // Draws the shortcut arrow of a link into `box` (the painter's own coordinates).
    static void arrow(QPainter& painter, const QRectF& box, SkinScene::Pen::Era era);

    // Bitmap helpers, exposed for tests.
    static QImage scaled(const QImage& image, int side);
    // The narrowest member at least `side` wide, else the widest; scaled down to `side`.
    static std::optional<QImage> bestOfSet(const std::filesystem::path& file, int side);
    static bool isEmpty(const QImage& image);
    // The index bestOfSet picks from the members' widths.
    static int pick(const std::vector<int>& widths, int side);
};

}  // namespace orvane
