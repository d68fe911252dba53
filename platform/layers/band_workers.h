#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orvane {

// Threads that draw bands, kept for the process so a tick does not start threads.
class BandWorkers {
public:
    // `starting` runs on a helper each time it wakes for a job, before it takes a share.
    explicit BandWorkers(std::function<void()> starting = {});
    BandWorkers(const BandWorkers&) = delete;
    BandWorkers& operator=(const BandWorkers&) = delete;
    // Helpers still waiting for a job end with it; never call while a run is under way.
    ~BandWorkers();

    static BandWorkers& shared();

    // The processors this process may run on, at most `most`: more drawing threads than that
    // only queue behind one another.
    static int usableThreads(int most);

    // Runs `job` on up to `helpers` pool threads and on this one; returns when every run of it
    // has ended. `job` must share its work out as it goes (each run takes what is left), for
    // once this thread's run ends, helpers that have not started by then no longer do: a
    // helper the machine gives no processor for a while costs nothing but its own share.
    void run(int helpers, const std::function<void()>& job);

private:
    static constexpr int kMaxHelpers = 15;

    void loop();

    std::function<void()> starting_;
    std::mutex callerMutex_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::vector<std::thread> threads_;
    const std::function<void()>* job_ = nullptr;
    int wanted_ = 0;
    int running_ = 0;
    bool ending_ = false;
    std::uint64_t generation_ = 0;
};

}  // namespace orvane
