/*
 * Runs the private servers that window and sound tests need as child processes, each owned by one
 * object. spawn() forks the program, the constructor waits up to 60 s for a sign that it is ready,
 * and stopChild() ends it in the destructor. Settings pass through environment variables, so an
 * XvfbServer has to be up before a WindowManagerProcess, whose openbox and xprop read DISPLAY.
 * Several XvfbServers must go in reverse order to restore DISPLAY rightly.
 */
#include "tests/support/display_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

namespace orvane::testing {

namespace {

// Asks with SIGTERM, looks 50 times 20 ms apart, about one second, then uses SIGKILL. The guard
// matters because kill() with 0 or -1 would reach a whole group or every process.
void stopChild(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 50; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

pid_t spawn(const std::vector<std::string>& args, int keepFd = -1) {
    // Filled before the fork: in a child of a threaded process, allocating memory may hang on a
    // lock another thread held.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // Quiet child: its chatter would interleave with test output.
        const int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        // The child must not keep the test's sockets and pipes open; keepFd is the one it is meant
        // to write to.
        for (int fd = 3; fd < 256; ++fd)
            if (fd != keepFd) close(fd);
        execvp(argv[0], argv.data());
        // Reached when the program cannot be run. The caller still has a valid pid, so a missing
        // program shows up as an early exit and not as a failed spawn.
        _exit(127);
    }
    return pid;
}

}  // namespace

XvfbServer::XvfbServer(int width, int height, int screens, int depth) {
    int fds[2];
    if (pipe(fds) != 0) {
        error_ = "pipe failed";
        return;
    }
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
    std::vector<std::string> arguments{"Xvfb", "-displayfd", std::to_string(fds[1])};
    for (int i = 0; i < std::max(1, screens); ++i)
        arguments.insert(arguments.end(), {"-screen", std::to_string(i), screen});
    arguments.insert(arguments.end(), {"-nolisten", "tcp", "-noreset"});
    pid_ = spawn(arguments, fds[1]);
    // With the parent's copy of the write end closed, read() returns 0 once Xvfb dies, and the
    // wait ends early.
    close(fds[1]);
    if (pid_ <= 0) {
        close(fds[0]);
        error_ = "could not start Xvfb";
        return;
    }
    // Xvfb writes its display number once it accepts connections; on a busy machine that
    // takes seconds, and the bound only keeps a broken install from hanging.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (poll(&p, 1, 100) > 0) {
            char buf[32];
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            number.append(buf, static_cast<size_t>(n));
            // The number may come in pieces: "1" and then "2\n" make display :12, so the newline
            // marks its end.
            if (number.find('\n') != std::string::npos) break;
        }
    }
    close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
    if (number.empty()) {
        error_ = "Xvfb did not report a display";
        stopChild(pid_);
        pid_ = -1;
        return;
    }
    display_ = ":" + number;
    // Reached once the server has answered, so a failed start leaves DISPLAY as it was.
    if (const char* d = std::getenv("DISPLAY")) {
        hadDisplay_ = true;
        previousDisplay_ = d;
    }
    setenv("DISPLAY", display_.c_str(), 1);
}

XvfbServer::~XvfbServer() {
    stopChild(pid_);
    if (!display_.empty()) {
        if (hadDisplay_)
            setenv("DISPLAY", previousDisplay_.c_str(), 1);
        else
            unsetenv("DISPLAY");
    }
}

namespace {

// Whether the root window names a window manager (xprop prints the window's id).
bool windowManagerAnnounced() {
    FILE* out = popen("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null", "r");
    if (out == nullptr) return false;
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, out) != nullptr;
    pclose(out);
    // xprop prints "window id" when the property is set; with no such property, no xprop or no
    // display the answer is false.
    return read && std::strstr(line, "window id") != nullptr;
}

}  // namespace

WindowManagerProcess::WindowManagerProcess() {
    pid_ = spawn({"openbox", "--sm-disable"});
    if (pid_ <= 0) {
        error_ = "could not start openbox";
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (windowManagerAnnounced()) return;
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    error_ = "openbox did not come up";
    stopChild(pid_);
    pid_ = -1;
}

WindowManagerProcess::~WindowManagerProcess() { stopChild(pid_); }

PulseServer::PulseServer() {
    char tmpl[] = "/tmp/orvane-pulse-XXXXXX";
    if (!mkdtemp(tmpl)) {
        error_ = "mkdtemp failed";
        return;
    }
    dir_ = tmpl;
    socket_ = dir_ + "/native";
    setenv("PULSE_RUNTIME_PATH", dir_.c_str(), 1);
    setenv("PULSE_STATE_PATH", dir_.c_str(), 1);
    launch();
}

bool PulseServer::launch() {
    pid_ = spawn({"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "-n",
                  "--use-pid-file=no", "--system=no", "--disable-shm=yes",
                  "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket_,
                  "--load=module-null-sink sink_name=orvane_null"});
    if (pid_ <= 0) {
        error_ = "could not start pulseaudio";
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        struct stat st {};
        // The socket file is the sign of readiness, so a stale one must be gone before launch(),
        // or it would return before the new server listens.
        if (stat(socket_.c_str(), &st) == 0) {
            setenv("PULSE_SERVER", ("unix:" + socket_).c_str(), 1);
            return true;
        }
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    error_ = "pulseaudio did not open its socket";
    stopChild(pid_);
    pid_ = -1;
    return false;
}

// Leaves PULSE_SERVER set, so clients find the restarted server at the same address. With pid_ at
// -1, ok() is false and neither a second kill() nor the destructor signals a process.
void PulseServer::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    // A killed server leaves its socket behind; the next one makes it anew.
    unlink(socket_.c_str());
}

bool PulseServer::restart() {
    kill();
    error_.clear();
    return launch();
}

PulseServer::~PulseServer() {
    stopChild(pid_);
    unsetenv("PULSE_SERVER");
    if (!dir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}

}  // namespace orvane::testing
