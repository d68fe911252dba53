// The window stage's freezes, birth snapshots and relocation.

#include <utility>

#include "app/sources/frame_snapshot.h"
#include "platform/layers/layer_tree.h"
#include "app/stage/window_stage.h"
#include "platform/clock/clock.h"
#include "platform/dispatch/main_queue.h"

namespace orvane {

void WindowStage::freeze(std::span<const std::int64_t> ids) {
    // Clear layer windows show the picture through the overlay's sheet: nothing to hold still.
    if (ids.empty() || (kind_ == WindowKind::layers && chrome_.clear)) return;
    const double began = services_.clock->mediaTime();
    {
        LayerTransaction transaction;
        for (const std::int64_t id : ids) {
            const auto window = shown_.find(id);
            const auto rect = imageRects_.find(id);
            if (window == shown_.end() || rect == imageRects_.end()) continue;
            PixelBufferRef still;
            if (auto birth = birthImages_.find(id); birth != birthImages_.end()) {
                still = std::move(birth->second);
                birthBytes_ -= still->byteCount();
                birthImages_.erase(birth);
            } else if (const std::optional<Frame> picture = frame(id)) {
                still = Snapshot::surface(*picture, rect->second);
            }
            // Without a copy the window stays live.
            if (!still) continue;
            window->second->setImageContents(std::move(still));
            window->second->setImageContentsRect(Rect(0, 0, 1, 1));
            frozen_.insert(id);
        }
    }
    freezeSeconds_ += services_.clock->mediaTime() - began;
}

void WindowStage::captureBirth(std::int64_t id, const Frame& frame, const Rect& rect) {
    std::weak_ptr<bool> alive = alive_;
    MainQueue* mainQueue = services_.mainQueue;
    snapshotQueue_.async([this, alive, mainQueue, id, frame, rect] {
        PixelBufferRef copy = Snapshot::surface(frame, rect);
        if (!copy) return;
        mainQueue->async([this, alive, id, copy = std::move(copy)]() mutable {
            if (alive.expired()) return;
            fileBirth(id, std::move(copy));
        });
    });
}

void WindowStage::fileBirth(std::int64_t id, PixelBufferRef copy) {
    // A copy of a window that was removed or frozen meanwhile is of no use.
    if (!shown_.contains(id) || frozen_.contains(id)) return;
    dropBirth(id);
    birthBytes_ += copy->byteCount();
    birthImages_[id] = std::move(copy);
    // Window ids grow with every birth: the smallest id is the oldest window.
    while (birthBytes_ > services_.birthBudget && !birthImages_.empty())
        dropBirth(birthImages_.begin()->first);
}

void WindowStage::dropBirth(std::int64_t id) {
    const auto it = birthImages_.find(id);
    if (it == birthImages_.end()) return;
    birthBytes_ -= it->second->byteCount();
    birthImages_.erase(it);
}

std::vector<WindowStage::Flight> WindowStage::relocate(const Rect& screen) {
    const Rect old = mapping.screen;
    mapping.screen = screen;
    std::vector<Flight> flights;
    for (const auto& [id, window] : shown_) {
        const auto content = contentRects_.find(id);
        if (content == contentRects_.end()) continue;
        const Rect moved = map(content->second, old, screen);
        content->second = moved;
        // The windows keep their picture rectangles: each shows the same part of the picture after the move.
        flights.push_back({window, window->frame(), window->frameRect(moved)});
    }
    return flights;
}

Rect WindowStage::map(const Rect& r, const Rect& from, const Rect& to) {
    const double sx = from.width() > 0 ? to.width() / from.width() : 1;
    const double sy = from.height() > 0 ? to.height() / from.height() : 1;
    return Rect(to.minX() + sx * (r.minX() - from.minX()), to.minY() + sy * (r.minY() - from.minY()),
                sx * r.width(), sy * r.height())
        .integral();
}

}  // namespace orvane
