#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "core/base/choice.h"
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

// A stored word that names no style reads as today's.
template <>
struct Choice<DeskStyle::ID> {
    using I = DeskStyle::ID;
    static constexpr std::array<ChoiceCase<I>, 4> cases{
        {{I::today, "today"}, {I::office98, "office98"}, {I::noughties, "noughties"}, {I::glass2007, "glass2007"}}};
    static constexpr I fallback = I::today;
};

template <>
struct Choice<DeskStyle::Branch> {
    static constexpr std::array<ChoiceCase<DeskStyle::Branch>, 2> cases{
        {{DeskStyle::Branch::taskbar, "taskbar"}, {DeskStyle::Branch::menubar, "menubar"}}};
};

}  // namespace orvane
