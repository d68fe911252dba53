#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/window_skin.h"
#include "core/base/choice.h"
#include "platform/defaults/user_defaults.h"

namespace orvane {

// A desktop look the stage can wear: three past eras and today's desk. One fixed table with
// the eras' years, names and skins, the period words told of them, and the stored choices
// ("vibe", "eraWallpapers").
struct DeskStyle {
    enum class ID { today, office98, noughties, glass2007 };
    enum class Group { eras, worlds };
    enum class Branch { taskbar, menubar };

    // A closed range of whole years.
    struct Years {
        int lower = 0;
        int upper = 0;
        bool operator==(const Years&) const = default;
    };

    ID id = ID::today;
    std::string title;
    std::string shortName;
    std::string tagline;
    Group group = Group::eras;
    std::optional<Years> years;
    // None: the style belongs to every line.
    std::optional<Branch> branch;
    // Period text of a style without years.
    std::optional<std::string> tag;
    std::string icon;
    std::optional<WindowSkin::Name> skin;

    bool operator==(const DeskStyle&) const = default;

    // Built once per process; today's years are the year of that moment.
    static const std::vector<DeskStyle>& all();
    // The first record with that identifier; the table's last should none match.
    static const DeskStyle& named(ID id);
    static std::vector<DeskStyle> of(Group group);
    // The eras by the middle of their years, stable; styles without years last.
    static std::vector<DeskStyle> eras();
    // The eras on a branch's line, including those that belong to every line.
    static std::vector<DeskStyle> line(Branch branch);
    static std::vector<Branch> branches();
    static std::string_view groupTitle(Group group);

    // The long and the short period words ("конец 90-х"); "сейчас" for today.
    std::string period() const;
    std::string mark() const;
    static std::string words(Years years, bool shortForm);
    // The name in the genitive, for sentences; none for today.
    std::optional<std::string> genitive() const;
    // The window skin of the era; none for today's desk.
    std::optional<WindowSkin> windowSkin() const;

    // The stored words of the built-in wallpapers of the style ("98-teal"), first one the
    // default.
    std::vector<std::string_view> wallpapers() const;
    // The stored wallpaper word of the style ("own:" + identifier or a built-in word): an own
    // wallpaper that still exists, or one of the style's built-in ones; else its first. None
    // for a style without built-in wallpapers.
    std::optional<std::string> wallpaper(const UserDefaults& defaults,
                                         const std::function<bool(std::string_view ownId)>& ownExists) const;
    // Sets the style's entry of "eraWallpapers", keeping the other styles' entries.
    static void setWallpaper(std::string_view word, ID id, UserDefaults& defaults);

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
    static constexpr std::array<ChoiceCase<I>, 4> cases{{{I::today, "today"},
                                                         {I::office98, "office98"},
                                                         {I::noughties, "noughties"},
                                                         {I::glass2007, "glass2007"}}};
    static constexpr I fallback = I::today;
};

template <>
struct Choice<DeskStyle::Group> {
    static constexpr std::array<ChoiceCase<DeskStyle::Group>, 2> cases{
        {{DeskStyle::Group::eras, "eras"}, {DeskStyle::Group::worlds, "worlds"}}};
};

template <>
struct Choice<DeskStyle::Branch> {
    static constexpr std::array<ChoiceCase<DeskStyle::Branch>, 2> cases{
        {{DeskStyle::Branch::taskbar, "taskbar"}, {DeskStyle::Branch::menubar, "menubar"}}};
};

}  // namespace orvane
