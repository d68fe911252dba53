#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace orvane {

// The whole content of a file that must be a regular one (settings, presets). Anything
// else at the path (a FIFO, a device, a folder) is never read and never waited on: a FIFO
// without a writer would block an ordinary open forever.
struct RegularFileRead {
    enum class State { missing, read, unreadable };
    State state = State::missing;
    std::string bytes;   // when read
    std::string reason;  // when unreadable, for a log line
};

// Reads `path` when it is a regular file (following links) of at most `maxBytes` bytes.
RegularFileRead readRegularFile(const std::filesystem::path& path, std::size_t maxBytes);

// Why `path` is no regular file (following links): missing, a folder, a FIFO, a device; none
// when it is one. Asked before a library that opens paths itself (FFmpeg, libheif, Qt's
// picture readers) is given a user's file, since such an open would wait on a FIFO's writer.
std::optional<std::string> notRegularFile(const std::filesystem::path& path);

}  // namespace orvane
