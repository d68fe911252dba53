#pragma once

#include <sys/types.h>

#include <string>

namespace orvane::testing {

// A private X server (Xvfb) for tests of real windows, hot keys and capture. It picks its own
// display number, sets DISPLAY for the process while it runs, and is shut down on destruction.
// With `screens` above 1 the display has that many separate X screens of the same size.
// `depth` is their bits a pixel: 24, or 8, 16 or 30 for screens of other kinds.
class XvfbServer {
public:
    explicit XvfbServer(int width = 1920, int height = 1080, int screens = 1, int depth = 24);
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool ok() const { return pid_ > 0 && !display_.empty(); }
    const std::string& display() const { return display_; }
    const std::string& error() const { return error_; }

private:
    pid_t pid_ = -1;
    std::string display_;
    std::string error_;
    std::string previousDisplay_;
    bool hadDisplay_ = false;
};

// A window manager (openbox, which follows the extended window manager hints) on the display
// of DISPLAY, stopped on destruction. ok() once it has announced itself on the root window.
class WindowManagerProcess {
public:
    WindowManagerProcess();
    ~WindowManagerProcess();
    WindowManagerProcess(const WindowManagerProcess&) = delete;
    WindowManagerProcess& operator=(const WindowManagerProcess&) = delete;

    bool ok() const { return pid_ > 0; }
    const std::string& error() const { return error_; }

private:
    pid_t pid_ = -1;
    std::string error_;
};

// A private PulseAudio server with one null sink, reachable through PULSE_SERVER while it runs.
class PulseServer {
public:
    PulseServer();
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    bool ok() const { return pid_ > 0; }
    const std::string& error() const { return error_; }
    const std::string& socketPath() const { return socket_; }

    // Kills the server at once, as a crash would.
    void kill();
    // Starts it again on the same socket; false when it does not come up.
    bool restart();

private:
    bool launch();

    pid_t pid_ = -1;
    std::string dir_;
    std::string socket_;
    std::string error_;
};

}  // namespace orvane::testing
