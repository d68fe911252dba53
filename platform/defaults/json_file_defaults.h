#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/defaults/user_defaults.h"

namespace orvane {

struct JsonFileDefaultsOptions {
    // A burst of changes is written once, this long after its first change; `synchronize()`
    // and destruction write at once.
    double coalesceSeconds = 0.5;
    // Runs inside every file write between the sync of the new bytes and the rename over the
    // old file (tests interrupt a write here).
    std::function<void()> beforeRename;
};

// Defaults kept in one JSON file (format: `encodeDefaultsDocument`). The file is read once,
// at construction. A file that exists but cannot be read or decoded is renamed to
// "<name>.unreadable-<local time>" with a log line and the store starts empty; if it cannot
// even be renamed, the store never writes, so an unread file is never overwritten.
class JsonFileDefaults final : public UserDefaults {
public:
    explicit JsonFileDefaults(std::filesystem::path path, JsonFileDefaultsOptions options = {});
    ~JsonFileDefaults() override;

    JsonFileDefaults(const JsonFileDefaults&) = delete;
    JsonFileDefaults& operator=(const JsonFileDefaults&) = delete;

    // $XDG_CONFIG_HOME/Orvane/defaults.json; XDG_CONFIG_HOME unset, empty or relative means
    // ~/.config.
    static std::filesystem::path defaultPath();

    const std::filesystem::path& path() const { return path_; }
    // Where an unreadable file was moved at construction.
    std::optional<std::filesystem::path> movedAside() const { return movedAside_; }
    // False when an unreadable file could not be moved aside: changes then stay in memory.
    bool writable() const { return writable_; }

    std::optional<DefaultsValue> get(std::string_view key) const override;
    bool set(std::string_view key, DefaultsValue value) override;
    void remove(std::string_view key) override;
    DefaultsValue::Dictionary dictionaryRepresentation() const override;
    bool synchronize() override;

private:
    void load();
    bool flush();
    void writerLoop();

    const std::filesystem::path path_;
    const JsonFileDefaultsOptions options_;
    std::optional<std::filesystem::path> movedAside_;
    bool writable_ = true;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    DefaultsValue::Dictionary values_;
    std::uint64_t generation_ = 0;        // counts changes
    std::uint64_t savedGeneration_ = 0;   // the generation last on disk
    std::uint64_t failedGeneration_ = 0;  // the generation whose write last failed (no retry loop)
    bool stopping_ = false;

    std::mutex writeMutex_;  // one file write at a time
    std::thread writer_;
};

}  // namespace orvane
