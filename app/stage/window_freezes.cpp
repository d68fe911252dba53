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
            const auto it = shown_.find(id);
            if (it == shown_.end()) continue;
            Shown& shown = it->second;
            PixelBufferRef still;
            if (shown.birth) {
                still = std::move(shown.birth);
                shown.birth = nullptr;
                birthBytes_ -= still->byteCount();
            } else if (const std::optional<Frame> picture = frame(shown)) {
                still = Snapshot::surface(*picture, shown.imageRect);
            }
            // Without a copy the window stays live.
            if (!still) continue;
            shown.window->setImageContents(std::move(still));
            shown.window->setImageContentsRect(Rect(0, 0, 1, 1));
            shown.frozen = true;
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
    const auto it = shown_.find(id);
    if (it == shown_.end() || it->second.frozen) return;
    dropBirth(it->second);
    birthBytes_ += copy->byteCount();
    it->second.birth = std::move(copy);
    // Window ids grow with every birth: the smallest id is the oldest window.
    for (auto& [oldId, shown] : shown_) {
        if (birthBytes_ <= services_.birthBudget) break;
        dropBirth(shown);
    }
}

void WindowStage::dropBirth(Shown& shown) {
    if (!shown.birth) return;
    birthBytes_ -= shown.birth->byteCount();
    shown.birth = nullptr;
}

std::vector<WindowStage::Flight> WindowStage::relocate(const Rect& screen) {
    const Rect old = mapping_.screen;
    mapping_.screen = screen;
    std::vector<Flight> flights;
    for (auto& [id, shown] : shown_) {
        const Rect moved = map(shown.contentRect, old, screen);
        shown.contentRect = moved;
        // The windows keep their picture rectangles: each shows the same part of the picture after the move.
        flights.push_back({shown.window, shown.window->frame(), shown.window->frameRect(moved)});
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
