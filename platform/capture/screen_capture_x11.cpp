#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/damage.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <variant>
#include <vector>

#include "platform/capture/screen_capture.h"
#include "platform/clock/clock.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/dispatch/timer_source.h"

namespace orvane {

namespace {

bool overlaps(const CaptureArea& a, int x, int y, int width, int height) {
    return x < a.x + a.width && a.x < x + width && y < a.y + a.height && a.y < y + height;
}

// One colour of a pixel: its bits, and for each value they hold the 8-bit value placed at
// `outShift`. Empty when the bits are not one run of at most 16.
struct Channel {
    int shift = 0;
    std::uint32_t mask = 0;
    std::vector<std::uint32_t> table;

    static std::optional<Channel> of(std::uint32_t bits, int outShift) {
        if (!bits) return std::nullopt;
        Channel c;
        c.shift = std::countr_zero(bits);
        c.mask = bits >> c.shift;
        const int width = std::popcount(c.mask);
        if (width > 16 || c.mask != (1u << width) - 1) return std::nullopt;
        c.table.resize(std::size_t(c.mask) + 1);
        for (std::uint32_t v = 0; v <= c.mask; ++v)
            c.table[v] = ((v * 255 + c.mask / 2) / c.mask) << outShift;
        return c;
    }
    std::uint32_t operator()(std::uint32_t pixel) const { return table[(pixel >> shift) & mask]; }
};

// How the screen's pixels lie in the grabbed memory, and how they become the frame's 32 bits.
struct PixelLayout {
    int bitsPerPixel = 32;
    int bytesPerRow = 0;
    // Already blue, green, red, x in 32 bits: the grab is the frame.
    bool native = true;
    Channel red, green, blue;
    // 16 bits a pixel: every pixel's 32 bits at once.
    std::vector<std::uint32_t> table16;
};

// The layout of the screen's root window for `width` pixels a row; the reason, for the user,
// when its pixels cannot be read.
std::variant<PixelLayout, std::string> pixelLayout(xcb_connection_t* connection, const xcb_screen_t& screen,
                                                   int width) {
    const int depth = screen.root_depth;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    int bits = 0, pad = 0;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == depth) {
            bits = f.data->bits_per_pixel;
            pad = f.data->scanline_pad;
        }
    const xcb_visualtype_t* visual = nullptr;
    for (auto d = xcb_screen_allowed_depths_iterator(&screen); d.rem && !visual; xcb_depth_next(&d))
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->visual_id == screen.root_visual) visual = v.data;
    const bool colourMap = visual && visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR &&
                           visual->_class != XCB_VISUAL_CLASS_DIRECT_COLOR;
    // A screen of a usual depth may still lay its pixels out unusually (24 bits a pixel, say).
    const std::string kind = colourMap ? " с палитрой" : " (" + std::to_string(bits) + " бит на точку)";
    const std::string refused = "Экран не записать: глубина цвета " + std::to_string(depth) + " бит" + kind +
                                " не поддерживается, нужна 16, 24 или 30 бит";
    if (!visual || visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR || (bits != 16 && bits != 32) || pad < 8)
        return refused;
    auto red = Channel::of(visual->red_mask, 16);
    auto green = Channel::of(visual->green_mask, 8);
    auto blue = Channel::of(visual->blue_mask, 0);
    if (!red || !green || !blue) return refused;
    PixelLayout layout;
    layout.bitsPerPixel = bits;
    layout.bytesPerRow = int((std::int64_t(width) * bits + pad - 1) / pad * pad / 8);
    layout.native = bits == 32 && visual->red_mask == 0xff0000 && visual->green_mask == 0xff00 &&
                    visual->blue_mask == 0xff;
    if (bits == 16) {
        layout.table16.resize(1 << 16);
        for (std::uint32_t p = 0; p < layout.table16.size(); ++p)
            layout.table16[p] = (*red)(p) | (*green)(p) | (*blue)(p);
    }
    layout.red = std::move(*red);
    layout.green = std::move(*green);
    layout.blue = std::move(*blue);
    return layout;
}

// Its own connection, so the grabs never wait for the application's event handling.
class X11ScreenCapture final : public ScreenCapture {
public:
    ~X11ScreenCapture() override { stop(); }

