/*
 * Writes the look as JSON bytes with a version number, reads it back, and delays writes while
 * changes keep coming. Loading parses the bytes and hands an object to decode, which migrates,
 * merges and then decodes; a failure at any stage ends in one shared fallback path. LookSaver
 * holds at most one waiting copy in pending_, and both its timer and saveNow write it through
 * LookStore::save.
 */
#include "app/model/look_store.h"

#include <string>
#include <utility>

#include "core/base/json.h"
#include "core/base/numeric.h"
#include "core/window/settings_format.h"
#include "platform/log/log.h"

namespace orvane {

bool LookStore::save(const MotionSettings& look, UserDefaults& defaults) {
    auto text = serializeJson(look.encode());
    // Leaving before either write keeps the earlier text and its version as a matching pair.
    if (!text) return false;
    defaults.set(key, DefaultsValue::Bytes(text->begin(), text->end()));
    defaults.set(versionKey, SettingsFormat::currentVersion);
    return true;
}

const Json& LookStore::encodedDefaults() {
    static const Json defaults = MotionSettings().encode();
    return defaults;
}

Result<MotionSettings, JsonError> LookStore::decode(const Json& stored, std::int64_t version) {
    if (!stored.is_object()) return fail(JsonError{"$", "not an object"});
    // Migration comes before the merge so that it sees only what was stored, not current defaults
    // filled in for missing keys.
    const Json migrated = SettingsFormat::migrate(stored, saturatingNarrow<int>(version));
    const Json merged = SettingsFormat::merge(migrated, encodedDefaults());
    return MotionSettings::decode(merged);
}

MotionSettings LookStore::load(UserDefaults& defaults, const LogLine& log) {
    auto bytes = defaults.getData(key);
    if (!bytes) return MotionSettings();
    // Data without a version number is read as version 1.
    const std::int64_t version = defaults.getInteger(versionKey).value_or(1);

    std::string why;
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    auto parsed = parseJson(text);
    if (!parsed) {
        why = parsed.error().describe();
    } else if (!parsed->is_object()) {
        why = "not an object";
    } else {
        auto look = decode(*parsed, version);
        if (look) return std::move(look).value();
        why = look.error().describe();
    }

    // Kept for diagnosis only; the application never reads it back.
    defaults.set(unreadableKey, std::move(*bytes));
    const std::string line =
        "settings unreadable, using defaults; raw data kept as motionSettings.unreadable: " + why;
    if (log)
        log(line);
    else
        Log::print(line);
    return MotionSettings();
}

LookSaver::LookSaver(std::shared_ptr<UserDefaults> defaults, MainQueue& queue)
    : defaults_(std::move(defaults)), queue_(queue) {}

LookSaver::~LookSaver() = default;

void LookSaver::schedule(const MotionSettings& look) {
    // Changes at 0, 0.1 and 0.2 s drop two tasks and write once, about 0.6 s in.
    cancel();
    auto task = std::make_shared<Task>(Task{look});
    pending_ = task;
    // The queue holds only a weak reference: a cancelled or replaced task is gone when its
    // turn comes, and so is one whose saver was destroyed.
    queue_.asyncAfter(delay, [this, weak = std::weak_ptr<Task>(task)] {
        if (auto t = weak.lock()) {
            // Cleared before writing, so isPending is already false during the save; t keeps the
            // look alive until it ends.
            pending_.reset();
            LookStore::save(t->look, *defaults_);
        }
    });
}

void LookSaver::saveNow() {
    // Taking the task out of pending_ also leaves the queued callback nothing to lock, so the look
    // is not written twice.
    if (auto t = std::exchange(pending_, nullptr)) LookStore::save(t->look, *defaults_);
}

void LookSaver::cancel() { pending_.reset(); }

}  // namespace orvane
