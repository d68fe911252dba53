#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/hotkeys/hot_keys_registrar.h"

struct xcb_connection_t;
struct _XCBKeySymbols;

namespace orvane {

// Hot keys as passive key grabs on the X root window, on a connection of their own read by a
// thread of their own; presses are posted to the main queue. Each key is grabbed also with
// NumLock and CapsLock on, so those locks do not silence it. While one of the program's own
// windows holds the keyboard (a chooser, a card, a menu) no passive grab fires and the press
// comes to Qt's connection instead: it is taken there, before Qt hands it to any window, filter
// or shortcut, and posted the same way.
class XcbHotKeyRegistrar final : public HotKeyRegistrar {
public:
    // Connects to $DISPLAY; without a display every registration is refused.
    XcbHotKeyRegistrar();
    ~XcbHotKeyRegistrar() override;
    XcbHotKeyRegistrar(const XcbHotKeyRegistrar&) = delete;
    XcbHotKeyRegistrar& operator=(const XcbHotKeyRegistrar&) = delete;

    bool connected() const { return connection_ != nullptr; }

    void installHandler(Handler handler) override;
    std::optional<Handle> registerHotKey(std::uint32_t keysym, std::uint16_t modifiers,
                                         std::uint32_t number) override;
    void unregisterHotKey(Handle handle) override;

private:
    struct Grab {
        std::uint32_t number = 0;
        std::uint16_t mask = 0;  // X modifier mask
        std::vector<std::uint8_t> keycodes;
    };

    class OwnWindowKeys;
    // The time of each key's last release on one connection: a press at that same time is the
    // server's auto-repeat of a held key, not a new press.
    using Releases = std::map<std::uint8_t, std::uint32_t>;

    void run();
    void wake();
    // Posts the action of a hot key `event` presses; true for a press or repeat of a hot key.
    bool take(const void* event, Releases& releases) const;
    void ungrab(const Grab& grab);
    std::vector<std::uint16_t> lockVariants() const;
    // The grab matching a press, as its number.
    std::optional<std::uint32_t> match(std::uint8_t keycode, std::uint16_t state) const;

    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
    _XCBKeySymbols* symbols_ = nullptr;
    std::uint16_t numLockMask_ = 0;
    int wakePipe_[2] = {-1, -1};

    mutable std::mutex mutex_;
    Handler handler_;
    std::map<Handle, Grab> grabs_;
    Handle next_ = 1;

    std::thread reader_;
    std::unique_ptr<OwnWindowKeys> ownWindowKeys_;
};

}  // namespace orvane
