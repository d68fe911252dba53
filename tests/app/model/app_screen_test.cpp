#include "app/model/app_screen.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cstdlib>
#include <memory>

#include "app/model/model_config.h"
#include "platform/screens/screens_fake.h"
#include "platform/screens/screens_qt.h"
#include "platform/defaults/in_memory_defaults.h"
#include "tests/support/display_server.h"

namespace orvane {
namespace {

ScreenInfo screen(Rect frame, Rect visible, std::optional<std::string> identity, std::string name,
                  std::string output) {
    return ScreenInfo{frame, visible, 1, std::move(identity), std::move(name), std::move(output)};
}

// A laptop panel (primary), a large monitor to its right and a display without identity to its left.
class AppScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        ModelConfig::install({});
        fake.screens = {
            screen(Rect(0, 0, 1440, 900), Rect(0, 0, 1440, 875), "id-a", "Встроенный дисплей", "eDP-1"),
            screen(Rect(1440, 0, 2560, 1440), Rect(1440, 0, 2560, 1415), "id-b", "DELL U2720Q (DP-1)",
                   "DP-1"),
            screen(Rect(-1920, 0, 1920, 1080), Rect(-1920, 0, 1920, 1080), std::nullopt, "Virtual",
                   "VIRTUAL1"),
        };
        fake.mainIndex = 0;
        defaults = std::make_shared<InMemoryDefaults>();
        UserDefaults::setStandard(defaults);
        Screens::setShared(&fake);
        AppScreen::reset();
    }
    void TearDown() override {
        Screens::setShared(nullptr);
        AppScreen::reset();
        UserDefaults::setStandard(nullptr);
        ModelConfig::install({});
    }

    std::string currentName() {
        auto s = AppScreen::current();
        return s ? s->name : "none";
    }
    std::string controlsName() {
        auto s = AppScreen::controls();
        return s ? s->name : "none";
    }

    FakeScreens fake;
    std::shared_ptr<InMemoryDefaults> defaults;
};

TEST_F(AppScreenTest, DeveloperChoiceByPositionThenByName) {
    struct Case {
        const char* choice;
        const char* expected;
    };
    const Case cases[] = {
        {"2", "DELL U2720Q (DP-1)"},
        {"+2", "DELL U2720Q (DP-1)"},
        {"3", "Virtual"},
        {"dell", "DELL U2720Q (DP-1)"},
        {"ВСТРОЕННЫЙ", "Встроенный дисплей"},
        // Out of range, so tried as part of a name: the monitor's model holds a 0.
        {"0", "DELL U2720Q (DP-1)"},
        {"4", "none"},
        {"-1", "DELL U2720Q (DP-1)"},
        {"-5", "none"},
        {"2x", "none"},
        {"99999999999999999999", "none"},
        {"", "none"},
    };
    for (const Case& c : cases) {
        auto s = AppScreen::pick(fake.screens, c.choice);
        EXPECT_EQ(s ? s->name : "none", c.expected) << "choice " << c.choice;
    }
}

TEST_F(AppScreenTest, StageScreenOrder) {
    EXPECT_EQ(currentName(), "Встроенный дисплей");

    defaults->set(AppScreen::kStageDisplayKey, "id-b");
    EXPECT_EQ(currentName(), "DELL U2720Q (DP-1)");

    ModelConfig config;
    config.screen = "3";
    ModelConfig::install(config);
    AppScreen::reset();
    EXPECT_EQ(currentName(), "Virtual");
    // The command line replaces the environment's choice.
    AppScreen::setChoice("1");
    EXPECT_EQ(currentName(), "Встроенный дисплей");
    // An empty choice counts as none: the remembered screen holds.
    AppScreen::setChoice("");
    EXPECT_EQ(currentName(), "DELL U2720Q (DP-1)");

    // A remembered display that is not connected falls back to the main screen, then the first.
    defaults->set(AppScreen::kStageDisplayKey, "id-gone");
    fake.mainIndex = 1;
    EXPECT_EQ(currentName(), "DELL U2720Q (DP-1)");
    fake.mainIndex.reset();
    EXPECT_EQ(currentName(), "Встроенный дисплей");
    fake.screens.clear();
    EXPECT_EQ(currentName(), "none");
}

TEST_F(AppScreenTest, ControlsFollowChoiceThenBarThenPointer) {
    auto bar = std::make_shared<FakeScreenWindow>(Rect(-1000, 500, 400, 60), "VIRTUAL1");
    AppScreen::setBar(bar);
    fake.pointerAt = Point{2000, 700};
    EXPECT_EQ(controlsName(), "Virtual");

    bar->visible = false;
    EXPECT_EQ(controlsName(), "DELL U2720Q (DP-1)");

    fake.pointerAt.reset();
    defaults->set(AppScreen::kStageDisplayKey, "id-b");
    EXPECT_EQ(controlsName(), "DELL U2720Q (DP-1)");

    bar->visible = true;
    AppScreen::setChoice("1");
    EXPECT_EQ(controlsName(), "Встроенный дисплей");
}

