#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "platform/hotkeys/hot_keys_registrar.h"

namespace orvane {

// A registrar for tests: keeps the registrations, can refuse them, and presses keys by number
// on the calling thread.
class FakeHotKeyRegistrar final : public HotKeyRegistrar {
public:
    struct Registration {
        std::uint32_t keysym = 0;
        std::uint16_t modifiers = 0;
        std::uint32_t number = 0;
        bool operator==(const Registration&) const = default;
    };

    // Refuses every registration while true.
    bool refuse = false;
    int handlersInstalled = 0;
    int unregistrations = 0;

    void installHandler(Handler handler) override;
    std::optional<Handle> registerHotKey(std::uint32_t keysym, std::uint16_t modifiers,
                                         std::uint32_t number) override;
    void unregisterHotKey(Handle handle) override;

    // The registrations in force.
    std::vector<Registration> active() const;
    // Delivers a press of `number` to the handler, as the system does for a registered key and,
    // for tests of stray events, for any number.
    void press(std::uint32_t number) const;

private:
    Handler handler_;
    Handle next_ = 1;
    std::map<Handle, Registration> registrations_;
};

}  // namespace orvane
