/*
 * Keeps hot keys in a map in place of a window system, so a test can count calls, read the
 * registrations back and run the handler directly.
 */
#include "platform/hotkeys/hot_keys_fake.h"

namespace orvane {

void FakeHotKeyRegistrar::installHandler(Handler handler) {
    handler_ = std::move(handler);
    ++handlersInstalled;
}

std::optional<HotKeyRegistrar::Handle> FakeHotKeyRegistrar::registerHotKey(std::uint32_t keysym,
                                                                           std::uint16_t modifiers,
                                                                           std::uint32_t number) {
    if (refuse) return std::nullopt;
    // A refused call uses up no handle: after one grant and one refusal, the next grant gets 2.
    const Handle h = next_++;
    registrations_[h] = Registration{keysym, modifiers, number};
    return h;
}

void FakeHotKeyRegistrar::unregisterHotKey(Handle handle) {
    if (registrations_.erase(handle) > 0) ++unregistrations;
}

std::vector<FakeHotKeyRegistrar::Registration> FakeHotKeyRegistrar::active() const {
    std::vector<Registration> out;
    for (const auto& [h, r] : registrations_) out.push_back(r);
    return out;
}

void FakeHotKeyRegistrar::press(std::uint32_t number) const {
    // The number is not looked up in registrations_; without a handler the press is dropped.
    if (handler_) handler_(number);
}

}  // namespace orvane
