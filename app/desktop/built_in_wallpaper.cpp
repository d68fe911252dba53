/*
 * Serves built-in wallpapers as JPEG files that are drawn on first request and reused afterwards.
 * A requested aspect ratio is reduced to one of three shapes, which decides both the file's name
 * and the size it is drawn at. Loading an image first makes sure the file exists, then decodes it
 * no larger than the request needs. Failures along the way come back as an empty optional.
 */
#include "app/desktop/built_in_wallpaper.h"

#include <QImageReader>
#include <QSaveFile>
#include <QString>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <system_error>

#include "app/desktop/wallpaper_art.h"
#include "platform/paths/paths.h"

namespace orvane::BuiltInWallpapers {

namespace fs = std::filesystem;

namespace {

QString qPath(const fs::path& path) { return QString::fromStdString(path.string()); }

}  // namespace

// The limits belong to the wider shape: exactly 0.8 is square and exactly 1.4 is wide. For
// example, 1280 × 1024 gives 1.25 and so square.
Variant variant(double aspect) {
    if (aspect < 0.8) return Variant::tall;
    if (aspect < 1.4) return Variant::square;
    return Variant::wide;
}

std::string_view variantName(Variant variant) {
    switch (variant) {
        case Variant::tall:
            return "9x16";
        case Variant::square:
            return "1x1";
        case Variant::wide:
            return "16x9";
    }
    return "16x9";
}

QSize variantSize(Variant variant) {
    switch (variant) {
        case Variant::tall:
            return {2160, 3840};
        case Variant::square:
            return {2880, 2880};
        case Variant::wide:
            return {3840, 2160};
    }
    return {3840, 2160};
}

double detailFactor(BuiltInWallpaper wallpaper) {
    switch (wallpaper) {
        case BuiltInWallpaper::sky:
        case BuiltInWallpaper::hill:
        case BuiltInWallpaper::water:
            return 1.0;
        default:
            return 0.5;
    }
}

fs::path defaultFolder() {
    // A new drawing of the pictures goes to a new folder, so old files are never shown.
    return Paths::shared().caches / "Orvane" / "Wallpapers" / "1";
}

// Only the shape goes into the name, so aspects 1.6 and 1.78 share one file ending in "-16x9.jpg".
fs::path url(BuiltInWallpaper wallpaper, double aspect, const fs::path& folder) {
    std::string name(toString(wallpaper));
    name += "-";
    name += variantName(variant(aspect));
    name += ".jpg";
    return folder / name;
}

std::optional<fs::path> file(BuiltInWallpaper wallpaper, double aspect, const fs::path& folder) {
    // One drawing at a time: a picture costs a few hundred milliseconds and tens of megabytes.
    static std::mutex drawing;
    const fs::path target = url(wallpaper, aspect, folder);
    std::error_code error;
    // A drawn file is committed whole: its reader need not wait behind another drawing.
    if (fs::exists(target, error)) return target;
    std::lock_guard lock(drawing);
    // Checked again under the lock, because another thread may have drawn this picture while this
    // one waited.
    if (fs::exists(target, error)) return target;
    fs::create_directories(folder, error);
    if (error) return std::nullopt;
    const QImage picture = WallpaperArt::draw(wallpaper, variantSize(variant(aspect)));
    // Written whole or not at all, so another process never reads half a file.
    QSaveFile out(qPath(target));
    // If a step fails, the uncommitted file is discarded and the target does not appear, so a
    // later call tries again.
    if (!out.open(QIODevice::WriteOnly) || !picture.save(&out, "JPEG", 92) || !out.commit())
        return std::nullopt;
    return target;
}

std::optional<QImage> image(BuiltInWallpaper wallpaper, QSizeF size, double scale, const fs::path& folder) {
    // Written as a negated comparison so that NaN is refused along with zero and negative sizes.
    if (!(size.width() > 0) || !(size.height() > 0)) return std::nullopt;
    const auto path = file(wallpaper, size.width() / size.height(), folder);
    if (!path) return std::nullopt;
    QImageReader reader(qPath(*path));
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    if (full.isEmpty()) return std::nullopt;
    const double longest = std::max(size.width(), size.height());
    // For 1440 × 900 points at scale 2, a factor of 1.0 allows 2880 pixels on the longest side and
    // 0.5 allows 1440.
    const int maxPixels = static_cast<int>(std::ceil(scale * longest * detailFactor(wallpaper)));
    if (maxPixels <= 0) return std::nullopt;
    // Pictures are only ever scaled down. The file's own proportions are kept, so with a limit of
    // 1440 a 3840 × 2160 file loads as 1440 × 810, which may differ from the requested aspect.
    if (std::max(full.width(), full.height()) > maxPixels)
        reader.setScaledSize(full.scaled(maxPixels, maxPixels, Qt::KeepAspectRatio));
    QImage picture = reader.read();
    if (picture.isNull()) return std::nullopt;
    return picture;
}

}  // namespace orvane::BuiltInWallpapers
