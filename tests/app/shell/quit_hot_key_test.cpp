#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/app_process.h"
#include "tests/support/display_server.h"


namespace {

namespace fs = std::filesystem;

const fs::path kBinary = orvane::testing::orvaneBinary();
using orvane::testing::exitStatus;
using orvane::testing::ScratchFolder;

constexpr std::uint32_t kControlL = 0xffe3;
constexpr std::uint32_t kAltL = 0xffe9;
constexpr std::uint32_t kLetterQ = 'q';

std::string readAll(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Presses Control+Alt+Q as a keyboard would, through XTEST on a connection of its own.
bool pressControlAltQ() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c);
    std::vector<xcb_keycode_t> codes;
    for (std::uint32_t keysym : {kControlL, kAltL, kLetterQ}) {
        xcb_keycode_t* list = xcb_key_symbols_get_keycode(symbols, keysym);
        if (list == nullptr) break;
        codes.push_back(list[0]);
        std::free(list);
    }
    const bool all = codes.size() == 3;
    if (all) {
        for (xcb_keycode_t code : codes)
            xcb_test_fake_input(c, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, root, 0, 0, 0);
        for (auto it = codes.rbegin(); it != codes.rend(); ++it)
            xcb_test_fake_input(c, XCB_KEY_RELEASE, *it, XCB_CURRENT_TIME, root, 0, 0, 0);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    xcb_key_symbols_free(symbols);
    xcb_disconnect(c);
    return all;
}

TEST(QuitHotKey, ControlAltQEndsTheRunningProgramWithStatusZero) {
    if (!fs::exists(kBinary)) GTEST_SKIP() << "build the orvane target first: " << kBinary;
    orvane::testing::XvfbServer server;
    if (!server.ok()) GTEST_SKIP() << "no Xvfb: " << server.error();
    ScratchFolder scratch;
    const fs::path output = scratch.dir / "out.log";
    const pid_t pid = orvane::testing::spawnOrvane(scratch, {"--source", "test", "--log"}, output);
    ASSERT_GT(pid, 0);

    // The hot key is grabbed before the launch line is printed. Deadlines are generous for a
    // loaded machine; the loops end as soon as the line or the exit is seen.
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + std::chrono::seconds(60);
    bool launched = false;
    std::optional<int> status;
    while (!launched && !status && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        launched = readAll(output).find("launch: ready=") != std::string::npos;
        status = exitStatus(pid);
    }
    if (!launched || status) {
        if (!status) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        FAIL() << "no launch line; output:\n" << readAll(output);
    }

    ASSERT_TRUE(pressControlAltQ());
    deadline = Clock::now() + std::chrono::seconds(30);
    while (!status && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        status = exitStatus(pid);
    }
    if (!status) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    const std::string out = readAll(output);
    ASSERT_TRUE(status.has_value()) << "still running after Control+Alt+Q; output:\n" << out;
    EXPECT_EQ(*status, 0) << out;
    EXPECT_NE(out.find("quit hotkey pressed\n"), std::string::npos) << out;
}

}  // namespace
