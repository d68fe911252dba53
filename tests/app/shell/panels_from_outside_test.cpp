// The settings window and the fine-tuning panel driven from outside through the accessibility
// bus, as a screen reader or a scripted check drives them, in the running program on a private
// X screen, bare or under openbox: the search typed or set as an assistive tool sets text, a
// switch flipped by its "Toggle" action, and the effect settings' groups found under their
// section's name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/model/look_store.h"
#include "platform/defaults/json_file_defaults.h"
#include "tests/support/key_presses.h"
#include "tests/support/program_on_x.h"
#include "tests/support/x_desktop.h"

namespace orvane::panels_from_outside {
namespace {

using testing::poll;
using Node = testing::AccessibilityBus::Node;

class PanelsFromOutsideTest : public testing::RunningProgramUnderWindowManagerTest {
protected:
    PanelsFromOutsideTest() : RunningProgramUnderWindowManagerTest(1600, 1000) {}

    void SetUp() override {
        session_ = std::make_unique<testing::AccessibleSession>();
        if (!session_->ok()) GTEST_SKIP() << session_->error();
        RunningProgramUnderWindowManagerTest::SetUp();
    }
    void TearDown() override {
        RunningProgramUnderWindowManagerTest::TearDown();
        session_.reset();
    }

    std::string shot(const std::string& name) const { return name + (GetParam() ? "-openbox" : "-bare"); }

    // The first accessible of this name (and role), once it is there.
    template <class Find>
    static std::optional<Node> await(Find find) {
        std::optional<Node> found;
        poll([&] { return (found = find()).has_value(); }, 30);
        return found;
    }

    // A click in the middle of the control, where the bus says it stands, as a user would.
    static bool clickOn(const testing::AccessibilityBus& bus, const Node& control) {
        const auto at = bus.extents(control);
        return at && at->width > 0 && testing::clickAt(at->x + at->width / 2, at->y + at->height / 2);
    }

    static bool contains(const std::vector<std::string>& names, const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    }

