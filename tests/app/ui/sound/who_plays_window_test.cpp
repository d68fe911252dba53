/*
 * Tests the window around the panel that shows who is playing: where it opens, and how it
 * remembers being visible. savedFrame and firstFrame are static and are checked with plain
 * rectangles. The second test joins the model's toggle signal to the window and follows one panel
 * through toggle, show, a user's close and a snapshot, reading the stored flag after the toggles
 * and the close.
 */
#include "app/ui/sound/who_plays_window.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QWidget>
#include <memory>

#include "app/model/app_model.h"
#include "platform/defaults/in_memory_defaults.h"
#include "platform/screens/offscreen_application.h"

namespace orvane {
namespace {

// A stored frame is an array of x, y, width and height, as doubles or integers. One with a wrong
// length or type, an empty size or a place on no screen is refused as a whole, and the caller gets
// nullopt instead of a partly read frame.
TEST(WhoPlaysWindowTest, TheSavedFrameIsUsedOnlyWhenWholeAndOnAScreen) {
    const std::vector<Rect> screens{{0, 0, 1920, 1080}};
    struct Case {
        const char* name;
        std::optional<DefaultsValue> stored;
        std::optional<Rect> frame;
    };
    using A = DefaultsValue::Array;
    const std::vector<Case> cases{
        {"nothing stored", std::nullopt, std::nullopt},
        {"on the screen", A{100.0, 50.0, 500.0, 600.0}, Rect(100, 50, 500, 600)},
        {"integers read too", A{std::int64_t(10), std::int64_t(20), std::int64_t(500), std::int64_t(300)},
         Rect(10, 20, 500, 300)},
        {"off every screen", A{3000.0, 50.0, 500.0, 600.0}, std::nullopt},
        {"three numbers", A{1.0, 2.0, 3.0}, std::nullopt},
        {"a word inside", A{1.0, "x", 3.0, 4.0}, std::nullopt},
        {"empty size", A{1.0, 2.0, 0.0, 4.0}, std::nullopt},
        {"not an array", DefaultsValue("0 0 10 10"), std::nullopt},
    };
    for (const Case& c : cases) {
        InMemoryDefaults defaults;
        if (c.stored) defaults.set(WhoPlaysWindow::kFrameKey, *c.stored);
        EXPECT_EQ(WhoPlaysWindow::savedFrame(defaults, screens), c.frame) << c.name;
    }
    // The first frame sits 16 points in from the top left. With y pointing up, the area's top is
    // 30 + 1050 = 1080, so a height of 580 puts the origin at 1080 - 16 - 580 = 484.
    EXPECT_EQ(WhoPlaysWindow::firstFrame({500, 580}, {0, 30, 1920, 1050}),
              Rect(16, 1080 - 16 - 580, 500, 580));
}

TEST(WhoPlaysWindowTest, ToggleShowsHidesAndRemembersVisibilityKeepingTheWindow) {
    offscreenApplication();
    QTemporaryDir folder;
    AppModel::Environment env;
    env.defaults = std::make_shared<InMemoryDefaults>();
    env.presetFolder = folder.path().toStdString();
    AppModel model(std::move(env));
    // The window gets a store of its own, apart from the model's, so the flags read below can't
    // come from the model's settings.
    auto defaults = std::make_shared<InMemoryDefaults>();
    WhoPlaysWindow window(model, defaults);
    EXPECT_EQ(window.panel(), nullptr);
    // Constructing the window must not write the key: an absent value is distinct from a stored
    // false.
    EXPECT_FALSE(defaults->getBool(WhoPlaysWindow::kVisibleKey));

    QObject::connect(&model, &AppModel::onToggleWhoPlays, &window, &WhoPlaysWindow::toggle);
    // The signal is emitted directly, so toggle runs before the next line and no event loop is
    // needed.
    emit model.onToggleWhoPlays();
    ASSERT_NE(window.panel(), nullptr);
    QWidget* first = window.panel();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(first->windowTitle(), "Кто играет");
    EXPECT_EQ(defaults->getBool(WhoPlaysWindow::kVisibleKey), true);

    emit model.onToggleWhoPlays();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(defaults->getBool(WhoPlaysWindow::kVisibleKey), false);

    window.show();
    EXPECT_EQ(window.panel(), first);
    first->close();  // the user's close: the window stays for the next show
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(defaults->getBool(WhoPlaysWindow::kVisibleKey), false);
    window.show();
    EXPECT_EQ(window.panel(), first);
    EXPECT_TRUE(window.isVisible());

    const auto picture = window.snapshot();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width(), 500);
}

}  // namespace
}  // namespace orvane