    std::optional<std::string> start(const Request& request, Output output) override {
        stop();
        int number = 0;
        connection_ = xcb_connect(nullptr, &number);
        if (xcb_connection_has_error(connection_)) return fail("cannot reach the X server");
        if (request.xScreen) number = *request.xScreen;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
        for (int i = 0; i < number && it.rem; ++i) xcb_screen_next(&it);
        if (number < 0 || !it.rem) return fail("no X screen " + std::to_string(number) + " on the display");
        root_ = it.data->root;
        unreadable_ = false;

        const CaptureArea& asked = request.area;
        const int x0 = std::max(asked.x, 0), y0 = std::max(asked.y, 0);
        const int x1 = std::min<long long>(0LL + asked.x + asked.width, it.data->width_in_pixels);
        const int y1 = std::min<long long>(0LL + asked.y + asked.height, it.data->height_in_pixels);
        if (x1 <= x0 || y1 <= y0) return fail("the area lies off the screen");
        area_ = {x0, y0, x1 - x0, y1 - y0};
        offsetX_ = x0 - asked.x;
        offsetY_ = y0 - asked.y;

        pixels_ = request.pixels;
        if (pixels_) {
            auto layout = pixelLayout(connection_, *it.data, area_.width);
            if (auto* refused = std::get_if<std::string>(&layout)) {
                unreadable_ = true;
                return fail(*refused);
            }
            layout_ = std::move(std::get<PixelLayout>(layout));
            const xcb_query_extension_reply_t* shm = xcb_get_extension_data(connection_, &xcb_shm_id);
            if (!shm || !shm->present) return fail("the X server shares no memory");
        }
        const xcb_query_extension_reply_t* damage = xcb_get_extension_data(connection_, &xcb_damage_id);
        if (!damage || !damage->present) return fail("the X server reports no damage");
        damageEvent_ = damage->first_event + XCB_DAMAGE_NOTIFY;
        free(xcb_damage_query_version_reply(connection_, xcb_damage_query_version(connection_, 1, 1),
                                            nullptr));

        if (pixels_) {
            if (auto reason = attachMemory()) return fail(*reason);
            // The first grab into fresh shared memory costs the server a fault for every page
            // of it, longer than a slot on a busy machine: it is paid here, before the first
            // slot, not by the take's first frames.
            std::memset(memory_, 0, std::size_t(layout_.bytesPerRow) * std::size_t(area_.height));
            free(xcb_shm_get_image_reply(connection_, getImage(), nullptr));
            // So is the first write of the frames converted from another depth.
            if (!layout_.native) converted_.assign(std::size_t(area_.width) * std::size_t(area_.height), 0);
        }
        damage_ = xcb_generate_id(connection_);
        xcb_generic_error_t* error = xcb_request_check(
            connection_,
            xcb_damage_create_checked(connection_, damage_, root_, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES));
        if (error) {
            free(error);
            damage_ = 0;
            return fail("the X server cannot watch the screen for changes");
        }

        output_ = std::move(output);
        ended_ = request.ended;
        first_ = true;
        queue_ = std::make_unique<SerialQueue>(request.queue);
        timer_ = std::make_unique<TimerSource>(*queue_, [this] { grab(); });
        interval_ = request.interval > 0 && std::isfinite(request.interval) ? request.interval : 0;
        origin_ = mediaTime();
        timer_->start(0, request.interval);
        return std::nullopt;
    }

    void stop() override {
        if (timer_) timer_->cancel();
        if (queue_) queue_->stop(SerialQueue::StopMode::drop);
        timer_.reset();
        queue_.reset();
        output_ = nullptr;
        ended_ = nullptr;
        release();
    }

    bool unreadableScreen() const override { return unreadable_; }

private:
    // The shared memory the grabs land in; the reason when it cannot be had.
    std::optional<std::string> attachMemory() {
        const std::size_t bytes = std::size_t(layout_.bytesPerRow) * std::size_t(area_.height);
        segmentId_ = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (segmentId_ < 0) return "no shared memory for the frames";
        void* memory = shmat(segmentId_, nullptr, 0);
        if (memory == reinterpret_cast<void*>(-1)) return "no shared memory for the frames";
        memory_ = static_cast<std::uint8_t*>(memory);
        segment_ = xcb_generate_id(connection_);
        xcb_generic_error_t* error = xcb_request_check(
            connection_, xcb_shm_attach_checked(connection_, segment_, std::uint32_t(segmentId_), 0));
        // Gone once both sides let go.
        shmctl(segmentId_, IPC_RMID, nullptr);
        if (error) {
            free(error);
            segment_ = 0;
            return "the X server cannot attach the frames' memory";
        }
        return std::nullopt;
    }

    std::optional<std::string> fail(std::string reason) {
        release();
        return reason;
    }

    void release() {
        if (connection_) {
            if (!xcb_connection_has_error(connection_)) {
                if (damage_) xcb_damage_destroy(connection_, damage_);
                if (segment_) xcb_shm_detach(connection_, segment_);
                xcb_flush(connection_);
            }
            xcb_disconnect(connection_);
        }
        if (memory_) shmdt(memory_);
        converted_ = {};
        connection_ = nullptr;
        memory_ = nullptr;
        damage_ = segment_ = 0;
        segmentId_ = -1;
    }