TEST_F(AppScreenTest, PointerOnAnEdge) {
    struct Case {
        Point p;
        const char* expected;
    };
    // The top edge of a screen is on it, the bottom edge is not, as pointer positions name
    // the pixel above them.
    const Case cases[] = {
        {{0, 900}, "Встроенный дисплей"},  {{0, 0}, "none"},        {{1439, 1}, "Встроенный дисплей"},
        {{1440, 1}, "DELL U2720Q (DP-1)"}, {{-1, 1080}, "Virtual"}, {{-1, 1081}, "none"},
    };
    for (const Case& c : cases) {
        fake.pointerAt = c.p;
        auto s = AppScreen::underPointer();
        EXPECT_EQ(s ? s->name : "none", c.expected) << c.p.x << "," << c.p.y;
    }
}

TEST_F(AppScreenTest, RememberStoresIdentityAndEndsTheChoice) {
    AppScreen::setChoice("3");
    AppScreen::remember(fake.screens[1]);
    EXPECT_EQ(defaults->getString(AppScreen::kStageDisplayKey), "id-b");
    EXPECT_EQ(defaults->getString(AppScreen::kStageDisplayNameKey), "DELL U2720Q (DP-1)");
    EXPECT_EQ(currentName(), "DELL U2720Q (DP-1)");

    // A screen without identity can be the stage for the run but is never stored.
    AppScreen::setChoice("3");
    EXPECT_EQ(currentName(), "Virtual");
    AppScreen::remember(fake.screens[2]);
    EXPECT_EQ(defaults->getString(AppScreen::kStageDisplayKey), "id-b");
    EXPECT_EQ(currentName(), "DELL U2720Q (DP-1)");
}

TEST_F(AppScreenTest, FirstLaunchRemembersTheScreenUnderThePointerButNotACommandLineScreen) {
    fake.pointerAt = Point{2000, 700};
    AppScreen::setChoice("1");
    AppScreen::settleFirstLaunch();
    AppScreen::keepFirstLaunch();
    EXPECT_FALSE(defaults->get(AppScreen::kStageDisplayKey));

    // The next launch, without the switch: a run that stores nothing has the screen as its
    // stage, and leaves it unstored.
    AppScreen::reset();
    AppScreen::settleFirstLaunch();
    EXPECT_EQ(currentName(), "DELL U2720Q (DP-1)");
    EXPECT_FALSE(defaults->get(AppScreen::kStageDisplayKey));
    EXPECT_FALSE(defaults->get(AppScreen::kStageDisplayNameKey));
    AppScreen::keepFirstLaunch();
    EXPECT_EQ(defaults->getString(AppScreen::kStageDisplayKey), "id-b");

    // Later launches keep what is stored.
    fake.pointerAt = Point{10, 10};
    AppScreen::settleFirstLaunch();
    AppScreen::keepFirstLaunch();
    EXPECT_EQ(defaults->getString(AppScreen::kStageDisplayKey), "id-b");

    // No pointer: the main screen.
    defaults->remove(AppScreen::kStageDisplayKey);
    fake.pointerAt.reset();
    AppScreen::settleFirstLaunch();
    AppScreen::keepFirstLaunch();
    EXPECT_EQ(defaults->getString(AppScreen::kStageDisplayKey), "id-a");
}

