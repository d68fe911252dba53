/*
 * Checks the text rows of the about window, the arithmetic that places it on a screen, and the
 * real widget under Qt's offscreen platform. The first two groups need no application object: they
 * call static functions with plain values and compare the results. The last group runs in a
 * fixture that installs a fake screen layer and in-memory defaults before a test and withdraws
 * them afterwards, so the result does not depend on the machine's monitors. Placement rectangles
 * have y growing upwards, and go through AppScreen::toQt where they are compared with widget
 * geometry.
 */
#include "app/shell/about_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QUrl>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>

#include "app/model/app_screen.h"
#include "app/shell/app_info.h"
#include "app/sources/model_library.h"
#include "core/base/json.h"
#include "platform/defaults/in_memory_defaults.h"
#include "platform/screens/screens_fake.h"

namespace orvane {
namespace {

TEST(AboutView, VersionLineShowsADashForEachMissingValue) {
    struct Case {
        std::optional<std::string_view> shortVersion, build;
        std::string expected;
    };
    // The two halves fall back independently: version 0.1.0 without a build keeps its number and
    // shows the dash just inside the brackets.
    const Case cases[] = {
        {"1.2", "34", "Версия 1.2 (34)"},
        {std::nullopt, std::nullopt, "Версия — (—)"},
        {"", "", "Версия — (—)"},
        {"0.1.0", std::nullopt, "Версия 0.1.0 (—)"},
    };
    for (const Case& c : cases) EXPECT_EQ(AboutView::versionLine(c.shortVersion, c.build), c.expected);
    EXPECT_EQ(AboutView::currentVersion(), "Версия " + std::string(appVersion()) + " (—)");
}

TEST(AboutView, RowsCarryTheTextsAndEveryPartHasALicenceAndAWebAddress) {
    const AboutView v = AboutView::make();
    EXPECT_EQ(v.title, "Orvane");
    EXPECT_EQ(v.description, "Камера, разбитая на сотни настоящих окон.");
    EXPECT_EQ(v.partsHeading, "Сторонние части");
    EXPECT_EQ(v.closing, "Камера, звук и записи не покидают твой компьютер.");
    // An ASSERT, because the lines below index the links and would read past the end of a shorter
    // list.
    ASSERT_EQ(v.links.size(), 3u);
    EXPECT_EQ(v.links[1].label, "Поддержка");
    EXPECT_EQ(v.links[1].address, "https://orvane.app/support/");
    EXPECT_EQ(v.links[2].label, "Конфиденциальность");
    EXPECT_EQ(v.links[2].address, "https://orvane.app/privacy/");

    // The models and artwork rows lead, in their order, with their own texts.
    const std::vector<std::pair<std::string, std::string>> leading = {
        {"анимированные стикеры Telegram", "LGPL-2.1+"},
        {"видеостикеры Telegram (VP9)", "BSD-3-Clause"},
        {"эффект Depth Map (скачивается отдельно)", "MIT"},
        {"CCTV Tracking (скачивается отдельно)", "public domain"},
        {"силуэт человека (скачивается отдельно)", "Apache-2.0"},
        {"распознавание звуков (скачивается отдельно)", "Apache-2.0"},
        {"эффект CRT v2", "public domain"},
    };
    // Strictly greater, so the loop can index the leading rows and at least one further part has
    // to follow them.
    ASSERT_GT(v.parts.size(), leading.size());
    for (std::size_t i = 0; i < leading.size(); ++i) {
        EXPECT_EQ(v.parts[i].what, leading[i].first) << i;
        EXPECT_EQ(v.parts[i].licence, leading[i].second) << i;
    }

    std::set<std::string> names;
    for (const AboutView::Part& p : v.parts) {
        // insert reports false for a name already in the set, so two rows for one part fail here.
        // The filled set then answers the library lookups below.
        EXPECT_TRUE(names.insert(p.name).second) << "twice: " << p.name;
        EXPECT_FALSE(p.what.empty() || p.licence.empty()) << p.name;
        // Strict mode rejects a malformed address instead of repairing it. The relative and host
        // checks are still needed, because an address without a scheme or host can parse without
        // error.
        const QUrl url(QString::fromStdString(p.link), QUrl::StrictMode);
        EXPECT_TRUE(url.isValid() && !url.isRelative() && !url.host().isEmpty()) << p.link;
    }
    // The libraries the program links, and nothing that is only used to build it.
    for (const char* library : {"Qt 6", "FFmpeg", "OpenCV", "dlib", "nlohmann-json", "Mesa (EGL, OpenGL)",
                                "PulseAudio", "libudev", "xcb", "zlib"})
        EXPECT_EQ(names.count(library), 1u) << library;
    for (const AboutView::Part& p : v.parts) EXPECT_EQ(p.name.find("Google"), std::string::npos) << p.name;
}

// Every model the catalogue can download is credited by the catalogue's own name, licence and
// page, and no model it does not download is.
TEST(AboutView, CreditsEachDownloadableModelFromTheCatalogue) {
    const AboutView v = AboutView::make();
    // The loop below visits only models that have an entry, so a model missing from the catalogue
    // would go unnoticed without this comparison of sizes.
    ASSERT_EQ(ModelLibrary::catalogue().size(), ModelLibrary::allModels.size());
    for (const auto& [model, entry] : ModelLibrary::catalogue()) {
        const auto row = std::find_if(v.parts.begin(), v.parts.end(),
                                      [&](const AboutView::Part& p) { return p.name == entry.credit.name; });
        // Has to end the test on failure, since the lines below dereference the row.
        ASSERT_NE(row, v.parts.end()) << entry.installedName;
        EXPECT_FALSE(entry.credit.name.empty() || entry.credit.licence.empty()) << entry.installedName;
        EXPECT_EQ(row->licence, entry.credit.licence) << row->name;
        EXPECT_EQ(row->link, entry.credit.link) << row->name;
    }
    // Written out by hand: the loop above compares the rows with the catalogue, so a wrong licence
    // there would match itself and pass.
    const std::map<std::string, std::string> names = {
        {"MiDaS v2.1 Small", "MIT"}, {"YOLOv3", "public domain"}, {"PP-HumanSeg", "Apache-2.0"}};
    for (const auto& [name, licence] : names) {
        const auto row = std::find_if(v.parts.begin(), v.parts.end(),
                                      [&](const AboutView::Part& p) { return p.name == name; });
        ASSERT_NE(row, v.parts.end()) << name;
        EXPECT_EQ(row->licence, licence) << name;
    }
    for (const AboutView::Part& p : v.parts) EXPECT_EQ(p.name.find("Depth Anything"), std::string::npos);
}

TEST(AboutWindow, PlacementCentresOnTheVisibleFrame) {
    ScreenInfo screen;
    screen.frame = Rect(1440, 0, 2560, 1440);
    screen.visibleFrame = Rect(1440, 0, 2560, 1400);
    // x is 1440 + (2560 - 440) / 2 = 2500 and y is (1400 - 600) / 2 = 400. The full frame, 40
    // taller, would have given 420.
    EXPECT_EQ(AboutWindow::placement(Size{440, 600}, screen), Rect(2500, 400, 440, 600));
    // Without a screen there is nothing to centre on, and the caller gets no rectangle.
    EXPECT_EQ(AboutWindow::placement(Size{440, 600}, std::nullopt), std::nullopt);
}

// The window stays in the room the always-on-top bar leaves: above a bar low on the screen,
// below one near the top, and no taller than that room (it then scrolls).
TEST(AboutWindow, PlacementKeepsClearOfTheBar) {
    ScreenInfo screen;
    screen.frame = Rect(0, 0, 1920, 1080);
    screen.visibleFrame = Rect(0, 0, 1920, 1050);
    struct Case {
        const char* name;
        std::optional<Rect> bar;
        Size size;
        Rect expected;
    };
    // With no bar, y is (1050 - 900) / 2 = 75. The low bar ends at 40 + 110 = 150 and leaves 1050
    // - 150 = 900, which a 900 window fills exactly and a 1000 one is cut down to. Below the high
    // bar the room is 0 to 900, so a 600 window sits at 150. A bar outside this screen changes
    // nothing.
    const Case cases[] = {
        {"no bar", std::nullopt, {440, 900}, Rect(740, 75, 440, 900)},
        {"bar low", Rect(600, 40, 720, 110), {440, 900}, Rect(740, 150, 440, 900)},
        {"bar low, tall window", Rect(600, 40, 720, 110), {440, 1000}, Rect(740, 150, 440, 900)},
        {"bar high", Rect(600, 900, 720, 110), {440, 600}, Rect(740, 150, 440, 600)},
        {"bar on another screen", Rect(2500, 40, 720, 110), {440, 900}, Rect(740, 75, 440, 900)},
    };
    for (const Case& c : cases) {
        const auto place = AboutWindow::placement(c.size, screen, c.bar);
        ASSERT_TRUE(place) << c.name;
        EXPECT_EQ(*place, c.expected) << c.name;
        // The low bar ends at 150, exactly where the window begins, so a shared edge must not
        // count as an intersection.
        if (c.bar) {
            EXPECT_FALSE(place->intersects(*c.bar)) << c.name;
        }
    }
}

class AboutWindowQt : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // QApplication keeps references to argc and argv for its whole life, so they are static
        // and not locals of SetUp.
        static int argc = 1;
        static char name[] = "about_window_test";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
        defaults = std::make_shared<InMemoryDefaults>();
        UserDefaults::setStandard(defaults);
        // The one listed screen starts at x 1920, to the right of the primary rectangle, so a
        // window left near the origin would miss it.
        ScreenInfo second;
        second.frame = Rect(1920, 0, 1280, 1024);
        second.visibleFrame = Rect(1920, 0, 1280, 1000);
        second.name = "second";
        fake.screens = {second};
        fake.layout.primary = Rect(0, 0, 1920, 1080);
        Screens::setShared(&fake);
        AppScreen::reset();
    }
    // The fake is a member of the fixture, so the shared pointer to it is withdrawn before the
    // fixture is destroyed. The application goes last, as widgets must not outlive it.
    void TearDown() override {
        Screens::setShared(nullptr);
        AppScreen::reset();
        UserDefaults::setStandard(nullptr);
        app.reset();
    }
    std::unique_ptr<QApplication> app;
    std::shared_ptr<InMemoryDefaults> defaults;
    FakeScreens fake;
};

