#include "app/shell/bar_export.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/model/app_model.h"
#include "app/model/app_screen.h"
#include "app/model/model_config.h"
#include "app/recording/take.h"
#include "app/ui/bar/bar_panel.h"
#include "app/ui/bar/status_menu.h"
#include "app/ui/control_bar_actions.h"
#include "app/ui/kit/snapshot_writer.h"
#include "platform/clock/fake_clock.h"
#include "platform/defaults/in_memory_defaults.h"
#include "platform/dispatch/fake_main_queue.h"
#include "platform/log/log.h"
#include "platform/screens/screens_fake.h"
#include "tests/app/light/widget_application.h"
#include "tests/app/model/scratch_model.h"
#include "tests/support/offscreen_gui.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using Control = ControlBarState::Control;

class BarExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::widgetApplication();
        ModelConfig::install({});
        screens.screens = {
            ScreenInfo{Rect(0, 0, 1440, 900), Rect(0, 25, 1440, 850), 1, "uuid-a", "A", "A-1"}};
        screens.layout.primary = Rect(0, 0, 1440, 900);
        Screens::setShared(&screens);
        UserDefaults::setStandard(std::make_shared<InMemoryDefaults>());
        AppScreen::reset();
        model = testing::scratchModel(scratch);
        bar = std::make_unique<ControlBar>(*model, ControlBar::Actions{});
        before = MainQueue::setShared(&queue);
    }
    void TearDown() override {
        MainQueue::setShared(before);
        bar.reset();
        Take::hidesChrome = false;
        Screens::setShared(nullptr);
        AppScreen::reset();
        UserDefaults::setStandard(nullptr);
        ModelConfig::install({});
    }

    // Runs the script up to `seconds` after its start.
    void runUntil(double seconds) {
        clock.setMediaTime(seconds);
        queue.drain();
    }
    fs::path file(const std::string& name) const { return folder / (name + ".png"); }
    QImage picture(const std::string& name) const {
        return QImage(QString::fromStdString(file(name).string()));
    }

    QTemporaryDir scratch;
    fs::path folder = fs::path(scratch.path().toStdString()) / "shots";
    FakeScreens screens;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<ControlBar> bar;
    FakeClock clock;
    FakeMainQueue queue{clock};
    MainQueue* before = nullptr;
};

