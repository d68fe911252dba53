#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/collage/collage_library.h"

namespace orvane {

// The rules on the collage library's picture sets that the sticker picker and the collage
// sources controls share: both switch the same sets in the same hidden list.

// A downloaded sticker pack: its id is "telegram/" and the pack's folder name.
bool isStickerPack(std::string_view id);
// A set the user may delete: a downloaded pack or the own pictures ("mine").
bool isRemovableSet(std::string_view id);
// "22 стикера" for a pack, "3 картинки" for any other set, by the Russian plural rule.
std::string collageCountText(const CollageLibrary::Source& source);
// Which of the three plural forms a count takes: 0 "стикер", 1 "стикера", 2 "стикеров".
int russianPluralForm(long long n);

// `hidden` with the set `id` switched on or off: every copy of `id` goes, then it is added back
// when switched off; the result in ascending order.
std::vector<std::string> collageSwitched(const std::vector<std::string>& hidden, const std::string& id,
                                         bool on);
// Every listed set but `id` switched off, in ascending order; ids of sets that are gone drop out.
std::vector<std::string> collageOnly(const std::vector<CollageLibrary::Source>& sources,
                                     const std::string& id);

// The host the link field's placeholder shows: "t.me/addstickers/…".
inline constexpr std::string_view stickerLinkHost = "t.me";

}  // namespace orvane
