#include "platform/dispatch/thread_name.h"

#include <pthread.h>

#include <algorithm>

namespace orvane {

void setCurrentThreadName(std::string_view label) {
    constexpr std::size_t kMaxBytes = 15;
    std::size_t n = std::min(label.size(), kMaxBytes);
    if (n < label.size()) {
        // Step back over continuation bytes so the cut lands on a character boundary.
        while (n > 0 && (static_cast<unsigned char>(label[n]) & 0xC0) == 0x80) --n;
    }
    const std::string name(label.substr(0, n));
    pthread_setname_np(pthread_self(), name.c_str());
}

std::string currentThreadName() {
    char buffer[32] = {};
    if (pthread_getname_np(pthread_self(), buffer, sizeof buffer) != 0) return {};
    return buffer;
}

}  // namespace orvane
