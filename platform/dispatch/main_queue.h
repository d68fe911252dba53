#pragma once

#include <functional>

namespace orvane {

// The main thread's queue: work posted here runs on the thread of the Qt event loop, in
// the order posted. `shared()` is the Qt queue unless a test has installed another (see
// `FakeMainQueue`).
class MainQueue {
public:
    using Work = std::function<void()>;

    virtual ~MainQueue() = default;

    // Queues `work` to run on the main thread; false (work dropped) when there is no main
    // loop to take it.
    virtual bool async(Work work) = 0;
    // Queues `work` to run on the main thread about `seconds` from now (NaN or negative: at
    // once).
    virtual bool asyncAfter(double seconds, Work work) = 0;
    // Queues `work` ahead of the ordinary work waiting, for what a person asked for (a hot
    // key) that must not wait behind a backlog; false (work dropped) as for `async`.
    virtual bool urgent(Work work) { return async(std::move(work)); }
    virtual bool isCurrent() const = 0;

    static MainQueue& shared();
    // Replaces the process-wide queue (nullptr restores the Qt one); gives the one before.
    static MainQueue* setShared(MainQueue* queue);

    static bool post(Work work) { return shared().async(std::move(work)); }
    static bool postAfter(double seconds, Work work) { return shared().asyncAfter(seconds, std::move(work)); }
    static bool postUrgent(Work work) { return shared().urgent(std::move(work)); }
    static bool isMainThread() { return shared().isCurrent(); }
};

// The Qt event loop of the `QCoreApplication` instance. Work posted before the instance
// exists, or after it is gone, is dropped; work still queued when it ends is destroyed
// unrun.
class QtMainQueue final : public MainQueue {
public:
    bool async(Work work) override;
    bool asyncAfter(double seconds, Work work) override;
    bool urgent(Work work) override;
    bool isCurrent() const override;
};

}  // namespace orvane
