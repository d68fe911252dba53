#include "app/shell/about_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QUrl>
#include <cstdlib>
#include <memory>
#include <set>

#include "app/shell/app_info.h"
#include "app/model/app_screen.h"
#include "core/base/json.h"
#include "platform/screens/screens_fake.h"
#include "platform/defaults/in_memory_defaults.h"

namespace orvane {
namespace {

TEST(AboutView, VersionLineShowsADashForEachMissingValue) {
    struct Case {
        std::optional<std::string_view> shortVersion, build;
        std::string expected;
    };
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
    ASSERT_EQ(v.links.size(), 3u);
    EXPECT_EQ(v.links[1].label, "Поддержка");
    EXPECT_EQ(v.links[1].address, "https://orvane.app/support/");
    EXPECT_EQ(v.links[2].label, "Конфиденциальность");
    EXPECT_EQ(v.links[2].address, "https://orvane.app/privacy/");

    // The models and artwork rows lead, in their order, with their own texts.
    const std::vector<std::pair<std::string, std::string>> leading = {
        {"анимированные стикеры Telegram", "LGPL-2.1+"},
        {"видеостикеры Telegram (VP9)", "BSD-3-Clause"},
        {"эффект Depth Map (скачивается отдельно)", "Apache-2.0"},
        {"CCTV Tracking (скачивается отдельно)", "public domain"},
        {"распознавание звуков (скачивается отдельно)", "Apache-2.0"},
        {"эффект CRT v2", "public domain"},
    };
    ASSERT_GT(v.parts.size(), leading.size());
    for (std::size_t i = 0; i < leading.size(); ++i) {
        EXPECT_EQ(v.parts[i].what, leading[i].first) << i;
        EXPECT_EQ(v.parts[i].licence, leading[i].second) << i;
    }

    std::set<std::string> names;
    for (const AboutView::Part& p : v.parts) {
        EXPECT_TRUE(names.insert(p.name).second) << "twice: " << p.name;
        EXPECT_FALSE(p.what.empty() || p.licence.empty()) << p.name;
        const QUrl url(QString::fromStdString(p.link), QUrl::StrictMode);
        EXPECT_TRUE(url.isValid() && !url.isRelative() && !url.host().isEmpty()) << p.link;
    }
    // The libraries the program links, and nothing that is only used to build it.
    for (const char* library : {"Qt 6", "FFmpeg", "OpenCV", "dlib", "nlohmann-json", "Mesa (EGL, OpenGL)",
                                "PulseAudio", "libudev", "xcb", "OpenSSL", "zlib"})
        EXPECT_EQ(names.count(library), 1u) << library;
    for (const AboutView::Part& p : v.parts) EXPECT_EQ(p.name.find("Google"), std::string::npos) << p.name;
}

TEST(AboutWindow, PlacementCentresOnTheVisibleFrame) {
    ScreenInfo screen;
    screen.frame = Rect(1440, 0, 2560, 1440);
    screen.visibleFrame = Rect(1440, 0, 2560, 1400);
    EXPECT_EQ(AboutWindow::placement(Size{440, 600}, screen), Rect(2500, 400, 440, 600));
    EXPECT_EQ(AboutWindow::placement(Size{440, 600}, std::nullopt), std::nullopt);
}

class AboutWindowQt : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "about_window_test";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
        defaults = std::make_shared<InMemoryDefaults>();
        UserDefaults::setStandard(defaults);
        ScreenInfo second;
        second.frame = Rect(1920, 0, 1280, 1024);
        second.visibleFrame = Rect(1920, 0, 1280, 1000);
        second.name = "second";
        fake.screens = {second};
        fake.layout.primary = Rect(0, 0, 1920, 1080);
        Screens::setShared(&fake);
        AppScreen::reset();
    }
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
    EXPECT_EQ(image->width(), static_cast<int>(AboutView::kWidth * image->devicePixelRatio()));
    EXPECT_GT(image->height(), 300);
    EXPECT_EQ(about.window(), nullptr);

    about.show();
    QWidget* first = about.window();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    first->close();
    EXPECT_FALSE(first->isVisible());

    about.show();
    EXPECT_EQ(about.window(), first);
    EXPECT_TRUE(first->isVisible());
    // Centred on the visible frame of the only screen, converted to Qt's top-left coordinates.
    const Rect expected = AppScreen::toQt(
        *AboutWindow::placement(Size{double(first->width()), double(first->height())}, fake.screens.front()));
    EXPECT_NEAR(first->x(), expected.minX(), 1);
    EXPECT_NEAR(first->y(), expected.minY(), 1);
}

}  // namespace
}  // namespace orvane
