#pragma once

#include <filesystem>
#include <optional>

namespace orvane {

// The chosen desktop icons folder; none when none is chosen.
std::optional<std::filesystem::path> styleIconsFolder();
// How many icons the folder offers, counted by name, kind and size without opening any; read
// again only once the folder's own entry says it changed. Any thread but the main one.
int styleIconsCount(const std::filesystem::path& folder);

}  // namespace orvane
