/*
 * Derives a picture's set from its relative path alone, without touching the disk, and checks that
 * name against the hidden sets. Both visibility checks go through `source`, so they agree on what
 * a set is called.
 */
#include "app/model/collage_sources.h"

#include <algorithm>

namespace orvane {

std::string CollageSources::source(std::string_view relativePath) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // The last piece has no slash after it, so the end of the text stands in for one; `start` then
    // passes the size and the loop ends.
    while (start <= relativePath.size()) {
        std::size_t slash = relativePath.find('/', start);
        if (slash == std::string_view::npos) slash = relativePath.size();
        if (slash > start) pieces.push_back(relativePath.substr(start, slash - start));
        start = slash + 1;
    }
    // A lone file name, or an empty path, has no folder. "trees/old/a.png" gives "trees", and
    // "telegram/cats/1.png" gives "telegram/cats".
    if (pieces.size() < 2) return std::string(loose);
    if (pieces[0] != packs) return std::string(pieces[0]);
    // A file lying directly in the packs folder belongs to no pack.
    if (pieces.size() >= 3) return std::string(packs) + "/" + std::string(pieces[1]);
    return std::string(loose);
}

bool CollageSources::isShown(std::string_view relativePath, const std::set<std::string>& hidden) {
    return !hidden.contains(source(relativePath));
}

bool CollageSources::isShown(std::string_view relativePath, const std::vector<std::string>& hidden) {
    return std::find(hidden.begin(), hidden.end(), source(relativePath)) == hidden.end();
}

}  // namespace orvane
