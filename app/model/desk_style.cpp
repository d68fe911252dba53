#include "app/model/desk_style.h"

#include <cstddef>

namespace orvane {

namespace {
constexpr std::array<std::string_view, 4> kIDNames = {"today", "office98", "noughties", "glass2007"};
constexpr std::array<std::string_view, 2> kBranchNames = {"taskbar", "menubar"};
}  // namespace

void DeskStyle::save(ID id, UserDefaults& defaults) { defaults.set("vibe", toString(id)); }

void DeskStyle::save(ID id) { save(id, *UserDefaults::standard()); }

std::string_view toString(DeskStyle::ID id) { return kIDNames[static_cast<std::size_t>(id)]; }

std::optional<DeskStyle::ID> parseDeskStyleID(std::string_view s) {
    for (std::size_t i = 0; i < kIDNames.size(); ++i)
        if (kIDNames[i] == s) return static_cast<DeskStyle::ID>(i);
    return std::nullopt;
}

std::string_view toString(DeskStyle::Branch b) { return kBranchNames[static_cast<std::size_t>(b)]; }

std::optional<DeskStyle::Branch> parseDeskStyleBranch(std::string_view s) {
    for (std::size_t i = 0; i < kBranchNames.size(); ++i)
        if (kBranchNames[i] == s) return static_cast<DeskStyle::Branch>(i);
    return std::nullopt;
}

}  // namespace orvane
