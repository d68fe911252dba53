#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace orvane {

// System-wide hot keys as the window system offers them: a key (by keysym) with modifiers,
// registered under a number; a press of any registered key reports its number to the one
// handler, on the main thread.
class HotKeyRegistrar {
public:
    using Handle = std::uint64_t;
    using Handler = std::function<void(std::uint32_t number)>;

    // Modifier bits of a hot key.
    static constexpr std::uint16_t kNoModifiers = 0;
    static constexpr std::uint16_t kControl = 1 << 0;
    static constexpr std::uint16_t kAlt = 1 << 1;

    // Keysyms of the keys in use (X11 keysym values).
    static constexpr std::uint32_t kKeyQ = 0x0071;
    static constexpr std::uint32_t kKeyP = 0x0070;
    static constexpr std::uint32_t kKeyF = 0x0066;
    static constexpr std::uint32_t kKeyR = 0x0072;
    static constexpr std::uint32_t kKeyL = 0x006c;
    static constexpr std::uint32_t kKeyT = 0x0074;
    static constexpr std::uint32_t kKeyEscape = 0xff1b;

    virtual ~HotKeyRegistrar() = default;

    // Sets the handler of every press; it runs on the main thread.
    virtual void installHandler(Handler handler) = 0;
    // Registers the key; none when the system refuses (another program holds it, no display).
    virtual std::optional<Handle> registerHotKey(std::uint32_t keysym, std::uint16_t modifiers,
                                                 std::uint32_t number) = 0;
    virtual void unregisterHotKey(Handle handle) = 0;
};

}  // namespace orvane
