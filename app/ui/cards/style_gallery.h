#pragma once

#include <filesystem>
#include <vector>

#include "app/desktop/built_in_wallpaper.h"

namespace orvane {

// The pictures the sample stores import: the built-in wallpapers, reduced and written into
// `folder` as "<word>-16x9.jpg", in order; a picture that cannot be had is left out.
std::vector<std::filesystem::path> styleSampleSources(const std::filesystem::path& folder,
                                                      const std::vector<BuiltInWallpaper>& wallpapers);

}  // namespace orvane
