#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orvane::testing {

// Makes a FIFO at `path` and runs `read`, which is expected to look at it without waiting.
// An ordinary open of a FIFO waits for a writer; should `read` still run after `patience`,
// writers open the FIFO until it returns, so a faulty reader fails the test instead of
// hanging it. True when `read` had to be released that way.
inline bool waitedOnFifo(const std::filesystem::path& path, const std::function<void()>& read,
                         std::chrono::milliseconds patience = std::chrono::milliseconds(2000)) {
    if (::mkfifo(path.c_str(), 0600) != 0) return true;
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    bool released = false;
    std::thread guard([&] {
        std::unique_lock lock(m);
        if (cv.wait_for(lock, patience, [&] { return done; })) return;
        released = true;
        while (!cv.wait_for(lock, std::chrono::milliseconds(20), [&] { return done; })) {
            const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
        }
    });
    read();
    {
        std::lock_guard lock(m);
        done = true;
    }
    cv.notify_all();
    guard.join();
    return released;
}

// Writes every sample to the FIFO at `path` (a pipe microphone of the test sound server),
// waiting for its reader; false when it could not be opened or written.
inline bool writeSamples(const std::filesystem::path& path, const std::vector<float>& samples) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const auto* bytes = reinterpret_cast<const char*>(samples.data());
    std::size_t left = samples.size() * sizeof(float);
    while (left > 0) {
        const ssize_t n = ::write(fd, bytes, left);
        if (n <= 0) break;
        bytes += n;
        left -= static_cast<std::size_t>(n);
    }
    ::close(fd);
    return left == 0;
}

}  // namespace orvane::testing
