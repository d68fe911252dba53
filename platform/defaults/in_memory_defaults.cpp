/*
 * Keeps defaults in a map behind one mutex and hands out copies, so a result stays valid whatever
 * is changed afterwards.
 */
#include "platform/defaults/in_memory_defaults.h"

namespace orvane {

InMemoryDefaults::InMemoryDefaults(DefaultsValue::Dictionary initial) : values_(std::move(initial)) {}

std::optional<DefaultsValue> InMemoryDefaults::get(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

bool InMemoryDefaults::set(std::string_view key, DefaultsValue value) {
    // Refuses the same keys and values as the file-backed store, though nothing is written here.
    // The checks touch only the arguments, so they run before the lock is taken.
    if (!isStorableDefaultsKey(key) || !value.isStorable()) return false;
    std::lock_guard lock(mutex_);
    values_.insert_or_assign(std::string(key), std::move(value));
    return true;
}

void InMemoryDefaults::remove(std::string_view key) {
    std::lock_guard lock(mutex_);
    if (auto it = values_.find(key); it != values_.end()) values_.erase(it);
}

DefaultsValue::Dictionary InMemoryDefaults::allValues() const {
    std::lock_guard lock(mutex_);
    return values_;
}

}  // namespace orvane
