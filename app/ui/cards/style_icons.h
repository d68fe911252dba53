#pragma once

#include <filesystem>
#include <optional>

namespace orvane {

// The chosen desktop icons folder; none when none is chosen.
std::optional<std::filesystem::path> styleIconsFolder();
// How many icons the folder shows; reads it, so any thread but the main one.
int styleIconsCount(const std::filesystem::path& folder);

}  // namespace orvane
