#include "platform/pixels/pixel_buffer_pool.h"

#include <mutex>
#include <vector>

namespace orvane {

struct PixelBufferPool::Shared {
    std::mutex mutex;
    std::vector<PixelBuffer*> idle;
    std::size_t count = 0;
    std::optional<std::size_t> maxBuffers;

    ~Shared() {
        for (PixelBuffer* b : idle) delete b;
    }
};

// Runs when the last shared_ptr of a handed-out buffer goes away: that is the moment the
// buffer becomes free, so it goes back to the pool (or is freed when the pool is gone).
struct PixelBufferPool::ReturnToPool {
    std::weak_ptr<Shared> pool;
    void operator()(PixelBuffer* b) const;
};

PixelBufferPool::PixelBufferPool(int width, int height, ColorSpace colorSpace,
                                 std::optional<std::size_t> maxBuffers)
    : width_(width), height_(height), colorSpace_(colorSpace), shared_(std::make_shared<Shared>()) {
    shared_->maxBuffers = maxBuffers;
}

PixelBufferPool::~PixelBufferPool() = default;

PixelBufferRef PixelBufferPool::take() {
    PixelBuffer* buffer = nullptr;
    {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->idle.empty()) {
            buffer = shared_->idle.back();
            shared_->idle.pop_back();
        } else if (shared_->maxBuffers && shared_->count >= *shared_->maxBuffers) {
            return nullptr;
        } else {
            ++shared_->count;  // reserved; allocated outside the lock
            // A returning buffer must never allocate inside its deleter.
            shared_->idle.reserve(shared_->count);
        }
    }
    if (buffer) {
        buffer->setColorSpace(colorSpace_);
    } else {
        buffer = PixelBuffer::allocate(width_, height_, colorSpace_);
        if (!buffer) {
            std::lock_guard lock(shared_->mutex);
            --shared_->count;
            return nullptr;
        }
    }
    return PixelBufferRef(buffer, ReturnToPool{shared_});
}

void PixelBufferPool::trim(std::size_t keepIdle) {
    std::vector<PixelBuffer*> freed;
    {
        std::lock_guard lock(shared_->mutex);
        while (shared_->idle.size() > keepIdle) {
            freed.push_back(shared_->idle.back());
            shared_->idle.pop_back();
            --shared_->count;
        }
    }
    for (PixelBuffer* b : freed) delete b;
}

std::size_t PixelBufferPool::idleCount() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->idle.size();
}

std::size_t PixelBufferPool::bufferCount() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->count;
}

void PixelBufferPool::ReturnToPool::operator()(PixelBuffer* b) const {
    if (auto shared = pool.lock()) {
        std::lock_guard lock(shared->mutex);
        shared->idle.push_back(b);
        return;
    }
    delete b;
}

}  // namespace orvane
