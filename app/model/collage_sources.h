#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// The picture sets of the collage library folder: loose pictures at the root, one set per
// root folder, and one set per downloaded sticker pack under "telegram". The collage
// settings keep the names of hidden sets.
struct CollageSources {
    CollageSources() = delete;

    // The pictures lying directly in the library folder.
    static constexpr std::string_view loose = ".";
    // The folder of downloaded sticker packs, one folder a pack.
    static constexpr std::string_view packs = "telegram";

    // The set a picture belongs to, from its path relative to the library folder ("/"
    // between levels; empty pieces are ignored).
    static std::string source(std::string_view relativePath);

    // True when the picture's set is not among `hidden`.
    static bool isShown(std::string_view relativePath, const std::set<std::string>& hidden);
    // The same for the collage settings' list of hidden sets.
    static bool isShown(std::string_view relativePath, const std::vector<std::string>& hidden);
};

}  // namespace orvane