TEST(AppScreenPlacement, Geometry) {
    const ScreenInfo target = screen(Rect(1440, 0, 2560, 1440), Rect(1440, 0, 2560, 1415), "b", "B", "DP-1");
    const Rect sourceVisible(0, 0, 1440, 875);
    struct Case {
        const char* what;
        Rect window;
        std::optional<Rect> source;
        std::optional<Rect> expected;
    };
    const Case cases[] = {
        {"centre already on the target, even hanging over", Rect(1000, 100, 1000, 400), sourceVisible,
         std::nullopt},
        {"larger than the target is shrunk and centred", Rect(-3000, 0, 3000, 2000), std::nullopt,
         Rect(1440, 0, 2560, 1415)},
        {"top right corner stays top right", Rect(1040, 575, 400, 300), sourceVisible,
         Rect(1440 + 2560 - 400, 1415 - 300, 400, 300)},
        {"bottom left corner stays bottom left", Rect(0, 0, 400, 300), sourceVisible,
         Rect(1440, 0, 400, 300)},
        {"no source is centred", Rect(100, 100, 400, 300), std::nullopt, Rect(1440 + 1080, 557.5, 400, 300)},
        {"a source no larger than the window is centred", Rect(100, 100, 400, 300), Rect(0, 0, 400, 900),
         Rect(1440 + 1080, 557.5, 400, 300)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppScreen::placement(c.window, target, c.source), c.expected) << c.what;
}

TEST_F(AppScreenTest, BringOverMovesOnlyWindowsOffTheControlsScreen) {
    auto bar = std::make_shared<FakeScreenWindow>(Rect(2000, 20, 400, 60), "DP-1");
    AppScreen::setBar(bar);

    FakeScreenWindow stays(Rect(1000, 100, 1000, 400));
    AppScreen::bringOver(stays);
    EXPECT_EQ(stays.framesSet, 0);

    // Top right of the panel's visible frame lands top right on the monitor.
    FakeScreenWindow moves(Rect(1040, 575, 400, 300));
    AppScreen::bringOver(moves);
    EXPECT_EQ(moves.frame(), Rect(1440 + 2560 - 400, 1415 - 300, 400, 300));

    // Off every screen: the screen the window reports gives the source area.
    FakeScreenWindow lost(Rect(1040, 5000, 400, 300), "eDP-1");
    AppScreen::bringOver(lost);
    EXPECT_EQ(lost.frame(), Rect(1440 + 2560 - 400, 1415 - 300, 400, 300));

    fake.screens.clear();
    fake.mainIndex.reset();
    FakeScreenWindow nowhere(Rect(0, 0, 10, 10));
    AppScreen::bringOver(nowhere);
    EXPECT_EQ(nowhere.framesSet, 0);
}

TEST(ScreenSpace, FlipsAgainstThePrimaryScreen) {
    // The primary screen sits right of a taller one in Qt's layout.
    const ScreenSpace space{Rect(1920, 0, 1440, 900)};
    EXPECT_EQ(space.fromQt(Rect(1920, 0, 1440, 900)), Rect(0, 0, 1440, 900));
    EXPECT_EQ(space.fromQt(Rect(0, 0, 1920, 1080)), Rect(-1920, -180, 1920, 1080));
    EXPECT_EQ(space.fromQt(Rect(2020, 100, 200, 50)), Rect(100, 750, 200, 50));
    EXPECT_EQ(space.toQt(Rect(100, 750, 200, 50)), Rect(2020, 100, 200, 50));
    EXPECT_EQ(space.fromQt(Point{1920, 0}), (Point{0, 900}));
    EXPECT_EQ(space.toQt(Point{0, 900}), (Point{1920, 0}));
}

TEST(QtScreens, EdidIdentity) {
    std::vector<std::uint8_t> edid(256, 0);
    const std::uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::copy(header, header + 8, edid.begin());
    edid[12] = 0x42;  // serial number
    const auto id = QtScreens::identityFromEdid(edid);
    ASSERT_TRUE(id);
    auto other = edid;
    other[12] = 0x43;
    EXPECT_NE(QtScreens::identityFromEdid(other), id);
    // Extension blocks do not change who the monitor is.
    other = edid;
    other[200] = 1;
    EXPECT_EQ(QtScreens::identityFromEdid(other), id);
    EXPECT_FALSE(QtScreens::identityFromEdid(std::span(edid).first(127)));
    edid[0] = 1;
    EXPECT_FALSE(QtScreens::identityFromEdid(edid));
}

TEST(QtScreens, NamesAScreenByItsMonitorElseByItsPlace) {
    std::vector<std::uint8_t> edid(128, 0);
    const std::uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::copy(header, header + 8, edid.begin());
    EXPECT_FALSE(QtScreens::nameFromEdid(edid));
    // A serial-number descriptor first, then the name descriptor in the third place.
    const std::uint8_t serial[] = {0, 0, 0, 0xFF, 0, '1', '2', '3', 0x0A};
    std::copy(std::begin(serial), std::end(serial), edid.begin() + 54);
    const std::uint8_t name[] = {0, 0, 0, 0xFC, 0, 'D', 'E', 'L', 'L', ' ', 'U', '2', '7', 0x0A, ' ', ' ', ' ', ' '};
    std::copy(std::begin(name), std::end(name), edid.begin() + 90);
    EXPECT_EQ(QtScreens::nameFromEdid(edid), "DELL U27");
    EXPECT_FALSE(QtScreens::nameFromEdid(std::span(edid).first(100)));

    EXPECT_EQ(QtScreens::displayName("DELL U27", 2), "DELL U27");
    EXPECT_EQ(QtScreens::displayName(std::nullopt, 1), "Экран 1");
    EXPECT_EQ(QtScreens::displayName(std::string(), 3), "Экран 3");
}

// The real backend on a private X server: one screen, in model points, with an identity even
// though a virtual display has no EDID.
TEST(QtScreens, ListsTheXServersScreen) {
    testing::XvfbServer x(800, 600);
    ASSERT_TRUE(x.ok()) << x.error();
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    QtScreens screens;
    const auto list = screens.list();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].frame, Rect(0, 0, 800, 600));
    ASSERT_TRUE(list[0].identity);
    EXPECT_FALSE(list[0].identity->empty());
    EXPECT_EQ(screens.mainScreen(), list[0]);
    EXPECT_EQ(screens.space().primary, Rect(0, 0, 800, 600));
    const auto pointer = screens.pointer();
    ASSERT_TRUE(pointer);
    EXPECT_TRUE(AppScreen::pick(list, "1"));
    // A virtual display has no monitor name: people see its place, and its output still picks it.
    EXPECT_EQ(list[0].name, "Экран 1");
    EXPECT_NE(list[0].output, list[0].name);
    EXPECT_EQ(AppScreen::pick(list, list[0].output), list[0]);
}

}  // namespace
}  // namespace orvane
