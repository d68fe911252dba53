#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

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
// at construction, after removing temporary files that killed saves left beside it. A value
// that does not decode is dropped with a log line naming its key, the rest are kept, and the
// file as read is copied to "<name>.unreadable-<local time>". A file that cannot be read or
// parsed at all (or is not a regular file) is renamed to that name instead, with a log line,
// and the store starts empty. When the copy or rename fails the store never writes, so an
// unread file is never overwritten.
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
    // Where the file as read was copied or moved at construction, when not all of it read.
    std::optional<std::filesystem::path> movedAside() const { return movedAside_; }
    // False when such a file could not be copied or moved aside: changes then stay in memory.
    bool writable() const { return writable_; }

    std::optional<DefaultsValue> get(std::string_view key) const override;
    bool set(std::string_view key, DefaultsValue value) override;
    void remove(std::string_view key) override;
    DefaultsValue::Dictionary allValues() const override;
    bool synchronize() override;
    void setSaveFailure(SaveFailure onFailure) override;

private:
    void load();
    void keepPartlyRead(std::string_view bytes, const std::vector<DefaultsDocument::Dropped>& dropped);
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
    SaveFailure onSaveFailure_;

    std::mutex writeMutex_;  // one file write at a time
    std::thread writer_;
};

}  // namespace orvane
