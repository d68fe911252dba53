#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "platform/defaults/user_defaults.h"

namespace orvane {

// The desktop styles, as far as the application model needs them: their identifiers, the
// branches of the era line, and the stored choice under "vibe".
struct DeskStyle {
    enum class ID { today, office98, noughties, glass2007 };
    enum class Branch { taskbar, menubar };

    // Shows of styles that must not be remembered (browsing eras, command-line runs) turn
    // this off; the model then does not call `save`.
    static inline bool persists = true;

    // Stores the identifier under "vibe", unconditionally.
    static void save(ID id, UserDefaults& defaults);
    static void save(ID id);
};

inline constexpr std::array<DeskStyle::ID, 4> kAllDeskStyleIDs = {
    DeskStyle::ID::today, DeskStyle::ID::office98, DeskStyle::ID::noughties, DeskStyle::ID::glass2007};
inline constexpr std::array<DeskStyle::Branch, 2> kAllDeskStyleBranches = {DeskStyle::Branch::taskbar,
                                                                           DeskStyle::Branch::menubar};

std::string_view toString(DeskStyle::ID id);
// An unknown word is no style.
std::optional<DeskStyle::ID> parseDeskStyleID(std::string_view s);
std::string_view toString(DeskStyle::Branch b);
std::optional<DeskStyle::Branch> parseDeskStyleBranch(std::string_view s);

}  // namespace orvane