    std::unique_ptr<testing::AccessibleSession> session_;
};

// The search filters the sidebar whether typed or set by an assistive tool: the rows leave the
// accessible tree of the window (none named "Запись" is left in it; the bar's own button of
// that name is another window) while "Ничего не найдено" shows, and emptied again the rows come
// back.
TEST_P(PanelsFromOutsideTest, TheSettingsSearchFiltersTheSidebarsAccessibleRows) {
    start({"--settings"});
    ASSERT_TRUE(waitFor("launch: ready=")) << out();
    testing::AccessibilityBus bus;
    ASSERT_TRUE(bus.ok()) << "no accessibility bus";
    const auto window = await([&] { return bus.window("Общие"); });
    ASSERT_TRUE(window.has_value()) << out();
    const auto found =
        bus.findEachIn(*window, {{"Поиск", "text"}, {"Разделы", "list"}, {"Ничего не найдено", "label"}});
    const auto& [search, list, nothing] = std::tie(found[0], found[1], found[2]);
    ASSERT_TRUE(search && list && nothing);
    EXPECT_TRUE(contains(bus.childNames(*list), "Запись"));
    EXPECT_FALSE(bus.has(*nothing, "showing"));

    struct Way {
        const char* name;
        std::function<bool()> search;
    };
    const Way ways[] = {
        {"typed",
         [&] {
             constexpr std::uint32_t z = 'z';
             return clickOn(bus, *search) && testing::pressKeys({z}) && testing::pressKeys({z}) &&
                    testing::pressKeys({z});
         }},
        {"set", [&] { return bus.setText(*search, "zzz"); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        ASSERT_TRUE(way.search());
        EXPECT_TRUE(poll([&] { return bus.childNames(*list).empty() && bus.has(*nothing, "showing"); }, 10));
        EXPECT_FALSE(bus.has(*list, "showing"));
        EXPECT_FALSE(bus.findIn(*window, "Запись").has_value());
        testing::screenshot(shot(std::string("settings-search-zzz-") + way.name));

        ASSERT_TRUE(bus.setText(*search, ""));
        EXPECT_TRUE(poll([&] { return contains(bus.childNames(*list), "Запись"); }, 10));
        EXPECT_TRUE(bus.has(*list, "showing"));
        EXPECT_FALSE(bus.has(*nothing, "showing"));
    }
    EXPECT_EQ(stop(), 0) << out();
}

// In the fine-tuning panel, opened from the settings' "Дополнительно" page: the "Эхо" switch
// flipped by its "Toggle" action changes the look, so "Сбросить все настройки" becomes enabled
// and the stored look has the echo off, and its press brings the echo back; the effect
// settings' fifteen groups stand in their order under the section named "Настройки эффектов".
TEST_P(PanelsFromOutsideTest, TheEchoToggleReachesTheLookAndTheEffectGroupsStandUnderTheirSection) {
    start({"--settings"});
    ASSERT_TRUE(waitFor("launch: ready=")) << out();
    testing::AccessibilityBus bus;
    ASSERT_TRUE(bus.ok()) << "no accessibility bus";
    const auto settings = await([&] { return bus.window("Общие"); });
    ASSERT_TRUE(settings.has_value()) << out();
    const auto more = bus.findIn(*settings, "Дополнительно", "list item");
    ASSERT_TRUE(more.has_value());
    ASSERT_TRUE(clickOn(bus, *more));
    const auto open = await([&] { return bus.findIn(*settings, "Открыть", "push button"); });
    ASSERT_TRUE(open.has_value()) << out();
    ASSERT_TRUE(bus.act(*open, "Press"));

    const auto panel = await([&] { return bus.window("Тонкая настройка (старая панель)"); });
    ASSERT_TRUE(panel.has_value()) << out();
    const auto found = bus.findEachIn(
        *panel,
        {{"Эхо", "check box"}, {"Сбросить все настройки", "push button"}, {"Настройки эффектов", "panel"}});
    const auto& [echo, reset, effects] = std::tie(found[0], found[1], found[2]);
    ASSERT_TRUE(echo && reset && effects);
    EXPECT_TRUE(bus.has(*echo, "checked"));
    EXPECT_TRUE(bus.has(*reset, "showing"));
    EXPECT_FALSE(bus.has(*reset, "enabled")) << "a fresh look is the defaults";

    const auto storedEcho = [&] {
        JsonFileDefaults stored(defaultsFile());
        return LookStore::load(stored).echo;
    };
    ASSERT_TRUE(bus.act(*echo, "Toggle"));
    EXPECT_TRUE(poll([&] { return bus.has(*reset, "enabled"); }, 10));
    EXPECT_FALSE(bus.has(*echo, "checked"));
    EXPECT_TRUE(poll([&] { return !storedEcho(); }, 10)) << testing::readAll(defaultsFile());
    testing::screenshot(shot("panel-echo-off"));

    ASSERT_TRUE(bus.act(*reset, "Press"));
    EXPECT_TRUE(poll([&] { return bus.has(*echo, "checked") && !bus.has(*reset, "enabled"); }, 10));
    EXPECT_TRUE(poll(storedEcho, 10)) << testing::readAll(defaultsFile());

    std::vector<std::string> groups;
    for (const auto& [name, role] : bus.namedUnder(*effects))
        if (role == "push button") groups.push_back(name);
    const std::vector<std::string> expected{
        "Модели нейросетей", "Night Vision",  "1-bit Dither",  "Blob Tracking",       "Blob · сцена",
        "CRT v2 · Lottes",   "Receipt Paper", "Depth Map",     "Символы (ASCII)",     "Collage Trail",
        "Specimen Scan",     "Slice Glitch",  "CCTV Tracking", "Datamosh v2 · кодек", "Datamosh"};
    EXPECT_EQ(groups, expected);
    EXPECT_EQ(stop(), 0) << out();
}

INSTANTIATE_TEST_SUITE_P(WindowManager, PanelsFromOutsideTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "openbox" : "none";
                         });

}  // namespace
}  // namespace orvane::panels_from_outside
