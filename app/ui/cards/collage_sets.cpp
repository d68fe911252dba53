/*
 * Tells picture sets apart by id, words their counts, and works out new hidden lists. The list
 * functions return sorted copies and leave their input untouched, so storing the result is up to
 * the caller.
 */
#include "app/ui/cards/collage_sets.h"

#include <algorithm>

#include "app/model/collage_sources.h"

namespace orvane {

bool isStickerPack(std::string_view id) {
    // The slash keeps out ids that merely begin with the same word.
    const std::string prefix = std::string(CollageSources::packs) + "/";
    return id.size() >= prefix.size() && id.substr(0, prefix.size()) == prefix;
}

bool isRemovableSet(std::string_view id) { return id == "mine" || isStickerPack(id); }

// The last two digits go first, as 11 to 14 break the last-digit rule: 22 gives form 1, but 112
// gives form 2.
int russianPluralForm(long long n) {
    const long long mod100 = ((n % 100) + 100) % 100;
    const long long mod10 = mod100 % 10;
    if (mod100 >= 11 && mod100 <= 14) return 2;
    if (mod10 == 1) return 0;
    if (mod10 >= 2 && mod10 <= 4) return 1;
    return 2;
}

std::string collageCountText(const CollageLibrary::Source& source) {
    static const char* const stickers[] = {"стикер", "стикера", "стикеров"};
    static const char* const pictures[] = {"картинка", "картинки", "картинок"};
    const int form = russianPluralForm(source.pictures);
    return std::to_string(source.pictures) + " " + (isStickerPack(source.id) ? stickers : pictures)[form];
}

std::vector<std::string> collageSwitched(const std::vector<std::string>& hidden, const std::string& id,
                                         bool on) {
    std::vector<std::string> out;
    for (const std::string& h : hidden)
        if (h != id) out.push_back(h);
    if (!on) out.push_back(id);
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> collageOnly(const std::vector<CollageLibrary::Source>& sources,
                                     const std::string& id) {
    std::vector<std::string> out;
    for (const auto& s : sources)
        if (s.id != id) out.push_back(s.id);
    std::sort(out.begin(), out.end());
    // unique() drops only neighbouring duplicates, so it relies on the sort above.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

}  // namespace orvane
