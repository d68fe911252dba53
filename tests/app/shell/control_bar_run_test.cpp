// The control bar in the running program on a private X screen: where it stands at launch and
// after the user moved it, the cards the command line opens, and its controls driven from
// outside the process.
#include <gtest/gtest.h>

#include <QString>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/desk_style.h"
#include "app/model/look_store.h"
#include "app/model/record_settings.h"
#include "app/ui/cards/style_card.h"
#include "platform/defaults/json_file_defaults.h"
#include "tests/support/app_process.h"
#include "tests/support/key_presses.h"
#include "tests/support/program_on_x.h"
#include "tests/support/x_desktop.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::poll;
using testing::shownWindows;
using testing::XWindow;

constexpr int kBarScreenWidth = 1280;
constexpr int kBarScreenHeight = 720;

class ControlBarRunTest : public testing::RunningProgramOnXTest {
protected:
    ControlBarRunTest(int width = kBarScreenWidth, int height = kBarScreenHeight)
        : RunningProgramOnXTest(width, height) {}

    static std::optional<XWindow> barAtHome() {
        return testing::controlBarAtHome(kBarScreenWidth, kBarScreenHeight);
    }
    static std::optional<XWindow> shownAt(int x, int y, int width, int height) {
        for (const XWindow& w : shownWindows())
            if (w.x == x && w.y == y && w.width == width && w.height == height) return w;
        return std::nullopt;
    }
};

TEST_F(ControlBarRunTest, TheBarStartsHomeUnlessHiddenAndComesBackWhereTheUserLeftIt) {
    start({});
    ASSERT_TRUE(waitFor("launch: ready=")) << out();
    EXPECT_NE(out().find("bar: home, low in the middle of "), std::string::npos) << out();
    std::optional<XWindow> bar;
    ASSERT_TRUE(poll([&] { return (bar = barAtHome()).has_value(); }, 30))
        << testing::run("xwininfo -root -tree");
    testing::screenshot("bar-home");
    ASSERT_EQ(stop(), 0);

    start({"--no-panel"});
    ASSERT_TRUE(waitFor("launch: ready=")) << out();
    testing::linger(2);
    EXPECT_FALSE(shownAt(bar->x, bar->y, bar->width, bar->height)) << testing::run("xwininfo -root -tree");
    EXPECT_EQ(out().find("bar: home"), std::string::npos) << out();
    ASSERT_EQ(stop(), 0);

    // Moved up and to the left, as the end of a drag leaves it; the button is up at once, so the
    // drop follows.
    start({});
    ASSERT_TRUE(poll([&] { return (bar = barAtHome()).has_value(); }, 90)) << out();
    const int x = bar->x - 300;
    const int y = bar->y - 200;
    testing::moveWindow(*bar, x, y);
    ASSERT_TRUE(poll([&] { return shownAt(x, y, bar->width, bar->height).has_value(); }, 10));
    ASSERT_TRUE(poll(
        [&] {
            JsonFileDefaults stored(defaultsFile());
            return stored.getData("controlBarPlace").has_value();
        },
        10))
        << testing::readAll(defaultsFile());
    ASSERT_EQ(stop(), 0) << out();
    EXPECT_NE(testing::readAll(defaultsFile()).find("controlBarPlace"), std::string::npos);

    start({});
    ASSERT_TRUE(waitFor("bar: back where it was left, on ")) << out();
    EXPECT_TRUE(poll([&] { return shownAt(x, y, bar->width, bar->height).has_value(); }, 30))
        << testing::run("xwininfo -root -tree");
    testing::screenshot("bar-back");
}

TEST_F(ControlBarRunTest, OpenCardNamesTheCardsOrOpensTheStyleCardAtTheBar) {
    // Said at once by the command line and again by the bar when the card would open.
    start({"--open-card", "nonsense"});
    const std::string line = "open-card: no card nonsense (light, style, stickers, stage)\n";
    ASSERT_TRUE(poll(
        [&] {
            const std::string log = out();
            const auto first = log.find(line);
            return first != std::string::npos && log.find(line, first + 1) != std::string::npos;
        },
        90))
        << out();
    ASSERT_EQ(stop(), 0);

    // Paused at once, so no stage window is born where the card opens.
    start({"--open-card", "style", "--pause-after", "0"});
    std::optional<XWindow> bar;
    ASSERT_TRUE(poll([&] { return (bar = barAtHome()).has_value(); }, 90)) << out();
    // The card's popover: a new window beside the bar, over its width, above it as the bar
    // stands low on the screen.
    std::optional<XWindow> card;
    ASSERT_TRUE(poll(
        [&] {
            for (const XWindow& w : shownWindows())
                if (w.id != bar->id && w.x >= bar->x - 200 && w.x + w.width <= bar->x + bar->width + 200 &&
                    w.y + w.height <= bar->y + 24 && w.height > 100 && w.width < kBarScreenWidth)
                    card = w;
            return card.has_value();
        },
        30))
        << testing::run("xwininfo -root -tree") << out();
    testing::screenshot("bar-style-card");
}

