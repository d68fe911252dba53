#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/damage.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/capture/screen_capture.h"
#include "platform/clock/clock.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/dispatch/timer_source.h"

namespace orvane {

namespace {

bool overlaps(const CaptureArea& a, int x, int y, int width, int height) {
    return x < a.x + a.width && a.x < x + width && y < a.y + a.height && a.y < y + height;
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
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
        for (int i = 0; i < number && it.rem; ++i) xcb_screen_next(&it);
        if (!it.rem) return fail("no such X screen");
        root_ = it.data->root;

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
            std::memset(memory_, 0, std::size_t(area_.width) * std::size_t(area_.height) * 4);
            free(xcb_shm_get_image_reply(connection_, getImage(), nullptr));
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

private:
    // The shared memory the grabs land in; the reason when it cannot be had.
    std::optional<std::string> attachMemory() {
        const std::size_t bytes = std::size_t(area_.width) * std::size_t(area_.height) * 4;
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
        bool changed = first_;
        first_ = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            if ((event->response_type & 0x7f) == damageEvent_) {
                const auto* d = reinterpret_cast<const xcb_damage_notify_event_t*>(event);
                if (overlaps(area_, d->area.x, d->area.y, d->area.width, d->area.height)) changed = true;
            }
            free(event);
        }
        CaptureFrame frame;
        if (changed && !pixels_) {
            frame.status = CaptureFrame::Status::complete;
            frame.width = area_.width;
            frame.height = area_.height;
            frame.offsetX = offsetX_;
            frame.offsetY = offsetY_;
        } else if (changed) {
            xcb_shm_get_image_reply_t* reply = xcb_shm_get_image_reply(connection_, getImage(), nullptr);
            // Depth 24 and 32 screens hand out 32 bits a pixel; other depths give no frames.
            const bool usable = reply && (reply->depth == 24 || reply->depth == 32);
            free(reply);
            if (!usable) return;
            frame.status = CaptureFrame::Status::complete;
            frame.pixels = memory_;
            frame.width = area_.width;
            frame.height = area_.height;
            frame.bytesPerRow = area_.width * 4;
            frame.offsetX = offsetX_;
            frame.offsetY = offsetY_;
        }
        frame.time = due;
        if (output_) output_(frame);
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
    bool first_ = true;
    bool pixels_ = true;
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
