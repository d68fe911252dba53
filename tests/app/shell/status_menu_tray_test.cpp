// The status item in a real system tray (trayer) on a private X screen: it is taken in, a click
// opens its menu, and during a take it shows the recording pill and a click stops the take.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/model/record_settings.h"
#include "platform/defaults/json_file_defaults.h"
#include "tests/support/app_process.h"
#include "tests/support/display_server.h"
#include "tests/support/key_presses.h"
#include "tests/support/program_on_x.h"
#include "tests/support/x_desktop.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::clickAt;
using testing::onPath;
using testing::pixelsIn;
using testing::poll;
using testing::run;
using testing::ScratchFolder;
using testing::windowTree;
using testing::XWindow;

// Our item inside the tray's window.
std::optional<XWindow> embeddedItem() { return testing::trayItem(); }

int redPixels(const XWindow& w) {
    int red = 0;
    for (std::uint32_t p : pixelsIn(w.x, w.y, w.width, w.height))
        red += (p >> 16 & 0xff) > 200 && (p >> 8 & 0xff) < 110 && (p & 0xff) < 110;
    return red;
}

// The tray's own strip: trayer's window that holds the items.
std::optional<XWindow> trayStrip() {
    for (const XWindow& w : windowTree())
        if (w.line.find("\"panel\": (\"panel\" \"trayer\")") != std::string::npos) return w;
    return std::nullopt;
}

bool inside(const XWindow& inner, const XWindow& outer) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

// The status menu: a light window of the program just under the item, tall enough for its seven
// rows and two separators.
std::optional<XWindow> menuUnder(const XWindow& item) {
    const auto tree = windowTree();
    for (const XWindow& w : tree) {
        if (w.depth != tree.front().depth || w.line.find("orvane") == std::string::npos || w.height < 120 ||
            w.width < 150 || w.width > 800)
            continue;
        if (std::abs(w.x + w.width - (item.x + item.width)) > 400 || w.y < item.y + item.height - 4 ||
            w.y > item.y + item.height + 60)
            continue;
        // The dark plate of the bar's menus, seen in its margin beside the rows.
        const auto margin = pixelsIn(w.x + 3, w.y + w.height / 2, 1, 1);
        if (margin.empty() || (margin[0] >> 8 & 0xff) > 80) continue;
        return w;
    }
    return std::nullopt;
}

// The bar's close control, at the left end of the bar inside its panel.
void clickBarClose(const XWindow& panel) { ASSERT_TRUE(clickAt(panel.x + 54, panel.y + 48)); }

class StatusMenuTrayTest : public testing::ProgramOnXTest {
protected:
    StatusMenuTrayTest() : ProgramOnXTest(1280, 720) {}

    void SetUp() override {
        const auto trayer = onPath("trayer");
        if (!trayer) GTEST_SKIP() << "no trayer (Debian package trayer)";
        if (!onPath("xwininfo")) GTEST_SKIP() << "no xwininfo";
        ProgramOnXTest::SetUp();
        if (IsSkipped()) return;
        tray_ = std::make_unique<testing::ChildProcess>(
            *trayer, std::vector<std::string>{"--edge", "top", "--align", "right", "--widthtype",
                                     "request", "--height", "24", "--SetDockType", "false"},
            scratch_.dir / "trayer.log");
        ASSERT_TRUE(tray_->ok());
        // The tray is up once it owns the tray selection.
        ASSERT_TRUE(poll([] { return trayOwned(); }, 30)) << testing::readAll(scratch_.dir / "trayer.log");
    }

    void TearDown() override {
        if (pid_ > 0 && !ended()) {
            ::kill(pid_, SIGKILL);
            testing::waitForExit(pid_, 10);
        }
    }

    // A tray of another height than the item's own 22 pixels, which then sizes the item itself.
    void startTray(int height) {
        tray_.reset();
        ASSERT_TRUE(poll([] { return !trayOwned(); }, 20));
        tray_ = std::make_unique<testing::ChildProcess>(
            *onPath("trayer"), std::vector<std::string>{"--edge", "top", "--align", "right",
                                     "--height", std::to_string(height), "--SetDockType", "false"},
            scratch_.dir / "trayer.log");
        ASSERT_TRUE(poll([] { return trayOwned(); }, 30)) << testing::readAll(scratch_.dir / "trayer.log");
    }

