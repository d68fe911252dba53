/*
 * Turns a store's untyped `get` into typed reads and holds the process-wide store. Each typed read
 * fetches the value once, asks it for a pointer to the wanted kind and copies the content out
 * while the local value still owns it. Only numbers cross kinds, between integer and real. The
 * shared store sits in one slot behind a mutex, filled by `setStandard` or, on first need, by
 * `standard`.
 */
#include "platform/defaults/user_defaults.h"

#include <cmath>
#include <mutex>

#include "core/base/json.h"
#include "platform/defaults/in_memory_defaults.h"

namespace orvane {

std::optional<bool> UserDefaults::getBool(std::string_view key) const {
    auto v = get(key);
    if (!v || !v->ifBool()) return std::nullopt;
    return *v->ifBool();
}

std::optional<std::int64_t> UserDefaults::getInteger(std::string_view key) const {
    auto v = get(key);
    if (!v) return std::nullopt;
    if (const auto* i = v->ifInteger()) return *i;
    // A real of 3.0 reads as 3, while 3.5 gives no value.
    if (const auto* d = v->ifReal()) return jsonInt64(Json(*d));
    return std::nullopt;
}

std::optional<double> UserDefaults::getDouble(std::string_view key) const {
    auto v = get(key);
    if (!v) return std::nullopt;
    if (const auto* d = v->ifReal()) return *d;
    // Integers beyond 2^53 may round: 9007199254740993 reads as 9007199254740992.
    if (const auto* i = v->ifInteger()) return static_cast<double>(*i);
    return std::nullopt;
}

std::optional<std::string> UserDefaults::getString(std::string_view key) const {
    auto v = get(key);
    if (!v || !v->ifString()) return std::nullopt;
    return *v->ifString();
}

std::optional<DefaultsValue::Bytes> UserDefaults::getData(std::string_view key) const {
    auto v = get(key);
    if (!v || !v->ifData()) return std::nullopt;
    return *v->ifData();
}

std::optional<DefaultsValue::Array> UserDefaults::getArray(std::string_view key) const {
    auto v = get(key);
    if (!v || !v->ifArray()) return std::nullopt;
    return *v->ifArray();
}

std::optional<DefaultsValue::Dictionary> UserDefaults::getDictionary(std::string_view key) const {
    auto v = get(key);
    if (!v || !v->ifDictionary()) return std::nullopt;
    return *v->ifDictionary();
}

namespace {

struct StandardSlot {
    std::mutex mutex;
    std::shared_ptr<UserDefaults> defaults;
};

StandardSlot& standardSlot() {
    static StandardSlot slot;
    return slot;
}

}  // namespace

std::shared_ptr<UserDefaults> UserDefaults::standard() {
    auto& slot = standardSlot();
    std::lock_guard lock(slot.mutex);
    // The fallback stays in the slot, so later callers share what earlier ones set.
    if (!slot.defaults) slot.defaults = std::make_shared<InMemoryDefaults>();
    return slot.defaults;
}

// Callers that already hold the former store keep it; null makes the next `standard()` start an
// empty in-memory one.
void UserDefaults::setStandard(std::shared_ptr<UserDefaults> defaults) {
    auto& slot = standardSlot();
    std::lock_guard lock(slot.mutex);
    slot.defaults = std::move(defaults);
}

}  // namespace orvane
