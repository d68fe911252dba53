// The stage follows the displays in the running program: the display it remembers takes the
// stage when it is plugged in; unplugged, the stage moves to the display that is left and the
// settings window says why; plugged in again, the stage goes back to it, still remembered.
// Displays come and go as RandR monitors on a private X screen, which Qt follows.
#include <gtest/gtest.h>
#include <sys/uio.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "tests/support/app_process.h"
#include "tests/support/program_on_x.h"
#include "tests/support/x_desktop.h"

namespace orvane::display_change_run {
namespace {

using testing::poll;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// Plugs a display of this name and rectangle (X coordinates) in: a monitor of RandR's list.
// The request is made here: libxcb's own wrapper for it closes the connection.
bool plugIn(const std::string& name, int x, int y, int width, int height) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    bool done = false;
    if (!xcb_connection_has_error(c)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        std::free(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 6), nullptr));
        auto* atom = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
        if (atom) {
            struct {
                std::uint8_t major = 0;
                std::uint8_t minor = XCB_RANDR_SET_MONITOR;
                std::uint16_t length = 0;
                xcb_window_t window = 0;
                xcb_randr_monitor_info_t monitor{};
            } request;
            request.window = root;
            request.monitor.name = atom->atom;
            request.monitor.x = static_cast<std::int16_t>(x);
            request.monitor.y = static_cast<std::int16_t>(y);
            request.monitor.width = static_cast<std::uint16_t>(width);
            request.monitor.height = static_cast<std::uint16_t>(height);
            request.monitor.width_in_millimeters = static_cast<std::uint32_t>(width / 4);
            request.monitor.height_in_millimeters = static_cast<std::uint32_t>(height / 4);
            iovec parts[4] = {};
            parts[2].iov_base = &request;
            parts[2].iov_len = sizeof request;
            xcb_protocol_request_t kind = {1, &xcb_randr_id, XCB_RANDR_SET_MONITOR, 1};
            const xcb_void_cookie_t cookie = {xcb_send_request(c, XCB_REQUEST_CHECKED, parts + 2, &kind)};
            xcb_generic_error_t* error = xcb_request_check(c, cookie);
            done = error == nullptr && !xcb_connection_has_error(c);
            std::free(error);
        }
        std::free(atom);
    }
    xcb_disconnect(c);
    return done;
}

// Unplugs the display of this name.
void unplug(const std::string& name) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (!xcb_connection_has_error(c)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        std::free(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 6), nullptr));
        auto* atom = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 1, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
        // The server answers a removal it made with an error all the same: the program's
        // reaction tells whether the display went.
        if (atom) std::free(xcb_request_check(c, xcb_randr_delete_monitor_checked(c, root, atom->atom)));
        std::free(atom);
    }
    xcb_disconnect(c);
}

class DisplayChangeRun : public testing::RunningProgramOnXTest {
protected:
    DisplayChangeRun() : RunningProgramOnXTest(kWidth, kHeight) {}

    void SetUp() override {
        session_ = std::make_unique<testing::AccessibleSession>();
        if (!session_->ok()) GTEST_SKIP() << session_->error();
        RunningProgramOnXTest::SetUp();
    }
    void TearDown() override {
        RunningProgramOnXTest::TearDown();
        session_.reset();
    }

    std::size_t count(const std::string& text) const {
        const std::string log = out();
        std::size_t n = 0;
        for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    }

    std::unique_ptr<testing::AccessibleSession> session_;
};

TEST_F(DisplayChangeRun, TheStageLeavesAnUnpluggedDisplayWithANoticeAndComesBack) {
    // The user's stage display, remembered under the name it had; the settings window is open
    // on its camera page, where the notice shows.
    {
        JsonFileDefaults defaults(defaultsFile());
        defaults.set("stageDisplay", std::string("output-Side"));
        defaults.set("stageDisplayName", std::string("Боковой"));
        defaults.set("settingsPage", std::string("camera"));
        defaults.synchronize();
    }
    start({"--settings"});
    ASSERT_TRUE(waitFor("launch: ready=")) << out();
    const std::string toSide = "screen changed: (0.0, 0.0, 1280.0, 720.0) → (1280.0, 240.0, 640.0, 480.0) (";
    const std::string toMain = "screen changed: (1280.0, 240.0, 640.0, 480.0) → (0.0, 0.0, 1280.0, 720.0) (";
    const std::string notice =
        "Монитор «Боковой» отключён — эффекты на «Экран 1». Вернутся, когда он подключится.";

    // Plugged in: the remembered display takes the stage.
    ASSERT_TRUE(plugIn("Side", kWidth, 0, 640, 480));
    ASSERT_TRUE(waitFor(toSide)) << out();

    // Unplugged: the stage moves to the display left, and the camera page says so.
    unplug("Side");
    ASSERT_TRUE(waitFor(toMain)) << out();
    EXPECT_NE(out().find(toMain + "Экран 1)"), std::string::npos) << out();
    testing::AccessibilityBus bus;
    ASSERT_TRUE(bus.ok());
    EXPECT_TRUE(poll([&] { return bus.find(notice).has_value(); }, 30))
        << testing::run("xwininfo -root -tree") << out();
    testing::screenshot("display-change-notice");

    // Plugged in again: the stage goes back to it, which is still the one remembered.
    ASSERT_TRUE(plugIn("Side", kWidth, 0, 640, 480));
    EXPECT_TRUE(poll([&] { return count(toSide) == 2; }, 60)) << out();
    EXPECT_EQ(stop(), 0) << out();
    const auto stored = nlohmann::json::parse(testing::readAll(defaultsFile()), nullptr, false);
    ASSERT_TRUE(stored.is_object()) << testing::readAll(defaultsFile());
    EXPECT_EQ(stored.value("stageDisplay", ""), "output-Side");
    EXPECT_EQ(stored.value("stageDisplayName", ""), "Боковой");
}

}  // namespace
}  // namespace orvane::display_change_run
