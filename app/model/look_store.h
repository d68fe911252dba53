#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "app/model/motion_settings.h"
#include "core/base/json_fwd.h"
#include "core/base/result.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/main_queue.h"

namespace orvane {

// Where the look lives between runs: one JSON document with a format version in the user
// defaults, read forgivingly (migrated from older versions, merged over the defaults, and
// moved aside when it cannot be read at all).
struct LookStore {
    LookStore() = delete;

    static constexpr std::string_view key = "motionSettings";
    static constexpr std::string_view versionKey = "motionSettingsVersion";
    static constexpr std::string_view unreadableKey = "motionSettings.unreadable";

    // Receives a diagnostic line; `Log::print` when none is given.
    using LogLine = std::function<void(std::string_view)>;

    // Stores the JSON text of the look, then the current format version. An encoding
    // failure writes nothing and gives false.
    static bool save(const MotionSettings& look, UserDefaults& defaults);

    // The saved look; the default look when nothing is saved. Data that does not read is
    // kept byte for byte under `unreadableKey`, logged, and the default look is used;
    // "motionSettings" itself is left for the next save to overwrite.
    static MotionSettings load(UserDefaults& defaults, const LogLine& log = {});

    // A stored object of a format version: migrated, laid over the encoded default look,
    // and decoded strictly (a wrong type anywhere fails the whole look). Preset files are
    // read through here too.
    static Result<MotionSettings, JsonError> decode(const Json& stored, std::int64_t version);

    // The encoded default look, made once.
    static const Json& encodedDefaults();
};

// The debounced save of the look: each change reschedules one save of a copy of the look,
// 0.4 s later on the main queue, so a slider drag writes once at its end.
class LookSaver {
public:
    static constexpr double delay = 0.4;

    LookSaver(std::shared_ptr<UserDefaults> defaults, MainQueue& queue);
    // A save still waiting is dropped; the shell saves it first at quit (`saveNow`).
    ~LookSaver();
    LookSaver(const LookSaver&) = delete;
    LookSaver& operator=(const LookSaver&) = delete;

    // Cancels the waiting save and schedules one of this copy.
    void schedule(const MotionSettings& look);
    bool isPending() const { return pending_ != nullptr; }
    // Performs a waiting save at once and clears it; nothing when none waits.
    void saveNow();
    void cancel();

private:
    struct Task {
        MotionSettings look;
    };

    std::shared_ptr<UserDefaults> defaults_;
    MainQueue& queue_;
    std::shared_ptr<Task> pending_;
};

}  // namespace orvane
