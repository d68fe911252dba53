#pragma once

#include <QColor>
#include <QString>
#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace orvane::settings {

// The settings window's pages, in the order of the sidebar and of the snapshot files.
enum class SettingsPage { general, camera, recording, performance, models, sound, keys, advanced, about };

inline constexpr std::array<SettingsPage, 9> kAllPages = {
    SettingsPage::general,     SettingsPage::camera,   SettingsPage::recording,
    SettingsPage::performance, SettingsPage::models,   SettingsPage::sound,
    SettingsPage::keys,        SettingsPage::advanced, SettingsPage::about};

// The stored name ("general", "camera", …); never shown and never searched.
std::string_view rawValue(SettingsPage page);
// The page a stored name names, exactly (case included); none for any other text.
std::optional<SettingsPage> pageFromRaw(std::string_view raw);
// The page's place counted from 1.
int pageNumber(SettingsPage page);

// The symbol name of the page's tile.
QString pageIcon(SettingsPage page);
QString pageTitle(SettingsPage page);
QString pageSummary(SettingsPage page);
// The search vocabulary: mostly the labels of the page's rows.
std::vector<QString> pageTerms(SettingsPage page);
// The tile's colour.
QColor pageColour(SettingsPage page);

// Whether the page belongs in the sidebar for the search text: the text without spaces and
// tabs at its ends (line breaks stay) is found, case folded, in the title or one of the terms;
// an empty text lists every page. Letters with marks stay apart: "е" does not find "ё".
bool pageMatches(SettingsPage page, const QString& query);
// The query as it is searched.
QString trimmedQuery(const QString& query);

// The sidebar's two groups for a search text, each in page order, and whether none matched.
struct SidebarRows {
    std::vector<SettingsPage> first;
    std::vector<SettingsPage> second;
    bool nothingFound() const { return first.empty() && second.empty(); }
};
SidebarRows sidebarRows(const QString& query);

}  // namespace orvane::settings
