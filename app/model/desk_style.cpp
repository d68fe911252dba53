/*
 * Answers questions about a fixed table of four desktop styles: which eras to list and in what
 * order, how to put their years into words, and which skin and wallpapers belong to them. The list
 * methods filter copies of the table's records. The user's choices live in the defaults store
 * instead, so a stored wallpaper word is checked each time it is read.
 */
#include "app/model/desk_style.h"

#include <QDate>
#include <algorithm>
#include <cstdio>
#include <limits>

namespace orvane {

namespace {

std::vector<DeskStyle> makeTable() {
    using G = DeskStyle::Group;
    using B = DeskStyle::Branch;
    using S = WindowSkin::Name;
    const int year = QDate::currentDate().year();
    // Today's record must stay last, since `named()` falls back to `table.back()`.
    return {
        {DeskStyle::ID::office98, "Дискета", "Дискета", "Серые рамки, бирюзовый стол и гул системника",
         G::eras, DeskStyle::Years{1995, 1999}, B::taskbar, std::nullopt, "pc", S::ninetyEight},
        {DeskStyle::ID::noughties, "Болванка", "Болванка", "Зелёный холм, синие заголовки, диск в приводе",
         G::eras, DeskStyle::Years{2001, 2004}, B::taskbar, std::nullopt, "opticaldisc", S::twoThousandOne},
        {DeskStyle::ID::glass2007, "Флешка", "Флешка", "Прозрачные рамки, тёмная вода, мягкие тени", G::eras,
         DeskStyle::Years{2006, 2009}, B::taskbar, std::nullopt, "mediastick", S::glass},
        {DeskStyle::ID::today, "Мой стол", "Мой стол", "Твой стол, твои обои и настоящие окна", G::eras,
         DeskStyle::Years{year, year}, std::nullopt, std::nullopt, "macwindow", std::nullopt},
    };
}

// Sort key for `eras()`: 1995 to 1999 gives 1997, 2001 to 2004 gives 2002.5. Infinity puts a style
// without years behind the dated ones.
double middle(const DeskStyle& s) {
    if (!s.years) return std::numeric_limits<double>::infinity();
    return double(s.years->lower + s.years->upper) * 0.5;
}

std::string decade(int y) {
    char text[16];
    // Integer division drops the year within the decade, then the century: 1995 gives 1990 - 1900
    // = 90, and 2001 gives 2000 - 2000 = 0, which `%02d` pads to "00".
    std::snprintf(text, sizeof text, "%02d", (y / 10 * 10) - (y / 100 * 100));
    return text;
}

}  // namespace

const std::vector<DeskStyle>& DeskStyle::all() {
    static const std::vector<DeskStyle> table = makeTable();
    return table;
}

const DeskStyle& DeskStyle::named(ID id) {
    const auto& table = all();
    for (const DeskStyle& s : table)
        if (s.id == id) return s;
    return table.back();
}

std::vector<DeskStyle> DeskStyle::of(Group group) {
    if (group == Group::eras) return eras();
    std::vector<DeskStyle> out;
    for (const DeskStyle& s : all())
        if (s.group == group) out.push_back(s);
    return out;
}

std::vector<DeskStyle> DeskStyle::eras() {
    std::vector<DeskStyle> out;
    for (const DeskStyle& s : all())
        if (s.group == Group::eras) out.push_back(s);
    std::stable_sort(out.begin(), out.end(),
                     [](const DeskStyle& a, const DeskStyle& b) { return middle(a) < middle(b); });
    return out;
}

std::vector<DeskStyle> DeskStyle::line(Branch branch) {
    std::vector<DeskStyle> out;
    // `eras()` returns a fresh vector that lives until the loop ends, so moving records out of it
    // leaves the shared table untouched.
    for (DeskStyle& s : eras())
        if (!s.branch || *s.branch == branch) out.push_back(std::move(s));
    return out;
}

std::vector<DeskStyle::Branch> DeskStyle::branches() {
    const auto eraList = eras();
    std::vector<Branch> out;
    // An empty `branch` equals no branch, so a style that belongs to every line does not add one
    // here; the present table yields `taskbar` alone.
    for (Branch b : allCases<Branch>())
        if (std::any_of(eraList.begin(), eraList.end(), [b](const DeskStyle& s) { return s.branch == b; }))
            out.push_back(b);
    return out;
}

std::string_view DeskStyle::groupTitle(Group group) { return group == Group::eras ? "Эпохи" : "Миры"; }

std::string DeskStyle::words(Years years, bool shortForm) {
    const int L = years.lower, U = years.upper;
    if (L / 10 == U / 10) {
        // The mean year counted from the start of the decade: 2001 to 2004 gives 2.5, "начало
        // 00-х", and 1995 to 1999 gives 7, "конец 90-х".
        const double x = double(L + U) * 0.5 - L / 10 * 10;
        const char* word = x < 3.5 ? "начало " : x < 6.5 ? "середина " : "конец ";
        return word + decade(L) + "-х";
    }
    // A range across decades names both ends: 1998 to 2003 reads "рубеж 90-х и 00-х", or "рубеж
    // 90/00-х" in the short form.
    return "рубеж " + decade(L) + (shortForm ? "/" : "-х и ") + decade(U) + "-х";
}

std::string DeskStyle::period() const {
    // Tested before the years, because today's record has years too and would otherwise read as
    // part of its decade.
    if (id == ID::today) return "сейчас";
    if (years) return words(*years, false);
    return tag.value_or("");
}

std::string DeskStyle::mark() const {
    if (id == ID::today) return "сейчас";
    if (years) return words(*years, true);
    return tag.value_or("");
}

std::optional<std::string> DeskStyle::genitive() const {
    switch (id) {
        case ID::office98:
            return "Дискеты";
        case ID::noughties:
            return "Болванки";
        case ID::glass2007:
            return "Флешки";
        case ID::today:
            break;
    }
    return std::nullopt;
}

std::optional<WindowSkin> DeskStyle::windowSkin() const {
    return skin ? WindowSkin::named(toString(*skin)) : std::nullopt;
}

std::vector<std::string_view> DeskStyle::wallpapers() const {
    switch (id) {
        case ID::office98:
            return {"98-teal", "98-sky"};
        case ID::noughties:
            return {"2001-hill", "2001-azure"};
        case ID::glass2007:
            return {"glass2007-water", "glass2007-aurora"};
        case ID::today:
            break;
    }
    return {};
}

std::optional<std::string> DeskStyle::wallpaper(
    const UserDefaults& defaults, const std::function<bool(std::string_view ownId)>& ownExists) const {
    const auto builtIn = wallpapers();
    if (builtIn.empty()) return std::nullopt;
    constexpr std::string_view own = "own:";
    if (const auto stored = defaults.getDictionary("eraWallpapers")) {
        const auto entry = stored->find(toString(id));
        const std::string* word = entry != stored->end() ? entry->second.ifString() : nullptr;
        // A word with the prefix is judged by `ownExists` alone, and an empty `ownExists` counts
        // as a wallpaper that is gone. A rejected word falls through to the built-in default,
        // while the stored entry stays as it was.
        if (word && word->starts_with(own)) {
            if (ownExists && ownExists(std::string_view(*word).substr(own.size()))) return *word;
        } else if (word && std::find(builtIn.begin(), builtIn.end(), *word) != builtIn.end()) {
            return *word;
        }
    }
    return std::string(builtIn.front());
}

void DeskStyle::setWallpaper(std::string_view word, ID id, UserDefaults& defaults) {
    // The dictionary is stored as one value, so it is read whole, changed and written back whole.
    // The word is not checked here; `wallpaper()` does that on reading.
    DefaultsValue::Dictionary entries =
        defaults.getDictionary("eraWallpapers").value_or(DefaultsValue::Dictionary{});
    entries.insert_or_assign(std::string(toString(id)), DefaultsValue(std::string(word)));
    defaults.set("eraWallpapers", DefaultsValue(std::move(entries)));
}

void DeskStyle::save(ID id, UserDefaults& defaults) { defaults.set("vibe", toString(id)); }

void DeskStyle::save(ID id) { save(id, *UserDefaults::standard()); }

}  // namespace orvane
