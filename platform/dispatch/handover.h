#pragma once

#include <utility>

// Work that Qt carries to another thread (a queued call, a pool's worker) is ordered by Qt's own
// locks, which the thread sanitizer does not see: Qt is not built with it. In a thread-sanitizer
// build `handedOver(work)` tells it of that order, so that the work sees what the thread that
// handed it over wrote before, and the races the sanitizer still finds are ours. Elsewhere it is
// the work itself.

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace orvane {

#if defined(__SANITIZE_THREAD__)

template <class F>
class HandedOver {
public:
    explicit HandedOver(F work) : work_(std::move(work)) { __tsan_release(this); }
    // Each copy orders the thread that makes it before the one that runs or drops it.
    HandedOver(HandedOver&& other) : work_((__tsan_acquire(&other), std::move(other.work_))) {
        __tsan_release(this);
    }
    HandedOver(const HandedOver& other)
        : work_((__tsan_acquire(const_cast<HandedOver*>(&other)), other.work_)) {
        __tsan_release(this);
    }
    HandedOver& operator=(const HandedOver&) = delete;
    ~HandedOver() { __tsan_acquire(this); }

    // The run is ordered after the hand-over, and before the work is dropped on whichever thread
    // lets go of it last.
    template <class... A>
    decltype(auto) operator()(A&&... args) {
        const Run run(this);
        return work_(std::forward<A>(args)...);
    }
    template <class... A>
    decltype(auto) operator()(A&&... args) const {
        const Run run(this);
        return work_(std::forward<A>(args)...);
    }

private:
    struct Run {
        explicit Run(const void* token) : token(const_cast<void*>(token)) { __tsan_acquire(this->token); }
        ~Run() { __tsan_release(token); }
        void* token;
    };

    F work_;
};

template <class F>
HandedOver<F> handedOver(F work) {
    return HandedOver<F>(std::move(work));
}

// For a hand-over Qt makes without a work object of ours (a thread's finished signal): the thread
// that wrote calls `handOver(token)` after writing, the one that reads `takeOver(token)` before.
inline void handOver(const void* token) { __tsan_release(const_cast<void*>(token)); }
inline void takeOver(const void* token) { __tsan_acquire(const_cast<void*>(token)); }

#else

template <class F>
F handedOver(F work) {
    return work;
}

inline void handOver(const void*) {}
inline void takeOver(const void*) {}

#endif

}  // namespace orvane