    // On the capture's queue.
    void grab() {
        if (xcb_connection_has_error(connection_)) {
            // Said once; the timer goes on idly until the owner stops the capture.
            if (auto ended = std::exchange(ended_, nullptr)) {
                output_ = nullptr;
                ended("the connection to the X server was lost");
            }
            return;
        }
        // The grab keeps the time it was due: the timer fires on a fixed phase, so a late
        // start (a busy machine) moves neither this frame nor the next to another slot.
        const double due = this->due(mediaTime());
        const bool first = std::exchange(first_, false);
        bool changed = changedSince() || first;
        // A tick that finds the screen still waits for its next picture, up to 0.4 of a slot
        // from its due time (a late tick waits less, so the next is not held up): a stage
        // drawing a little slower than the take's rate otherwise lands two pictures in one slot
        // and none in the next, each time its phase passes the ticks'.
        if (!changed && pixels_ && interval_ > 0) changed = waitForChange(due + 0.4 * interval_);
        CaptureFrame frame;
        if (changed && !pixels_) {
            frame.status = CaptureFrame::Status::complete;
            frame.width = area_.width;
            frame.height = area_.height;
            frame.offsetX = offsetX_;
            frame.offsetY = offsetY_;
        } else if (changed) {
            xcb_shm_get_image_reply_t* reply = xcb_shm_get_image_reply(connection_, getImage(), nullptr);
            if (!reply) return;
            free(reply);
            frame.status = CaptureFrame::Status::complete;
            frame.pixels = layout_.native ? memory_ : convert();
            frame.width = area_.width;
            frame.height = area_.height;
            frame.bytesPerRow = layout_.native ? layout_.bytesPerRow : area_.width * 4;
            frame.offsetX = offsetX_;
            frame.offsetY = offsetY_;
        }
        frame.time = due;
        if (output_) output_(frame);
    }

    // The damage events come in since the last look: whether any touched the area.
    bool changedSince() {
        bool changed = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            if ((event->response_type & 0x7f) == damageEvent_) {
                const auto* d = reinterpret_cast<const xcb_damage_notify_event_t*>(event);
                if (overlaps(area_, d->area.x, d->area.y, d->area.width, d->area.height)) changed = true;
            }
            free(event);
        }
        return changed;
    }

    // Waits for a change of the area until `until` (media clock); whether one came. A change
    // is let settle until the server has been quiet for 2 ms: the stage draws its windows one
    // after another, and a grab at the first would catch the others a picture behind.
    bool waitForChange(double until) {
        pollfd p{xcb_get_file_descriptor(connection_), POLLIN, 0};
        bool changed = false;
        for (double now = mediaTime(); now < until; now = mediaTime()) {
            const int left = std::max(1, static_cast<int>(std::ceil((until - now) * 1000)));
            const int got = ::poll(&p, 1, changed ? std::min(2, left) : left);
            if (got < 0 && errno != EINTR) break;
            if (got == 0 && changed) break;
            changed = changedSince() || changed;
            if (xcb_connection_has_error(connection_)) break;
        }
        return changed;
    }

    // The grab of a screen of another layout in the frame's 32 bits.
    const std::uint8_t* convert() {
        for (int y = 0; y < area_.height; ++y) {
            const std::uint8_t* row = memory_ + std::size_t(y) * std::size_t(layout_.bytesPerRow);
            std::uint32_t* out = converted_.data() + std::size_t(y) * std::size_t(area_.width);
            if (layout_.bitsPerPixel == 16) {
                const auto* from = reinterpret_cast<const std::uint16_t*>(row);
                for (int x = 0; x < area_.width; ++x) out[x] = layout_.table16[from[x]];
            } else {
                const auto* from = reinterpret_cast<const std::uint32_t*>(row);
                for (int x = 0; x < area_.width; ++x)
                    out[x] = layout_.red(from[x]) | layout_.green(from[x]) | layout_.blue(from[x]);
            }
        }
        return reinterpret_cast<const std::uint8_t*>(converted_.data());
    }

    // The area into the shared memory.
    xcb_shm_get_image_cookie_t getImage() {
        return xcb_shm_get_image(connection_, root_, std::int16_t(area_.x), std::int16_t(area_.y),
                                 std::uint16_t(area_.width), std::uint16_t(area_.height), ~0u,
                                 XCB_IMAGE_FORMAT_Z_PIXMAP, segment_, 0);
    }

    // The latest tick of the timer at or before `now`.
    double due(double now) const {
        if (interval_ <= 0 || now <= origin_) return now;
        // A fire a hair before its time by the clocks' rounding still counts as that tick.
        const double ticks = std::floor((now - origin_) / interval_ + 1e-3);
        return origin_ + ticks * interval_;
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    CaptureArea area_;
    int offsetX_ = 0;
    int offsetY_ = 0;
    std::uint8_t damageEvent_ = 0;
    int segmentId_ = -1;
    std::uint8_t* memory_ = nullptr;
    xcb_shm_seg_t segment_ = 0;
    xcb_damage_damage_t damage_ = 0;
    PixelLayout layout_;
    std::vector<std::uint32_t> converted_;
    bool first_ = true;
    bool pixels_ = true;
    bool unreadable_ = false;
    double origin_ = 0;
    double interval_ = 0;
    Output output_;
    std::function<void(const std::string&)> ended_;
    std::unique_ptr<SerialQueue> queue_;
    std::unique_ptr<TimerSource> timer_;
};

}  // namespace

std::unique_ptr<ScreenCapture> ScreenCapture::x11() { return std::make_unique<X11ScreenCapture>(); }

}  // namespace orvane
