#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace orvane::settings {

// The names of what interrupted downloads left directly inside the models folder: the items
// gathered under a model's name plus ".partial" and the files fetched under its name plus
// ".download", in listing order. Empty when the folder cannot be listed.
std::vector<std::string> leftoverDownloads(const std::filesystem::path& folder);

// Deletes the leftovers the folder holds now. Only entries directly inside the folder go, a
// symbolic link as itself, never what it points to; one that cannot be deleted stays and the
// others are still tried. Returns how many stay.
int removeLeftovers(const std::filesystem::path& folder);

}  // namespace orvane::settings