    // Whether the program has ended; its status is kept, as the process is gone once asked.
    bool ended() {
        if (!status_ && pid_ > 0) status_ = testing::exitStatus(pid_);
        return status_.has_value();
    }
    std::optional<int> exitWithin(double seconds) {
        poll([&] { return ended(); }, seconds);
        return status_;
    }

    static bool trayOwned() {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        bool owned = false;
        if (!xcb_connection_has_error(c)) {
            const std::string name = "_NET_SYSTEM_TRAY_S0";
            auto* atom = xcb_intern_atom_reply(
                c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
            if (atom) {
                auto* owner =
                    xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
                owned = owner && owner->owner != XCB_NONE;
                std::free(owner);
            }
            std::free(atom);
        }
        xcb_disconnect(c);
        return owned;
    }

    // Takes go to the scratch folder after a countdown of `countdown` seconds; no tour.
    void start(std::vector<std::string> arguments, int countdown = 1) {
        videos_ = scratch_.dir / "videos";
        fs::create_directories(scratch_.dir / "config" / "Orvane");
        std::ofstream(scratch_.dir / "config" / "user-dirs.dirs")
            << "XDG_VIDEOS_DIR=\"" << videos_.string() << "\"\n";
        JsonFileDefaults defaults(scratch_.dir / "config" / "Orvane" / "defaults.json");
        RecordSettings settings;
        settings.countdown = countdown;
        settings.save(defaults);
        defaults.set("onboardingDone", true);
        defaults.synchronize();
        arguments.insert(arguments.end(), {"--source", "test", "--log"});
        pid_ = testing::spawnOrvane(scratch_, arguments, output());
        ASSERT_GT(pid_, 0);
    }

    fs::path output() const { return scratch_.dir / "out.log"; }
    std::string out() const { return testing::readAll(output()); }
    bool waitFor(const std::string& text, double seconds) {
        return poll([&] { return out().find(text) != std::string::npos || ended(); }, seconds) &&
               out().find(text) != std::string::npos;
    }

    ScratchFolder scratch_;
    std::unique_ptr<testing::ChildProcess> tray_;
    fs::path videos_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

TEST_F(StatusMenuTrayTest, ItemIsTakenInAndAClickOpensItsMenu) {
    // Paused at once, so no stage window is born where the menu will open.
    start({"--pause-after", "0"});
    ASSERT_TRUE(waitFor("paused\n", 90)) << out();
    std::optional<XWindow> item;
    ASSERT_TRUE(poll([&] { return (item = embeddedItem()).has_value(); }, 30)) << run("xwininfo -root -tree");
    EXPECT_EQ(out().find("status menu: no system tray"), std::string::npos) << out();

    ASSERT_TRUE(clickAt(item->x + item->width / 2, item->y + item->height / 2));
    ASSERT_TRUE(poll([&] { return menuUnder(*item).has_value(); }, 20)) << run("xwininfo -root -tree");
    if (const char* shots = std::getenv("ORVANE_SHOTS"))
        run("import -window root " + std::string(shots) + "/status-menu-open.png");
}

// The item keeps its slot in a tray that sizes it, through its menu opened and closed again and
// through the bar hidden by its close control, and answers every click.
TEST_F(StatusMenuTrayTest, TheItemStaysInItsSlotAndAnswers) {
    startTray(30);
    start({"--pause-after", "0"});
    ASSERT_TRUE(waitFor("paused\n", 90)) << out();
    std::optional<XWindow> item;
    ASSERT_TRUE(poll([&] { return (item = embeddedItem()).has_value(); }, 30)) << run("xwininfo -root -tree");
    const auto strip = trayStrip();
    ASSERT_TRUE(strip.has_value()) << run("xwininfo -root -tree");
    const auto stillThere = [&] {
        const auto now = embeddedItem();
        return now.has_value() && inside(*now, *strip) && now->x == item->x && now->y == item->y;
    };
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(clickAt(item->x + item->width / 2, item->y + item->height / 2));
        ASSERT_TRUE(poll([&] { return menuUnder(*item).has_value(); }, 20))
            << "round " << round << "\n"
            << run("xwininfo -root -tree");
        ASSERT_TRUE(testing::pressKeys({0xff1b}));
        ASSERT_TRUE(poll([&] { return !menuUnder(*item).has_value(); }, 20));
        // Long enough for any late move of the item's window.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ASSERT_TRUE(stillThere()) << "round " << round << "\n" << run("xwininfo -root -tree");
    }

    std::optional<XWindow> bar;
    ASSERT_TRUE(poll([&] { return (bar = testing::controlBarAtHome(1280, 720)).has_value(); }, 30));
    clickBarClose(*bar);
    ASSERT_TRUE(poll([] { return !testing::controlBarAtHome(1280, 720).has_value(); }, 20));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(stillThere()) << run("xwininfo -root -tree");
    ASSERT_TRUE(clickAt(item->x + item->width / 2, item->y + item->height / 2));
    EXPECT_TRUE(poll([&] { return menuUnder(*item).has_value(); }, 20)) << run("xwininfo -root -tree");
}

TEST_F(StatusMenuTrayTest, DuringATakeTheItemShowsThePillAndAClickStopsTheTake) {
    testing::PulseServer pulse;
    if (!pulse.ok()) GTEST_SKIP() << "no PulseAudio: " << pulse.error();
    // Long enough that only the click can end the take within the wait below.
    start({"--record", "60", "--record-quality", "native", "--background"});
    // The control bar stands at home until the take takes it off the screen.
    EXPECT_TRUE(poll([] { return testing::controlBarAtHome(1280, 720).has_value(); }, 90)) << out();
    ASSERT_TRUE(waitFor("record: starting ", 120)) << out();
    EXPECT_TRUE(poll([] { return !testing::controlBarAtHome(1280, 720).has_value(); }, 10));
    std::optional<XWindow> item;
    ASSERT_TRUE(poll([&] { return (item = embeddedItem()).has_value() && redPixels(*item) > 20; }, 30))
        << run("xwininfo -root -tree") << out();
    if (const char* shots = std::getenv("ORVANE_SHOTS"))
        run("import -window root " + std::string(shots) + "/status-menu-recording.png");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_TRUE(clickAt(item->x + item->width / 2, item->y + item->height / 2));
    const auto status = exitWithin(45);
    const std::string log = out();
    ASSERT_TRUE(status.has_value()) << log;
    EXPECT_EQ(*status, 0) << log;
    EXPECT_NE(log.find(" dropped) → "), std::string::npos) << log;
    std::error_code ec;
    EXPECT_FALSE(fs::is_empty(videos_ / "Orvane", ec)) << log;
}

TEST_F(StatusMenuTrayTest, AClickDuringTheCountdownCancelsTheTake) {
    start({"--record", "60", "--record-quality", "native", "--background"}, 5);
    ASSERT_TRUE(waitFor("countdown: beat at ", 120)) << out();
    std::optional<XWindow> item;
    // The yellow pill, wider than the square mark.
    ASSERT_TRUE(poll([&] { return (item = embeddedItem()).has_value() && item->width > 30; }, 30))
        << run("xwininfo -root -tree") << out();
    ASSERT_TRUE(clickAt(item->x + item->width / 2, item->y + item->height / 2));
    ASSERT_TRUE(waitFor("record: countdown cancelled\n", 30)) << out();
    // The item has its mark back, and no take starts.
    EXPECT_TRUE(poll([&] { return (item = embeddedItem()).has_value() && item->width <= 24; }, 30))
        << run("xwininfo -root -tree");
    // Past the moment the take would have started.
    std::this_thread::sleep_for(std::chrono::seconds(6));
    EXPECT_EQ(out().find("record: starting "), std::string::npos) << out();
}

TEST_F(StatusMenuTrayTest, WithoutATrayTheProgramRunsAndSaysSoOnce) {
    tray_.reset();
    ASSERT_TRUE(poll([] { return !trayOwned(); }, 20));
    start({});
    ASSERT_TRUE(waitFor("launch: ready=", 90)) << out();
    const std::string log = out();
    const auto first = log.find("status menu: no system tray\n");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find("status menu: no system tray", first + 1), std::string::npos) << log;

    // Nothing could bring a hidden bar back: its close control leaves it on the screen.
    std::optional<XWindow> bar;
    ASSERT_TRUE(poll([&] { return (bar = testing::controlBarAtHome(1280, 720)).has_value(); }, 30));
    clickBarClose(*bar);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_TRUE(testing::controlBarAtHome(1280, 720).has_value());
}

}  // namespace
}  // namespace orvane
