// The first-run tour in the running program on a private X screen, with openbox or none: when
// the launch opens it, how Escape or the window manager's close button ends it, and what a
// look does to its example.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/model/look_store.h"
#include "platform/defaults/json_file_defaults.h"
#include "tests/support/app_process.h"
#include "tests/support/key_presses.h"
#include "tests/support/program_on_x.h"
#include "tests/support/x_desktop.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::poll;

constexpr int kTourScreenWidth = 1920;
constexpr int kTourScreenHeight = 1080;
using testing::kEscape;
using testing::kReturn;

class TourRun : public testing::ProgramOnXTest, public ::testing::WithParamInterface<bool> {
protected:
    TourRun() : ProgramOnXTest(kTourScreenWidth, kTourScreenHeight) {}

    void SetUp() override {
        ProgramOnXTest::SetUp();
        if (IsSkipped()) return;
        if (GetParam()) {
            openbox_ = std::make_unique<testing::WindowManagerProcess>();
            if (!openbox_->ok()) GTEST_SKIP() << "no openbox: " << openbox_->error();
        }
    }
    void TearDown() override { stop(); }

    // A fresh home, as on a first run; `done` stores the tour as seen and `effect` a look.
    void freshHome(bool done, std::optional<std::string> effect = std::nullopt) {
        stop();
        scratch_ = std::make_unique<testing::ScratchFolder>();
        if (!done && !effect) return;
        fs::create_directories(defaultsFile().parent_path());
        JsonFileDefaults defaults(defaultsFile());
        if (done) defaults.set("onboardingDone", true);
        if (effect) {
            MotionSettings look;
            look.effects.effect = *effect;
            LookStore::save(look, defaults);
        }
        defaults.synchronize();
    }
    void start(std::vector<std::string> arguments) {
        arguments.push_back("--log");
        output_ = scratch_->dir / "out.log";
        pid_ = testing::spawnOrvane(*scratch_, arguments, output_);
        ASSERT_GT(pid_, 0);
    }
    std::optional<int> stop() {
        if (pid_ <= 0) return std::nullopt;
        ::kill(pid_, SIGTERM);
        const auto status = testing::waitForExit(pid_, 30);
        pid_ = -1;
        return status;
    }

    fs::path defaultsFile() const { return scratch_->dir / "config" / "Orvane" / "defaults.json"; }
    std::string out() const { return testing::readAll(output_); }
    bool logged(const std::string& text) const { return out().find(text) != std::string::npos; }
    bool waitFor(const std::string& text, double seconds = 90) {
        return poll([&] { return logged(text); }, seconds);
    }
    // The status lines once the log holds `after`.
    std::string statusAfter(const std::string& after) const {
        const std::string log = out();
        const auto at = log.find(after);
        return at == std::string::npos ? std::string() : log.substr(at + after.size());
    }
    std::optional<bool> storedDone() const {
        return JsonFileDefaults(defaultsFile()).getBool("onboardingDone");
    }
    std::string storedEffect() const {
        JsonFileDefaults stored(defaultsFile());
        return LookStore::load(stored).effects.effect;
    }
    // A first run: the tour opens on its first page, its example playing behind it.
    void startTheTour() {
        freshHome(false);
        start({});
        ASSERT_TRUE(waitFor("first-run tour opened")) << out();
        ASSERT_TRUE(poll(tourShown, 30));
        ASSERT_TRUE(poll([&] { return logged("\nmode=preview"); }, 60)) << out();
    }
    // The tour's 720 × 560 window, viewable, in a window manager's frame or not.
    static bool tourShown() {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        bool shown = false;
        for (const testing::XWindow& w : testing::windowTree()) {
            if (shown || xcb_connection_has_error(c)) break;
            if (w.width != 720 || w.height != 560 || w.line.find("\"orvane\"") == std::string::npos) continue;
            const auto id = static_cast<xcb_window_t>(std::stoul(w.id, nullptr, 16));
            auto* attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr);
            shown = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
        }
        xcb_disconnect(c);
        return shown;
    }
    static bool barShown() {
        return testing::controlBarAtHome(kTourScreenWidth, kTourScreenHeight).has_value();
    }
    // The tour's window, and whether a window manager's frame holds it.
    struct Tour {
        xcb_window_t id;
        bool framed;
    };
    static std::optional<Tour> tourWindow() {
        const auto tree = testing::windowTree();
        for (const testing::XWindow& w : tree) {
            if (w.width != 720 || w.height != 560 || w.line.find("\"orvane\"") == std::string::npos) continue;
            return Tour{static_cast<xcb_window_t>(std::stoul(w.id, nullptr, 16)), w.depth != tree.front().depth};
        }
        return std::nullopt;
    }
    // What a frame's close button does: the window manager is asked to close the window.
    static bool askToClose(xcb_window_t window) {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        bool sent = false;
        if (!xcb_connection_has_error(c)) {
            const std::string name = "_NET_CLOSE_WINDOW";
            auto* atom = xcb_intern_atom_reply(
                c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
            const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
            if (atom && screen) {
                xcb_client_message_event_t event{};
                event.response_type = XCB_CLIENT_MESSAGE;
                event.format = 32;
                event.window = window;
                event.type = atom->atom;
                event.data.data32[1] = 2;  // from a pager, as the user's own request
                xcb_send_event(c, 0, screen->root,
                               XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                               reinterpret_cast<const char*>(&event));
                std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
                sent = true;
            }
            std::free(atom);
        }
        xcb_disconnect(c);
        return sent;
    }

    std::unique_ptr<testing::ScratchFolder> scratch_ = std::make_unique<testing::ScratchFolder>();
    std::unique_ptr<testing::WindowManagerProcess> openbox_;
    fs::path output_;
    pid_t pid_ = -1;
};

