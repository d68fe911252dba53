#pragma once

#include <QImage>
#include <QSize>
#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/base/choice.h"

namespace orvane {

// The twelve pictures the application ships, each in a tall, a near-square and a wide variant.
// They are drawn by `WallpaperArt` on first use and kept as JPEG files in the cache folder.
enum class BuiltInWallpaper {
    dawn,
    depth,
    sand,
    graphite,
    mist,
    night,
    teal,
    sky,
    hill,
    azure,
    water,
    aurora
};

template <>
struct Choice<BuiltInWallpaper> {
    using W = BuiltInWallpaper;
    static constexpr std::array<ChoiceCase<W>, 12> cases{{{W::dawn, "macos-dawn"},
                                                          {W::depth, "macos-depth"},
                                                          {W::sand, "macos-sand"},
                                                          {W::graphite, "macos-graphite"},
                                                          {W::mist, "neutral-mist"},
                                                          {W::night, "neutral-night"},
                                                          {W::teal, "98-teal"},
                                                          {W::sky, "98-sky"},
                                                          {W::hill, "2001-hill"},
                                                          {W::azure, "2001-azure"},
                                                          {W::water, "glass2007-water"},
                                                          {W::aurora, "glass2007-aurora"}}};
};

namespace BuiltInWallpapers {

enum class Variant { tall, square, wide };

// "9x16" below an aspect (width ÷ height) of 0.8, "1x1" below 1.4, else (also for NaN) "16x9".
Variant variant(double aspect);
std::string_view variantName(Variant variant);
// The pixel size a variant's file is drawn at.
QSize variantSize(Variant variant);

// Fine pictures are decoded at the target's full pixel size, soft ones at half of it.
double detailFactor(BuiltInWallpaper wallpaper);

// Where the drawn variants are kept: the cache folder's "Orvane/Wallpapers/<generator version>".
std::filesystem::path defaultFolder();

// The file of the variant for `aspect` in `folder`: word + "-" + variant + ".jpg"; given
// whether or not it was drawn yet.
std::filesystem::path url(BuiltInWallpaper wallpaper, double aspect,
                          const std::filesystem::path& folder = defaultFolder());

// The file of the variant for `aspect`, drawn first when missing; none when it cannot be
// written. Safe from any thread.
std::optional<std::filesystem::path> file(BuiltInWallpaper wallpaper, double aspect,
                                          const std::filesystem::path& folder = defaultFolder());

// The picture for a target of `size` points at `scale`, decoded at scale × the longer side ×
// the detail factor (rounded up), never above the file's own size. None for an empty target
// or a file that cannot be drawn or read.
std::optional<QImage> image(BuiltInWallpaper wallpaper, QSizeF size, double scale,
                            const std::filesystem::path& folder = defaultFolder());

}  // namespace BuiltInWallpapers

}  // namespace orvane
