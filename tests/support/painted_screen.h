#pragma once

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "tests/support/display_server.h"

namespace orvane::testing {

// A private X server of its own size and a client that keeps one window of it repainting in a
// new colour: every `period`, or, with no period, as fast as the server takes the repaints
// (each waits for the server, so they never pile up ahead of a reader).
class PaintedScreen {
public:
    struct Painting {
        int x = 0, y = 0, width = 0, height = 0;
        std::chrono::microseconds period{0};
    };

    PaintedScreen(int width, int height, Painting painting) : server_(width, height) {
        if (!server_.ok()) return;
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_)) return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        const std::uint32_t values[] = {0x336699, 1};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, std::int16_t(painting.x),
                          std::int16_t(painting.y), std::uint16_t(painting.width), std::uint16_t(painting.height),
                          0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(connection_, window_);
        xcb_flush(connection_);
        ok_ = true;
        painter_ = std::thread([this, period = painting.period] {
            std::uint32_t colour = 0;
            auto next = std::chrono::steady_clock::now();
            while (!stop_) {
                colour = (colour + 0x010305) & 0xffffff;
                xcb_change_window_attributes(connection_, window_, XCB_CW_BACK_PIXEL, &colour);
                xcb_clear_area(connection_, 0, window_, 0, 0, 0, 0);
                if (period.count() > 0) {
                    xcb_flush(connection_);
                    next += period;
                    std::this_thread::sleep_until(next);
                } else {
                    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
                }
            }
        });
    }
    ~PaintedScreen() {
        stop_ = true;
        if (painter_.joinable()) painter_.join();
        if (connection_) xcb_disconnect(connection_);
    }
    PaintedScreen(const PaintedScreen&) = delete;
    PaintedScreen& operator=(const PaintedScreen&) = delete;

    bool ok() const { return server_.ok() && ok_; }

private:
    XvfbServer server_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = 0;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::thread painter_;
};

}  // namespace orvane::testing