// An empty home without a camera opens the tour, in place of the bar, with the example clip
// playing in preview mode; a stored "onboardingDone", a picture source, an effect or an ink of
// the command line keep it closed and the bar shows; `--onboarding` opens it whatever is stored.
TEST_P(TourRun, OpensAtLaunchOnAFirstRun) {
    struct Case {
        bool done;
        std::vector<std::string> arguments;
        bool opens;
    };
    const Case cases[] = {
        {false, {}, true},
        {true, {}, false},
        {false, {"--source", "test"}, false},
        {false, {"--effect", "crt"}, false},
        {false, {"--ink", "light"}, false},
        {true, {"--onboarding"}, true},
    };
    for (const Case& c : cases) {
        std::string named = c.done ? "done" : "first run";
        for (const auto& a : c.arguments) named += " " + a;
        freshHome(c.done);
        start(c.arguments);
        // Two status lines: the launch is over (a missing camera gives no first picture to wait for).
        ASSERT_TRUE(poll([&] { return statusAfter("\nmode=").find("\nmode=") != std::string::npos; }, 90))
            << named << "\n"
            << out();
        if (c.opens) {
            EXPECT_TRUE(logged("first-run tour opened")) << named << "\n" << out();
            EXPECT_NE(statusAfter("first-run tour opened").find("mode=preview"), std::string::npos)
                << named << ": the example clip plays\n"
                << out();
            EXPECT_FALSE(barShown()) << named;
        } else {
            EXPECT_FALSE(logged("first-run tour")) << named << "\n" << out();
            EXPECT_NE(out().find("\nmode=motion"), std::string::npos) << named << "\n" << out();
            EXPECT_TRUE(poll(barShown, 30)) << named;
            EXPECT_FALSE(tourShown()) << named;
        }
        EXPECT_EQ(stop(), 0) << named << "\n" << out();
    }
}

// Escape ends the tour: "onboardingDone" is on disk before the window has faded, the window
// goes, the program runs in motion mode with the bar, and the effect of before comes back
// since no look was chosen.
TEST_P(TourRun, EscapeEndsTheTour) {
    freshHome(false, "crt");
    start({});
    ASSERT_TRUE(waitFor("first-run tour opened")) << out();
    // The neutral look of the tour is stored like any look.
    ASSERT_TRUE(poll([&] { return storedEffect() == "none"; }, 30)) << storedEffect();
    if (!poll(tourShown, 30)) GTEST_SKIP() << "the tour's window is not in this build";
    // Ready for keys once its page is up.
    ASSERT_TRUE(poll([&] { return logged("\nmode=preview"); }, 60)) << out();

    ASSERT_TRUE(testing::pressKeys({kEscape}));
    ASSERT_TRUE(waitFor("first-run tour ended", 30)) << out();
    EXPECT_EQ(storedDone(), true) << "stored when Escape was pressed, before the fade's end";
    EXPECT_TRUE(poll(
        [&] { return statusAfter("first-run tour ended").find("\nmode=motion") != std::string::npos; }, 30))
        << out();
    EXPECT_EQ(statusAfter("first-run tour ended").find("mode=preview"), std::string::npos) << out();
    EXPECT_TRUE(poll(barShown, 30));
    EXPECT_FALSE(tourShown());
    EXPECT_TRUE(poll([&] { return storedEffect() == "crt"; }, 30)) << storedEffect();
    EXPECT_EQ(stop(), 0) << out();
}