TEST_F(ControlBarRunTest, UnderAnOpenCardTheEnvironmentChangesTheStyleThenTheMode) {
    // The style of the command line does not persist, so the hook may change it.
    start({"--open-card", "style", "--style", "today"},
          {"ORVANE_CARD_THEN=office98", "ORVANE_THEN_MODE=sound"});
    ASSERT_TRUE(waitFor("launch: ready=")) << out();
    ASSERT_TRUE(waitFor("style: office98\n", 60)) << out();
    ASSERT_TRUE(waitFor("mode=sound ", 60)) << out();
    const std::string log = out();
    EXPECT_LT(log.find("style: office98\n"), log.find("mode=sound ")) << log;
    ASSERT_EQ(stop(), 0);

    // A stored style is the user's: the hook leaves it, and the mode with it.
    start({"--open-card", "style"}, {"ORVANE_CARD_THEN=office98", "ORVANE_THEN_MODE=sound"});
    ASSERT_TRUE(waitFor("launch: ready=")) << out();
    testing::linger(10);
    EXPECT_EQ(out().find("style: office98"), std::string::npos) << out();
    EXPECT_EQ(out().find("mode=sound "), std::string::npos) << out();
}

// The same with a session bus of its own, on which the program shows its controls to assistive
// technologies.
class ControlBarFromOutsideTest : public ControlBarRunTest {
protected:
    using ControlBarRunTest::ControlBarRunTest;

    void SetUp() override {
        session_ = std::make_unique<testing::AccessibleSession>();
        if (!session_->ok()) GTEST_SKIP() << session_->error();
        ControlBarRunTest::SetUp();
    }
    void TearDown() override {
        ControlBarRunTest::TearDown();
        session_.reset();
    }

    // Clicks the middle of the control with this accessible name, as the user would.
    static void clickNamed(const std::string& name) { ASSERT_TRUE(testing::clickNamed(name)) << name; }

    std::unique_ptr<testing::AccessibleSession> session_;
};

TEST_F(ControlBarFromOutsideTest, AClickOnAModeByItsNameSwitchesTheStageAndTheEffectMenuWritesTheLook) {
    start({});
    ASSERT_TRUE(waitFor("launch: ready=")) << out();
    ASSERT_TRUE(poll([&] { return barAtHome().has_value(); }, 30));
    clickNamed("Окна + звук");
    // The first status line written after the click.
    const std::size_t clicked = out().size();
    ASSERT_TRUE(poll([&] { return out().find("mode=sound ", clicked) != std::string::npos; }, 30)) << out();
    EXPECT_EQ(out().find("mode=motion ", out().find("mode=sound ", clicked)), std::string::npos) << out();

    ASSERT_EQ(stop(), 0) << out();

    // The effect chip stands in the bar of the effect preview.
    start({"--mode", "preview"});
    ASSERT_TRUE(waitFor("launch: ready=")) << out();
    ASSERT_TRUE(poll([&] { return barAtHome().has_value(); }, 30));
    // The effect chip names the effect; its menu is worked with the keys: its first row is "no
    // effect", the next the first effect, Night Vision.
    const std::size_t shown = shownWindows().size();
    clickNamed("Без эффекта");
    ASSERT_TRUE(poll([&] { return shownWindows().size() > shown; }, 10));
    testing::linger(0.5);
    testing::run("xdotool key Down Down Return");
    testing::linger(2);
    testing::screenshot("bar-effect-chosen");
    ASSERT_EQ(stop(), 0) << out();
    JsonFileDefaults stored(defaultsFile());
    EXPECT_EQ(LookStore::load(stored).effects.effect, "nightVision") << testing::readAll(defaultsFile());
}

