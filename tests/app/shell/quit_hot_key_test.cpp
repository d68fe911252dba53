#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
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

#include "tests/support/display_server.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const fs::path kBinary = fs::path(ORVANE_BINARY_DIR) / "orvane";

constexpr std::uint32_t kControlL = 0xffe3;
constexpr std::uint32_t kAltL = 0xffe9;
constexpr std::uint32_t kLetterQ = 'q';

// A private home for the child's settings, data and output, removed afterwards.
struct Scratch {
    fs::path dir;
    Scratch() {
        char pattern[] = "/tmp/orvane-quit-XXXXXX";
        dir = ::mkdtemp(pattern);
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

pid_t spawnApp(const Scratch& scratch, const fs::path& output) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("XDG_", 0) == 0 || entry.rfind("ORVANE_", 0) == 0) continue;
        env.push_back(entry);
    }
    env.push_back("XDG_CONFIG_HOME=" + (scratch.dir / "config").string());
    env.push_back("XDG_DATA_HOME=" + (scratch.dir / "data").string());
    env.push_back("XDG_CACHE_HOME=" + (scratch.dir / "cache").string());
    env.push_back("QT_QPA_PLATFORM=xcb");
    std::vector<std::string> arguments = {kBinary.string(), "--source", "test", "--log"};
    std::vector<char*> argv, envp;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, kBinary.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

std::string readAll(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The exit status once the process ended, or none while it runs.
std::optional<int> exited(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) != pid) return std::nullopt;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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
    Scratch scratch;
    const fs::path output = scratch.dir / "out.log";
    const pid_t pid = spawnApp(scratch, output);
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
        status = exited(pid);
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
        status = exited(pid);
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
