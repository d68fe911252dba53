#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "app/desktop/built_in_wallpaper.h"
#include "app/desktop/own_wallpapers.h"

namespace orvane {

// The pictures the sample stores import: the built-in wallpapers, reduced and written into
// `folder` as "<word>-16x9.jpg", in order; a picture that cannot be had is left out.
std::vector<std::filesystem::path> styleSampleSources(const std::filesystem::path& folder,
                                                      const std::vector<BuiltInWallpaper>& wallpapers);

// The own wallpapers the sample style cards show: copies in the caller's scratch folder, made
// for a store of three and one of five.
struct StyleSamples {
    std::filesystem::path folder;  // empty when no scratch folder was given
    std::vector<OwnWallpapers::Copy> three;
    std::vector<OwnWallpapers::Copy> five;
};

}  // namespace orvane
