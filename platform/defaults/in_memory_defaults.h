#pragma once

#include <mutex>

#include "platform/defaults/user_defaults.h"

namespace orvane {

// Defaults that live only as long as the object: for tests and for runs that must not touch
// the user's settings.
class InMemoryDefaults final : public UserDefaults {
public:
    InMemoryDefaults() = default;
    explicit InMemoryDefaults(DefaultsValue::Dictionary initial);

    std::optional<DefaultsValue> get(std::string_view key) const override;
    bool set(std::string_view key, DefaultsValue value) override;
    void remove(std::string_view key) override;
    DefaultsValue::Dictionary allValues() const override;
    bool synchronize() override { return true; }

private:
    mutable std::mutex mutex_;
    DefaultsValue::Dictionary values_;
};

}  // namespace orvane
