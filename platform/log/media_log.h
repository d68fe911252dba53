#pragma once

#include <cstdarg>
#include <cstddef>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace orvane {

// FFmpeg's own messages, and those its encoders pass through it (x264's banner and
// statistics among them), go to `Log`: warnings and worse only, each kind of message once
// per process, so a take or a looping broken video does not flood the terminal.
class MediaLog {
public:
    // Installs the route; every user of FFmpeg calls it before its first use. Cheap after
    // the first call, safe from any thread.
    static void install();

    // The route itself, in the form FFmpeg's `av_log_set_callback` takes.
    static void route(void* object, int level, const char* format, va_list args);

    // The decision for one message: the line to print, none when it is dropped. `level` is
    // FFmpeg's (lower is worse), `kind` what makes two messages the same kind.
    class Filter {
    public:
        std::optional<std::string> take(int level, const std::string& kind, const std::string& text);

    private:
        std::mutex mutex_;
        std::set<std::string> seen_;
    };

    // Kinds remembered at most; past them messages are dropped (no library has this many).
    static constexpr std::size_t kMaxKinds = 4096;
};

}  // namespace orvane