// The bar's menus and cards are found from the application down, as a screen reader walks the
// program: the camera menu's rows, the style card's add button, era tiles and wallpapers, and in
// the take setup the stage card's tiles and style line, each under its name and role.
TEST_F(ControlBarFromOutsideTest, TheBarsMenusAndCardsAreFoundByTheirNames) {
    using Node = testing::AccessibilityBus::Node;
    start({"--style", "office98"});
    ASSERT_TRUE(waitFor("launch: ready=")) << out();
    testing::AccessibilityBus bus;
    ASSERT_TRUE(bus.ok()) << "no accessibility bus";
    const auto await = [&](const std::string& name, const std::string& role) {
        std::optional<Node> found;
        poll([&] { return (found = bus.find(name, role)).has_value(); }, 30);
        return found;
    };
    const auto findAll = [&](const Node& root, const std::vector<testing::AccessibilityBus::Wanted>& wanted) {
        const auto found = bus.findEachIn(root, wanted);
        for (std::size_t i = 0; i < wanted.size(); ++i)
            EXPECT_TRUE(found[i].has_value()) << "no " << wanted[i].role << " named " << wanted[i].name;
    };

    const auto camera = await("Тестовая картинка", "push button");
    ASSERT_TRUE(camera.has_value()) << out();
    ASSERT_TRUE(bus.act(*camera, "Press"));
    const auto video = await("Открыть видеофайл…", "menu item");
    ASSERT_TRUE(video.has_value()) << out();
    EXPECT_TRUE(bus.find("Выключить камеру", "menu item").has_value());
    testing::screenshot("bar-camera-menu-on-the-bus");
    ASSERT_TRUE(testing::pressKeys({testing::kEscape}));
    ASSERT_TRUE(poll([&] { return !bus.find("Открыть видеофайл…", "menu item"); }, 30));

    const auto styleChip = await(DeskStyle::named(DeskStyle::ID::office98).shortName, "push button");
    ASSERT_TRUE(styleChip.has_value()) << out();
    ASSERT_TRUE(bus.act(*styleChip, "Press"));
    const auto styleCard = await(StyleCard::noun().toStdString(), "panel");
    ASSERT_TRUE(styleCard.has_value()) << out();
    std::vector<testing::AccessibilityBus::Wanted> styleControls = {
        {"Добавить обои", "push button"}, {"Обои 1/2", "push button"}, {"Машина времени", "push button"}};
    for (const DeskStyle& era : styleCardEras())
        styleControls.push_back({era.title + ", " + era.mark(), "push button"});
    findAll(*styleCard, styleControls);
    testing::screenshot("bar-style-card-on-the-bus");
    ASSERT_EQ(stop(), 0) << out();

    start({"--style", "office98"});
    ASSERT_TRUE(waitFor("launch: ready=")) << out();
    const auto record = await("Запись", "push button");
    ASSERT_TRUE(record.has_value()) << out();
    ASSERT_TRUE(bus.act(*record, "Press"));
    ASSERT_TRUE(waitFor("record setup: open on ")) << out();
    const std::string chip =
        DeskStyle::named(DeskStyle::ID::office98).shortName + " · " +
        QString::fromStdString(title(RecordSettings::Stage::desktop, true)).toLower().toStdString();
    const auto stageChip = await(chip, "push button");
    ASSERT_TRUE(stageChip.has_value()) << out();
    ASSERT_TRUE(bus.act(*stageChip, "Press"));
    const auto stageCard = await("В файле", "panel");
    ASSERT_TRUE(stageCard.has_value()) << out();
    std::vector<testing::AccessibilityBus::Wanted> stageControls = {
        {"Стиль — " + DeskStyle::named(DeskStyle::ID::office98).shortName + " · сменить", "push button"}};
    for (const auto stage : {RecordSettings::Stage::desktop, RecordSettings::Stage::tidy,
                             RecordSettings::Stage::backdrop, RecordSettings::Stage::alpha})
        stageControls.push_back({title(stage, true), "radio button"});
    findAll(*stageCard, stageControls);
    testing::screenshot("bar-stage-card-on-the-bus");
    ASSERT_EQ(stop(), 0) << out();
}

// On a screen wide enough for the bar's titles, the light module of the take setup reaches
// assistive tools as two controls under their own names, with their roles and actions; running
// the sun's toggle switches the light on.
class WideBarFromOutsideTest : public ControlBarFromOutsideTest {
protected:
    WideBarFromOutsideTest() : ControlBarFromOutsideTest(2560, 1440) {}
};

TEST_F(WideBarFromOutsideTest, TheLightsSunAndTitleAreTwoControlsWithTheirActions) {
    start({});
    ASSERT_TRUE(waitFor("launch: ready=")) << out();
    testing::AccessibilityBus bus;
    ASSERT_TRUE(bus.ok()) << "no accessibility bus";
    // The take setup, where the light module stands, opens from the bar's record button.
    std::optional<testing::AccessibilityBus::Node> record;
    ASSERT_TRUE(poll([&] { return (record = bus.find("Запись")).has_value(); }, 30));
    ASSERT_TRUE(bus.act(*record, "Press"));
    ASSERT_TRUE(waitFor("record setup: open on ")) << out();
    std::optional<testing::AccessibilityBus::Node> sun;
    std::optional<testing::AccessibilityBus::Node> title;
    ASSERT_TRUE(poll([&] { return (sun = bus.find("Свет")) && (title = bus.find("Настройки света")); }, 30));
    EXPECT_EQ(bus.role(*sun), "check box");
    EXPECT_EQ(bus.role(*title), "push button");
    const auto has = [](const std::vector<std::string>& names, const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    EXPECT_TRUE(has(bus.actions(*sun), "Toggle"));
    EXPECT_TRUE(has(bus.actions(*title), "Press"));
    const auto sunAt = bus.extents(*sun);
    const auto titleAt = bus.extents(*title);
    ASSERT_TRUE(sunAt && titleAt);
    EXPECT_GT(sunAt->width, 0);
    EXPECT_LE(sunAt->x + sunAt->width, titleAt->x);

    ASSERT_TRUE(bus.act(*sun, "Toggle"));
    EXPECT_TRUE(poll(
        [&] {
            JsonFileDefaults stored(defaultsFile());
            return stored.getBool("lightSwitchedOn").value_or(false);
        },
        30))
        << testing::readAll(defaultsFile());
}

}  // namespace
}  // namespace orvane
