#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/defaults/defaults_value.h"

namespace orvane {

// The user's settings as typed values by key. Implementations are safe to use from several
// threads at once.
class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    virtual std::optional<DefaultsValue> get(std::string_view key) const = 0;
    // Returns false, storing nothing, when the key or value could not be written to the file
    // (see `DefaultsValue::isStorable`); the in-memory store applies the same rule.
    virtual bool set(std::string_view key, DefaultsValue value) = 0;
    virtual void remove(std::string_view key) = 0;
    virtual DefaultsValue::Dictionary allValues() const = 0;
    // Writes pending changes now; false when they could not be written.
    virtual bool synchronize() = 0;

    // Runs each time changes could not be written to disk, with the system's description of why
    // ("No space left on device"), on the thread that wrote; null stops it. Stores that keep
    // nothing on disk never fail.
    using SaveFailure = std::function<void(const std::string& reason)>;
    virtual void setSaveFailure(SaveFailure onFailure) { (void)onFailure; }

    // Typed reads give no value for an absent key or a value of another kind. Numbers follow
    // the strict JSON readers: an integer reads as a double, a double reads as an integer only
    // when it is whole and in range; a boolean is never a number.
    std::optional<bool> getBool(std::string_view key) const;
    std::optional<std::int64_t> getInteger(std::string_view key) const;
    std::optional<double> getDouble(std::string_view key) const;
    std::optional<std::string> getString(std::string_view key) const;
    std::optional<DefaultsValue::Bytes> getData(std::string_view key) const;
    std::optional<DefaultsValue::Array> getArray(std::string_view key) const;
    std::optional<DefaultsValue::Dictionary> getDictionary(std::string_view key) const;

    // The process-wide store. The application installs the file-backed store once at launch;
    // until then (and in tests that never install one) this is a private in-memory store, so
    // nothing reaches the user's real file by accident.
    static std::shared_ptr<UserDefaults> standard();
    static void setStandard(std::shared_ptr<UserDefaults> defaults);
};

}  // namespace orvane