// The whole script on the application's bar: the bar is parked off screen at once and the
// status pictures are drawn at four pixels a point; each bar state is shot when its time comes,
// never before; the glow flies from the camera towards the preset in steps the shots tell
// apart, and stands still between them however long the shell takes; the faces are shot
// without a glow left over; the closing line comes last and the model is left as it was.
TEST_F(BarExportTest, ScriptShotsEachStateAtItsTimeAndEnds) {
    Log::enable();
    std::vector<std::string> complaints;
    SnapshotWriter writer(folder, [&](std::string_view line) { complaints.emplace_back(line); });
    int ended = 0;
    BarExport::start(*bar, *model, writer, [&] { ++ended; });

    EXPECT_TRUE(bar->parked());
    EXPECT_EQ(bar->panel()->pos(), QPoint(-20000, -20000));
    const std::vector<std::pair<std::string, StatusImage>> status = {
        {"menubar-paused", StatusMenu::pausedIcon()},
        {"menubar-running", StatusMenu::runningIcon()},
        {"menubar-recording", StatusMenu::recordingIcon(83)},
        {"menubar-countdown", StatusMenu::countdownIcon(3)}};
    for (const auto& [name, image] : status) {
        SCOPED_TRACE(name);
        EXPECT_EQ(picture(name).size(), (image.size * 4).toSize());
    }
    EXPECT_FALSE(fs::exists(file("idle")));
    ASSERT_TRUE(testing::runEventsUntil([&] { return bar->state().frames.count(Control::camera) > 0; }));

    // Each shot at its time, with the hover it names (the gap's glow rests between the glyphs
    // and collage modes; ink and light are not on the bar in motion mode, so nothing is lit);
    // nothing moves the glow between times.
    struct Shot {
        double at;
        std::string name;
        std::optional<Control> lit;
    };
    const std::vector<Shot> hovers = {{2.3, "idle", std::nullopt},    {2.9, "camera", Control::camera},
                                      {3.5, "gap", Control::collage}, {4.1, "preset", Control::preset},
                                      {4.7, "close", Control::close}, {5.3, "settings", Control::settings},
                                      {5.9, "ink", std::nullopt},     {6.5, "record", Control::record},
                                      {7.1, "light", std::nullopt}};
    for (const Shot& s : hovers) {
        SCOPED_TRACE(s.name);
        runUntil(s.at - 0.01);
        EXPECT_FALSE(fs::exists(file(s.name)));
        const ControlBarState::Drawn settled = bar->state().drawn();
        testing::runEventsUntil([] { return false; }, 50);
        EXPECT_EQ(bar->state().drawn(), settled) << "the glow moved by itself";
        runUntil(s.at);
        EXPECT_EQ(picture(s.name).size(), bar->panel()->size());
        if (s.name == "gap") {
            EXPECT_NEAR(settled.opacity, 1, 0.01);
            EXPECT_GT(settled.rect.center().x(), bar->state().frames[Control::glyphs].center().x());
            EXPECT_LT(settled.rect.center().x(), bar->state().frames[Control::collage].center().x());
        } else if (s.lit) {
            EXPECT_NEAR(settled.opacity, 1, 0.01);
            EXPECT_EQ(bar->state().lit(), s.lit);
        } else {
            EXPECT_NEAR(settled.opacity, 0, 0.01);
        }
    }
    const double camera = bar->state().frames[Control::camera].center().x();
    const double preset = bar->state().frames[Control::preset].center().x();
    double lastX = camera;
    std::vector<QImage> flights;
    for (int i = 0; i < 5; ++i) {
        const std::string name = "flight-" + std::to_string(BarExport::kFlights[i]);
        SCOPED_TRACE(name);
        runUntil(8.0 + 0.4 * i);
        const double x = bar->state().drawn().rect.center().x();
        EXPECT_GT(x, lastX + 1) << "the glow is on its way to the preset";
        EXPECT_LT(x, preset + 1);
        lastX = x;
        flights.push_back(picture(name));
        for (std::size_t j = 0; j + 1 < flights.size(); ++j) EXPECT_NE(flights[j], flights.back());
    }
    EXPECT_GT(lastX, camera + 0.8 * (preset - camera)) << "after 300 ms the glow is nearly there";

    // Faces are shot without the glow the hovers left.
    runUntil(10.0);
    EXPECT_TRUE(model->recordSetup());
    EXPECT_NEAR(bar->state().drawn().opacity, 0, 0.01);
    runUntil(11.2);
    EXPECT_FALSE(model->recordSetup());
    runUntil(12.6);
    EXPECT_TRUE(model->eraLine());
    EXPECT_EQ(model->eraBrowsed(), DeskStyle::ID::noughties);
    runUntil(13.8);
    EXPECT_TRUE(model->eraFirst());
    EXPECT_EQ(bar->state().lit(), std::nullopt);
    EXPECT_NEAR(bar->state().drawn().opacity, 0, 0.01);
    ::testing::internal::CaptureStdout();
    runUntil(14.0);
    EXPECT_FALSE(model->eraFirst());
    EXPECT_FALSE(model->eraLine());
    ASSERT_TRUE(testing::runEventsUntil([&] { return fs::exists(file("eras-caption")); }));
    EXPECT_EQ(ended, 0);
    runUntil(BarExport::kEnd);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "eras-caption snapshot in " + folder.string() + "\nbar snapshots in " + folder.string() + "\n");
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(queue.pending(), 0u);
    EXPECT_EQ(bar->panel()->pos(), QPoint(-20000, -20000));

    std::vector<std::string> written;
    for (const std::string& name : BarExport::pictures())
        if (fs::exists(file(name))) written.push_back(name);
    EXPECT_EQ(written, BarExport::pictures());
    EXPECT_EQ(written.size(), 23u);
    EXPECT_EQ(writer.finish(), 0);
    EXPECT_TRUE(complaints.empty()) << complaints.front();
}

// A take that hides the application's windows: the bar is parked without ever showing.
TEST_F(BarExportTest, HiddenChromeParksTheBarUnseen) {
    Take::hidesChrome = true;
    SnapshotWriter writer(folder, [](std::string_view) {});
    BarExport::start(*bar, *model, writer, [] {});
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(bar->parked());
    EXPECT_EQ(bar->panel()->pos(), QPoint(-20000, -20000));
}

}  // namespace
}  // namespace orvane
