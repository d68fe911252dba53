#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace orvane::testing {

// Whether a thread of this process carries `name` (the kernel keeps its first 15 bytes).
inline bool threadNamed(const std::string& name) {
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name.substr(0, 15)) return true;
    }
    return false;
}

}  // namespace orvane::testing
