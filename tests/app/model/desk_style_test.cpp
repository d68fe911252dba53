/*
 * Pins down the table of desk styles and what is derived from it: period words from years, lists
 * by group and branch, and the wallpaper a style ends up with. A wallpaper choice passes through
 * one dictionary in the defaults, keyed by style id; writing adds to it, and reading checks the
 * stored value against the style before using it. The last test covers window skins, which are
 * looked up by stored name and carry fixed sizes.
 */
#include "app/model/desk_style.h"

#include <gtest/gtest.h>

#include <QDate>

#include "platform/defaults/in_memory_defaults.h"

namespace orvane {
namespace {

using ID = DeskStyle::ID;

// Keeps the order of the styles, so comparing the result with a list checks order as well as
// membership.
std::vector<ID> ids(const std::vector<DeskStyle>& styles) {
    std::vector<ID> out;
    for (const DeskStyle& s : styles) out.push_back(s.id);
    return out;
}

TEST(DeskStyle, TableAndItsWords) {
    // The today style covers the current year at both ends, so its expected row has to come from
    // the clock and not from a constant.
    const int year = QDate::currentDate().year();
    ASSERT_EQ(ids(DeskStyle::all()),
              (std::vector<ID>{ID::office98, ID::noughties, ID::glass2007, ID::today}));
    // period and mark agree in these rows because the styles have years. They part once the years
    // are gone, which is checked further down on a changed copy.
    struct Case {
        ID id;
        const char* title;
        std::optional<DeskStyle::Years> years;
        const char* period;
        const char* mark;
        std::optional<std::string> genitive;
        std::optional<WindowSkin::Name> skin;
        std::vector<std::string_view> wallpapers;
    };
    const Case cases[] = {
        {ID::office98,
         "Дискета",
         DeskStyle::Years{1995, 1999},
         "конец 90-х",
         "конец 90-х",
         "Дискеты",
         WindowSkin::Name::ninetyEight,
         {"98-teal", "98-sky"}},
        {ID::noughties,
         "Болванка",
         DeskStyle::Years{2001, 2004},
         "начало 00-х",
         "начало 00-х",
         "Болванки",
         WindowSkin::Name::twoThousandOne,
         {"2001-hill", "2001-azure"}},
        {ID::glass2007,
         "Флешка",
         DeskStyle::Years{2006, 2009},
         "конец 00-х",
         "конец 00-х",
         "Флешки",
         WindowSkin::Name::glass,
         {"glass2007-water", "glass2007-aurora"}},
        {ID::today,
         "Мой стол",
         DeskStyle::Years{year, year},
         "сейчас",
         "сейчас",
         std::nullopt,
         std::nullopt,
         {}},
    };
    for (const Case& c : cases) {
        const DeskStyle& s = DeskStyle::named(c.id);
        // The title goes into failure messages, since the checks below share their lines between
        // the cases.
        SCOPED_TRACE(s.title);
        EXPECT_EQ(s.id, c.id);
        EXPECT_EQ(s.title, c.title);
        EXPECT_EQ(s.shortName, c.title);
        EXPECT_EQ(s.group, DeskStyle::Group::eras);
        EXPECT_EQ(s.years, c.years);
        EXPECT_EQ(s.period(), c.period);
        EXPECT_EQ(s.mark(), c.mark);
        EXPECT_EQ(s.genitive(), c.genitive);
        EXPECT_EQ(s.skin, c.skin);
        EXPECT_EQ(s.wallpapers(), c.wallpapers);
        // today has no skin name and must then yield no window skin either; the other styles have
        // both.
        EXPECT_EQ(s.windowSkin().has_value(), c.skin.has_value());
    }
    EXPECT_EQ(DeskStyle::named(ID::office98).tagline, "Серые рамки, бирюзовый стол и гул системника");
    EXPECT_EQ(DeskStyle::named(ID::glass2007).icon, "mediastick");
    EXPECT_EQ(DeskStyle::named(ID::today).branch, std::nullopt);
    EXPECT_EQ(DeskStyle::named(ID::noughties).windowSkin(), WindowSkin::twoThousandOne());

    // Period words across decades, and a style of no years tells its tag.
    EXPECT_EQ(DeskStyle::words({1998, 2002}, false), "рубеж 90-х и 00-х");
    // The flag asks for the shorter form. The years 1998 and 2002 lie in two decades, so both are
    // named: "90-х и 00-х" in full, "90/00-х" when short.
    EXPECT_EQ(DeskStyle::words({1998, 2002}, true), "рубеж 90/00-х");
    // Inside one decade the word depends on where the years lie: 1983 to 1986 is the middle, while
    // 1995 to 1999 in the table above is the end and 2001 to 2004 the beginning.
    EXPECT_EQ(DeskStyle::words({1983, 1986}, false), "середина 80-х");
    EXPECT_EQ(DeskStyle::words({2010, 2012}, true), "начало 10-х");
    // This is a copy, so clearing its years leaves the table's entry intact for the other tests.
    // Without years period() is empty and mark() gives the tag.
    DeskStyle untimed = DeskStyle::named(ID::office98);
    untimed.years.reset();
    EXPECT_EQ(untimed.period(), "");
    untimed.tag = "когда-то";
    EXPECT_EQ(untimed.mark(), "когда-то");

    EXPECT_EQ(DeskStyle::groupTitle(DeskStyle::Group::eras), "Эпохи");
    EXPECT_EQ(DeskStyle::groupTitle(DeskStyle::Group::worlds), "Миры");
}

TEST(DeskStyle, LinesAndOrder) {
    const std::vector<ID> all{ID::office98, ID::noughties, ID::glass2007, ID::today};
    EXPECT_EQ(ids(DeskStyle::eras()), all);
    EXPECT_EQ(ids(DeskStyle::of(DeskStyle::Group::eras)), all);
    // A group may have a title and no styles yet; asking for it gives an empty list.
    EXPECT_TRUE(DeskStyle::of(DeskStyle::Group::worlds).empty());
    EXPECT_EQ(ids(DeskStyle::line(DeskStyle::Branch::taskbar)), all);
    // today has no branch of its own and so appears in both lines. That alone does not make
    // menubar a branch: branches() still lists just taskbar.
    EXPECT_EQ(ids(DeskStyle::line(DeskStyle::Branch::menubar)), std::vector<ID>{ID::today});
    EXPECT_EQ(DeskStyle::branches(), std::vector<DeskStyle::Branch>{DeskStyle::Branch::taskbar});
}

TEST(DeskStyle, StoredWallpapersFallBackToTheErasFirst) {
    // Stands in for the check that a user's own picture exists. It is asked with the bare id, so
    // "own:kept" arrives here as "kept".
    const auto ownExists = [](std::string_view id) { return id == "kept"; };
    struct Case {
        std::optional<DefaultsValue> stored;
        ID id;
        std::optional<std::string> expected;
    };
    using Dict = DefaultsValue::Dictionary;
    // A stored value counts if it is a string naming one of the style's own wallpapers or an
    // existing own picture. 2001-hill is a real wallpaper but belongs to another style, so
    // office98 gets its first one, 98-teal. A number, or a plain string where the dictionary
    // should be, ends the same way. today has no wallpapers to fall back to and gives nothing.
    const Case cases[] = {
        {std::nullopt, ID::office98, "98-teal"},
        {Dict{{"office98", DefaultsValue(std::string("98-sky"))}}, ID::office98, "98-sky"},
        {Dict{{"office98", DefaultsValue(std::string("2001-hill"))}}, ID::office98, "98-teal"},
        {Dict{{"office98", DefaultsValue(std::string("own:kept"))}}, ID::office98, "own:kept"},
        {Dict{{"office98", DefaultsValue(std::string("own:gone"))}}, ID::office98, "98-teal"},
        {Dict{{"office98", DefaultsValue(std::int64_t{3})}}, ID::office98, "98-teal"},
        {DefaultsValue(std::string("98-sky")), ID::office98, "98-teal"},
        {Dict{{"glass2007", DefaultsValue(std::string("glass2007-aurora"))}}, ID::glass2007,
         "glass2007-aurora"},
        {Dict{{"today", DefaultsValue(std::string("98-teal"))}}, ID::today, std::nullopt},
    };
    for (const Case& c : cases) {
        // Each case gets a new store, so a missing value really is missing and not left over from
        // the case before.
        InMemoryDefaults d;
        if (c.stored) d.set("eraWallpapers", *c.stored);
        EXPECT_EQ(DeskStyle::named(c.id).wallpaper(d, ownExists), c.expected)
            << c.expected.value_or("(none)");
    }

    // Three writes leave two entries: the second one for office98 replaces the first, and the
    // write for glass2007 in between survives. 98-teal is stored even though it is also the
    // fallback. setWallpaper takes no existence check, so that question is left to reading.
    InMemoryDefaults d;
    DeskStyle::setWallpaper("98-sky", ID::office98, d);
    DeskStyle::setWallpaper("own:kept", ID::glass2007, d);
    DeskStyle::setWallpaper("98-teal", ID::office98, d);
    const auto stored = d.getDictionary("eraWallpapers");
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, (Dict{{"office98", DefaultsValue(std::string("98-teal"))},
                             {"glass2007", DefaultsValue(std::string("own:kept"))}}));
}

TEST(WindowSkin, NamesAndPictureInsets) {
    // Lookup takes the exact stored names. Other words, and an empty one, give no skin instead of
    // a default, so the caller has to handle that.
    EXPECT_FALSE(WindowSkin::named("mac"));
    EXPECT_FALSE(WindowSkin::named(""));
    EXPECT_FALSE(WindowSkin::named("xp"));
    EXPECT_EQ(WindowSkin::named("98"), WindowSkin::ninetyEight());
    EXPECT_EQ(WindowSkin::named("2001"), WindowSkin::twoThousandOne());
    EXPECT_EQ(WindowSkin::named("glass2007"), WindowSkin::glass());
    EXPECT_EQ(toString(WindowSkin::twoThousandOne().name), "2001");

    using Insets = std::array<double, 4>;
    // The values are whole numbers, which doubles hold exactly, so plain equality is enough here.
    EXPECT_EQ(WindowSkin::glass().pictureInsets(), (Insets{31, 7, 7, 7}));
    EXPECT_EQ(WindowSkin::ninetyEight().pictureInsets(), (Insets{23, 4, 4, 4}));
    EXPECT_EQ(WindowSkin::twoThousandOne().pictureInsets(), (Insets{32, 4, 4, 4}));
    EXPECT_EQ(WindowSkin::glass().buttons.buttonWidths(), (std::vector<double>{25, 25, 43}));
    EXPECT_EQ(WindowSkin::ninetyEight().buttons.buttonWidths(), (std::vector<double>{16, 16, 16}));
}

}  // namespace
}  // namespace orvane
