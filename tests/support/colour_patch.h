#pragma once

#include <xcb/xcb.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

namespace orvane::testing {

// A window of one colour over the middle of an X screen of the display, raised again and again so
// that the program's windows, born later, never cover it. The colour goes through the screen's
// colour map, so it is the same on screens of any depth.
class ColourPatch {
public:
    ColourPatch(std::array<std::uint16_t, 3> rgb, int xScreen = 0, int width = 400, int height = 300) {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_)) return;
        auto roots = xcb_setup_roots_iterator(xcb_get_setup(connection_));
        for (int i = 0; i < xScreen && roots.rem; ++i) xcb_screen_next(&roots);
        if (!roots.rem) return;
        const xcb_screen_t* screen = roots.data;
        auto* colour = xcb_alloc_color_reply(
            connection_, xcb_alloc_color(connection_, screen->default_colormap, rgb[0], rgb[1], rgb[2]),
            nullptr);
        if (!colour) return;
        const std::uint32_t values[] = {colour->pixel, 1};
        std::free(colour);
        window_ = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root,
                          std::int16_t((screen->width_in_pixels - width) / 2),
                          std::int16_t((screen->height_in_pixels - height) / 2), std::uint16_t(width),
                          std::uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(connection_, window_);
        xcb_flush(connection_);
        raiser_ = std::thread([this] {
            while (!stop_) {
                const std::uint32_t above = XCB_STACK_MODE_ABOVE;
                xcb_configure_window(connection_, window_, XCB_CONFIG_WINDOW_STACK_MODE, &above);
                xcb_flush(connection_);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }
    ~ColourPatch() {
        stop_ = true;
        if (raiser_.joinable()) raiser_.join();
        if (connection_) xcb_disconnect(connection_);
    }
    ColourPatch(const ColourPatch&) = delete;
    ColourPatch& operator=(const ColourPatch&) = delete;

    bool ok() const { return raiser_.joinable(); }

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = 0;
    std::atomic<bool> stop_{false};
    std::thread raiser_;
};

}  // namespace orvane::testing
