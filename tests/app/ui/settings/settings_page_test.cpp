/*
 * Checks the list of settings pages: the stored name and number of a page, the pages a search
 * finds, and the two sidebar groups those pages fall into. The search table goes through matching,
 * which asks pageMatches about each page in kAllPages, while the sidebar test hands its query to
 * sidebarRows. No widget or model is needed, so the tests are plain function calls.
 */
#include "app/ui/settings/settings_page.h"

#include <gtest/gtest.h>

#include <set>

namespace orvane::settings {
namespace {

using P = SettingsPage;

// A set drops the order, so the search table checks membership alone; the sidebar test checks
// order.
std::set<P> matching(const QString& query) {
    std::set<P> out;
    for (P p : kAllPages)
        if (pageMatches(p, query)) out.insert(p);
    return out;
}

TEST(SettingsPage, StoredNamesAreExactAndRoundTrip) {
    for (P p : kAllPages) EXPECT_EQ(pageFromRaw(rawValue(p)), p);
    // The stored name is compared exactly: a capital letter or a trailing blank is enough to get
    // no page.
    for (const char* bad : {"", "General", "camera ", "zzz"}) EXPECT_FALSE(pageFromRaw(bad)) << bad;
    EXPECT_EQ(pageNumber(P::general), 1);
    EXPECT_EQ(pageNumber(P::about), 9);
}

TEST(SettingsPage, SearchTrimsBlanksFoldsCaseAndKeepsMarkedLettersApart) {
    const std::set<P> all(kAllPages.begin(), kAllPages.end());
    struct Case {
        QString query;
        std::set<P> pages;
    };
    // A query of blanks alone, no-break and em space included, counts as empty and finds every
    // page. Folding case must not fold marks: the spelling with ё finds the recording page, the
    // one with е finds nothing.
    const Case cases[] = {
        {QString(), all},
        {QStringLiteral(" \t\u00a0\u2003"), all},
        {QStringLiteral("  звук  "), {P::recording, P::models, P::sound, P::advanced}},
        {QStringLiteral("\tмикро "), {P::recording, P::sound}},
        {QStringLiteral("фон"), {P::recording, P::sound}},
        {QStringLiteral("кадр на"), {P::camera}},
        {QStringLiteral("ОКНА"), {P::performance}},
        {QStringLiteral("окон"), {P::camera, P::performance}},
        {QStringLiteral("yamnet"), {P::models}},
        {QStringLiteral("отсчет"), {}},
        {QStringLiteral("отсчёт"), {P::recording}},
        {QStringLiteral("general"), {}},
        {QStringLiteral("zzz"), {}},
        // Line breaks are not blanks: they stay and match nothing.
        {QStringLiteral("звук\n"), {}},
        // The summary is not searched: "приложением" is only in the general page's summary.
        {QStringLiteral("приложением"), {}},
        {QStringLiteral("о orvane"), {P::about}},
    };
    for (const Case& c : cases) EXPECT_EQ(matching(c.query), c.pages) << c.query.toStdString();
}

TEST(SettingsPage, SidebarSplitsTheLastTwoIntoTheirOwnGroup) {
    const SidebarRows all = sidebarRows(QString());
    EXPECT_EQ(all.first, (std::vector<P>{P::general, P::camera, P::recording, P::performance, P::models,
                                         P::sound, P::keys}));
    EXPECT_EQ(all.second, (std::vector<P>{P::advanced, P::about}));
    EXPECT_FALSE(all.nothingFound());
    // One group may be empty while the other has rows; nothingFound is for both being empty.
    const SidebarRows micro = sidebarRows(QStringLiteral("микро"));
    EXPECT_EQ(micro.first, (std::vector<P>{P::recording, P::sound}));
    EXPECT_TRUE(micro.second.empty());
    EXPECT_TRUE(sidebarRows(QStringLiteral("zzz")).nothingFound());
}

}  // namespace
}  // namespace orvane::settings