// Under a window manager the tour is a titled window in its frame, and the frame's close button
// (the window manager's close request) ends the tour as Escape does; without one it stays
// frameless.
TEST_P(TourRun, TheWindowManagersCloseEndsTheTour) {
    ASSERT_NO_FATAL_FAILURE(startTheTour());
    const auto tour = tourWindow();
    ASSERT_TRUE(tour.has_value());
    EXPECT_EQ(tour->framed, GetParam()) << testing::run("xwininfo -root -tree");
    if (!GetParam()) return;

    ASSERT_TRUE(askToClose(tour->id));
    ASSERT_TRUE(waitFor("first-run tour ended", 30)) << out();
    EXPECT_EQ(storedDone(), true);
    EXPECT_TRUE(poll(barShown, 30));
    EXPECT_FALSE(tourShown());
    EXPECT_EQ(stop(), 0) << out();
}

// Assistive tools find the tour's window under its title, with its role and its place, and its
// buttons under their labels, with their roles and actions; a press through the accessibility
// bus turns the page.
TEST_P(TourRun, ItsWindowAndButtonsReachAssistiveTools) {
    testing::AccessibleSession session;
    if (!session.ok()) GTEST_SKIP() << session.error();
    ASSERT_NO_FATAL_FAILURE(startTheTour());
    testing::AccessibilityBus bus;
    ASSERT_TRUE(bus.ok()) << "no accessibility bus";

    std::optional<testing::AccessibilityBus::Node> window;
    ASSERT_TRUE(poll([&] { return (window = bus.find("Orvane", "frame")).has_value(); }, 30));
    const auto windowAt = bus.extents(*window);
    ASSERT_TRUE(windowAt.has_value());
    EXPECT_EQ(windowAt->width, 720);
    EXPECT_EQ(windowAt->height, 560);
    std::optional<testing::AccessibilityBus::Node> next;
    ASSERT_TRUE(poll([&] { return (next = bus.find("Дальше", "push button")).has_value(); }, 30));
    const auto has = [](const std::vector<std::string>& names, const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    EXPECT_TRUE(has(bus.actions(*next), "Press"));
    const auto nextAt = bus.extents(*next);
    ASSERT_TRUE(nextAt.has_value());
    EXPECT_GE(nextAt->x, windowAt->x);
    EXPECT_GE(nextAt->y, windowAt->y);
    EXPECT_LE(nextAt->x + nextAt->width, windowAt->x + windowAt->width);
    EXPECT_LE(nextAt->y + nextAt->height, windowAt->y + windowAt->height);
    EXPECT_TRUE(bus.find("Шаг 1 из 5").has_value());

    ASSERT_TRUE(bus.act(*next, "Press"));
    EXPECT_TRUE(poll([&] { return bus.find("Шаг 2 из 5").has_value(); }, 30));
    testing::screenshot(std::string("tour-page-2-") + (GetParam() ? "openbox" : "bare"));
    EXPECT_EQ(stop(), 0) << out();
}

// This machine has no camera: the tour opens with the camera off, its camera page keeps the
// example clip instead of starting a camera that is not there, and once the tour ends the test
// picture plays; no source fails anywhere.
TEST_P(TourRun, WithoutACameraTheTourShowsItOffAndTheTestPictureFollows) {
    freshHome(false);
    start({});
    ASSERT_TRUE(waitFor("first-run tour opened")) << out();
    EXPECT_TRUE(logged("no camera: the test picture stands in")) << out();
    EXPECT_TRUE(logged("first-run tour: no camera, shown as off")) << out();
    if (!poll(tourShown, 30)) GTEST_SKIP() << "the tour's window is not in this build";
    ASSERT_TRUE(poll([&] { return logged("\nmode=preview"); }, 60)) << out();

    // "Дальше" to the camera page: nothing new is started for it.
    const auto sources = [&] {
        std::size_t n = 0;
        const std::string log = out();
        for (auto at = log.find("\nsource: "); at != std::string::npos; at = log.find("\nsource: ", at + 1)) ++n;
        return n;
    };
    const std::size_t before = sources();
    ASSERT_TRUE(testing::pressKeys({kReturn}));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(sources(), before) << out();
    EXPECT_EQ(statusAfter("first-run tour opened").find("mode=motion"), std::string::npos) << out();

    ASSERT_TRUE(testing::pressKeys({kEscape}));
    ASSERT_TRUE(waitFor("first-run tour ended", 30)) << out();
    // The end starts the program's own source: the last one started.
    const std::string log = out();
    const auto last = log.rfind("\nsource: ");
    EXPECT_EQ(log.substr(last == std::string::npos ? log.size() : last, 22), "\nsource: Test pattern\n") << log;
    EXPECT_TRUE(poll(barShown, 30));
    EXPECT_EQ(out().find("source error"), std::string::npos) << out();
    EXPECT_EQ(stop(), 0) << out();
}

// The surveillance look's lilac (its main colour at the start) in the tour's picture band, in
// pixels: its boxes, tags and blocks. The example itself holds next to none.
std::size_t lilacInBand(const testing::XWindow& tour) {
    std::size_t n = 0;
    for (const std::uint32_t rgb : testing::pixelsIn(tour.x, tour.y, 720, 330)) {
        const int r = static_cast<int>(rgb >> 16 & 0xFF), g = static_cast<int>(rgb >> 8 & 0xFF),
                  b = static_cast<int>(rgb & 0xFF);
        if (std::abs(r - 199) <= 28 && std::abs(g - 184) <= 28 && b >= 215 && b - g >= 35) ++n;
    }
    return n;
}

// On the look page without a camera, clicking "CCTV" marks the example at once as the other
// looks change it: the person in the example clip is found and boxed, labelled and broken up
// in the look's colour, where a moment before the band held none of it.
TEST_P(TourRun, TheSurveillanceLookMarksThePersonInTheExample) {
    testing::AccessibleSession session;
    if (!session.ok()) GTEST_SKIP() << session.error();
    ASSERT_NO_FATAL_FAILURE(startTheTour());
    testing::AccessibilityBus bus;
    ASSERT_TRUE(bus.ok()) << "no accessibility bus";
    for (const char* page : {"Шаг 2 из 5", "Шаг 3 из 5"}) {
        ASSERT_TRUE(poll([&] { return bus.find("Дальше", "push button").has_value(); }, 30));
        ASSERT_TRUE(testing::pressKeys({kReturn}));
        ASSERT_TRUE(poll([&] { return bus.find(page).has_value(); }, 30)) << page;
    }
    std::optional<testing::AccessibilityBus::Node> chip;
    ASSERT_TRUE(poll([&] { return (chip = bus.find("CCTV")).has_value(); }, 30));
    const auto chipAt = bus.extents(*chip);
    ASSERT_TRUE(chipAt.has_value());
    std::optional<testing::XWindow> tour;
    for (const testing::XWindow& w : testing::windowTree())
        if (w.width == 720 && w.height == 560 && w.line.find("\"orvane\"") != std::string::npos) tour = w;
    ASSERT_TRUE(tour.has_value());

    std::size_t before = 0;
    for (int i = 0; i < 5; ++i, testing::linger(0.2)) before = std::max(before, lilacInBand(*tour));
    testing::screenshot(std::string("tour-look-none-") + (GetParam() ? "openbox" : "bare"));
    EXPECT_LT(before, 300u);

    ASSERT_TRUE(testing::clickAt(chipAt->x + chipAt->width / 2, chipAt->y + chipAt->height / 2));
    std::size_t after = 0;
    EXPECT_TRUE(poll([&] { return (after = lilacInBand(*tour)) >= 2000; }, 15)) << after << "\n" << out();
    testing::screenshot(std::string("tour-look-cctv-") + (GetParam() ? "openbox" : "bare"));
    // The marks stand on what the look's reader found, which its next report names.
    const std::regex tracked(R"(\ncctv: \d+ scenes/s read=[0-9.]+ms tracks=[1-9])");
    EXPECT_TRUE(poll([&] { return std::regex_search(out(), tracked); }, 15)) << out();
    EXPECT_EQ(stop(), 0) << out();
}

// A quit while the tour runs stores the user's look, not the tour's neutral one, and the tour
// is still to be seen.
TEST_P(TourRun, QuitDuringTheTourKeepsTheLook) {
    if (GetParam()) GTEST_SKIP() << "no window of the tour takes part";
    freshHome(false, "crt");
    start({});
    ASSERT_TRUE(waitFor("first-run tour opened")) << out();
    ASSERT_TRUE(poll([&] { return storedEffect() == "none"; }, 30)) << storedEffect();
    EXPECT_EQ(stop(), 0) << out();
    EXPECT_EQ(storedEffect(), "crt");
    EXPECT_EQ(storedDone(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(WindowManager, TourRun, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "openbox" : "none";
                         });

}  // namespace
}  // namespace orvane
