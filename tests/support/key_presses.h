#pragma once

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace orvane::testing {

// The left Control and Alt keysyms, for chords such as Control+Alt+Q.
inline constexpr std::uint32_t kControlL = 0xffe3;
inline constexpr std::uint32_t kAltL = 0xffe9;
// Return and Escape, which answer the program's prompts.
inline constexpr std::uint32_t kReturn = 0xff0d;
inline constexpr std::uint32_t kEscape = 0xff1b;

// Presses the keys (keysyms) together as a keyboard would and lets them go in reverse order,
// through XTEST on a connection of its own to $DISPLAY. False when a key has no keycode or the
// display cannot be reached; then nothing is pressed.
inline bool pressKeys(const std::vector<std::uint32_t>& keysyms) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c);
    std::vector<xcb_keycode_t> codes;
    for (std::uint32_t keysym : keysyms) {
        xcb_keycode_t* list = xcb_key_symbols_get_keycode(symbols, keysym);
        if (!list) break;
        codes.push_back(list[0]);
        std::free(list);
    }
    const bool all = codes.size() == keysyms.size();
    if (all) {
        for (xcb_keycode_t code : codes)
            xcb_test_fake_input(c, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, root, 0, 0, 0);
        for (auto it = codes.rbegin(); it != codes.rend(); ++it)
            xcb_test_fake_input(c, XCB_KEY_RELEASE, *it, XCB_CURRENT_TIME, root, 0, 0, 0);
        // A round trip, so that the presses have reached the server when this returns.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    xcb_key_symbols_free(symbols);
    xcb_disconnect(c);
    return all;
}

}  // namespace orvane::testing
