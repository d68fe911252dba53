#include "platform/layers/band_workers.h"

#include <sched.h>

#include <algorithm>

namespace orvane {

BandWorkers::BandWorkers(std::function<void()> starting) : starting_(std::move(starting)) {}

BandWorkers::~BandWorkers() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
}

BandWorkers& BandWorkers::shared() {
    static BandWorkers* w = new BandWorkers();  // never destroyed: threads may outlive main
    return *w;
}

int BandWorkers::usableThreads(int most) {
    int count = static_cast<int>(std::thread::hardware_concurrency());
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) count = CPU_COUNT(&set);
    return std::clamp(count, 1, std::max(1, most));
}

void BandWorkers::run(int helpers, const std::function<void()>& job) {
    std::unique_lock<std::mutex> caller(callerMutex_);
    helpers = std::clamp(helpers, 0, kMaxHelpers);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        while (static_cast<int>(threads_.size()) < helpers) threads_.emplace_back([this] { loop(); });
        job_ = &job;
        wanted_ = helpers;
        running_ = 0;
        ++generation_;
    }
    wake_.notify_all();
    job();
    std::unique_lock<std::mutex> lock(mutex_);
    // This thread's run took everything no helper had taken: a helper not yet started has
    // nothing to do, and waiting for the machine to give it a processor only holds up the
    // drawing.
    wanted_ = 0;
    done_.wait(lock, [this] { return running_ == 0; });
    job_ = nullptr;
}

void BandWorkers::loop() {
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return ending_ || (generation_ != seen && wanted_ > 0); });
        if (ending_) return;
        seen = generation_;
        if (starting_) {
            lock.unlock();
            starting_();
            lock.lock();
            // The job may have ended, or another begun, meanwhile.
            if (generation_ != seen || wanted_ == 0) continue;
        }
        --wanted_;
        ++running_;
        const std::function<void()>* job = job_;
        lock.unlock();
        (*job)();
        lock.lock();
        --running_;
        if (running_ == 0) done_.notify_all();
    }
}

}  // namespace orvane