TEST_F(AboutWindowQt, SnapshotNeedsNoWindowAndShowingTwiceKeepsOneWindowOnTheControlsScreen) {
    AboutWindow about;
    const auto image = AboutWindow::snapshot();
    ASSERT_TRUE(image.has_value());
    // The image is measured in device pixels, so the logical width is multiplied by the ratio.
    EXPECT_EQ(image->width(), static_cast<int>(AboutView::kWidth * image->devicePixelRatio()));
    EXPECT_GT(image->height(), 300);
    EXPECT_EQ(about.window(), nullptr);

    about.show();
    QWidget* first = about.window();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    // Closing must hide the widget without deleting it: the pointer is used again right after, and
    // the second show has to bring back the same window.
    first->close();
    EXPECT_FALSE(first->isVisible());

    about.show();
    EXPECT_EQ(about.window(), first);
    EXPECT_TRUE(first->isVisible());
    // Centred, with its frame, on the visible frame of the only screen, converted to Qt's top-left
    // coordinates.
    const Rect expected = AppScreen::toQt(*AboutWindow::placement(
        Size{double(first->width()), double(first->frameGeometry().height())}, fake.screens.front()));
    EXPECT_NEAR(first->x(), expected.minX(), 1);
    EXPECT_NEAR(first->y(), expected.minY(), 1);

    // A bar taking the lower part of the screen: the window fits above it and scrolls.
    const Rect bar(2200, 20, 720, 400);
    // The bar ends at 20 + 400 = 420 and the visible frame at 1000, which leaves 580 for the
    // window.
    about.show(bar);
    EXPECT_EQ(about.window(), first);
    const QRect shown = first->geometry();
    const Rect barQt = AppScreen::toQt(bar);
    // One row is trimmed from the bottom of the window, so an overlap of a single pixel from
    // rounding to whole coordinates is tolerated.
    EXPECT_FALSE(shown.adjusted(0, 0, 0, -1).intersects(
        QRect(int(barQt.minX()), int(barQt.minY()), int(barQt.width()), int(barQt.height()))))
        << shown.y() << " " << shown.height() << " " << barQt.minY();
    EXPECT_LE(shown.height(), 580);
    EXPECT_GE(shown.y(), AppScreen::toQt(fake.screens.front().visibleFrame).minY() - 1) << "on the screen";
}

}  // namespace
}  // namespace orvane
