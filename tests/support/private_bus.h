#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace orvane::testing {

// A message bus of the test's own (dbus-daemon with the session's rules, under which any
// client may own any name), stopped when the object goes. Given a `runtimeFolder`, the
// services it starts on demand get it as XDG_RUNTIME_DIR, and no display.
class PrivateBus {
public:
    explicit PrivateBus(const std::string& runtimeFolder = {}) {
        const std::string apart =
            runtimeFolder.empty() ? "" : "env -u DISPLAY XDG_RUNTIME_DIR='" + runtimeFolder + "' ";
        FILE* out = ::popen(
            (apart + "dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null").c_str(),
            "r");
        if (out == nullptr) return;
        char line[512];
        if (std::fgets(line, sizeof line, out)) address_ = line;
        if (std::fgets(line, sizeof line, out)) pid_ = std::atoi(line);
        ::pclose(out);
        while (!address_.empty() && (address_.back() == '\n' || address_.back() == ' ')) address_.pop_back();
    }
    ~PrivateBus() {
        if (pid_ > 0) ::kill(pid_, SIGTERM);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool ok() const { return pid_ > 0 && !address_.empty(); }
    const std::string& address() const { return address_; }

private:
    std::string address_;
    pid_t pid_ = -1;
};

}  // namespace orvane::testing
