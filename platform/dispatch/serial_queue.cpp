/*
 * Runs posted work one piece at a time, in order, on a thread of the queue's own. Callers append
 * items under the state's mutex and the thread takes them from the front; a `sync` item also
 * carries a signal that wakes its caller. Stopping refuses new work, and either lets the waiting
 * items run or destroys them. The thread shares ownership of the state, so it can outlive the
 * queue object. Queues made with `AtQuit::close` are also listed, so that quitting can stop them
 * together under one deadline.
 */
#include "platform/dispatch/serial_queue.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <vector>

#include "platform/dispatch/thread_name.h"

namespace orvane {

namespace {

// Tells a `sync` caller whether its work ran.
struct SyncSignal {
    std::mutex mutex;
    std::condition_variable changed;
    // `done` ends the wait, `ran` is its answer: dropped work sets the first and leaves the second
    // false.
    bool done = false;
    bool ran = false;

    void finish(bool didRun) {
        std::lock_guard lock(mutex);
        done = true;
        ran = didRun;
        changed.notify_all();
    }
    bool wait() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return done; });
        return ran;
    }
};

struct Item {
    SerialQueue::Work work;
    // Null for `async` work, which nobody waits for.
    std::shared_ptr<SyncSignal> signal;
};

}  // namespace

struct SerialQueue::State {
    std::string label;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Item> items;
    bool stopping = false;
    bool ended = false;  // the thread has left its loop

    // Runs on the queue's thread; holds the state alive even when the owner is gone.
    static void run(std::shared_ptr<State> state);
};

namespace {
// Each thread has its own copy, set only on a queue's thread, so `isCurrent` needs no lock.
thread_local const void* currentQueueState = nullptr;
}

void SerialQueue::State::run(std::shared_ptr<State> state) {
    setCurrentThreadName(state->label);
    currentQueueState = state.get();
    for (;;) {
        Item item;
        {
            std::unique_lock lock(state->mutex);
            state->changed.wait(lock, [&] { return state->stopping || !state->items.empty(); });
            // Empty here means stopping. A stop that drains leaves its items in place, and the
            // loop runs them all before it gets this far.
            if (state->items.empty()) break;
            item = std::move(state->items.front());
            state->items.pop_front();
        }
        // Run without the lock, so the work may post to this queue or stop it.
        item.work();
        // Release what the work captured before the waiter goes on.
        item.work = nullptr;
        if (item.signal) item.signal->finish(true);
    }
    currentQueueState = nullptr;
    // Set under the lock that `waitUntilEnded` checks it with, so the wake-up cannot be missed.
    std::lock_guard lock(state->mutex);
    state->ended = true;
    state->changed.notify_all();
}

namespace {

// The queues that quitting closes. Never destroyed: queues may go while the process ends.
struct QuitList {
    std::mutex mutex;
    std::vector<SerialQueue*> queues;
};

QuitList& quitList() {
    static QuitList* list = new QuitList();
    return *list;
}

// Work dropped by a stop, destroyed outside every lock: a captured object's destructor may
// use a queue, even this one.
void destroyUnrun(std::deque<Item>& dropped) {
    for (Item& item : dropped) {
        item.work = nullptr;
        // Without this a `sync` caller whose work was dropped would wait forever.
        if (item.signal) item.signal->finish(false);
    }
    dropped.clear();
}

}  // namespace

SerialQueue::SerialQueue(std::string label, AtQuit atQuit)
    : atQuit_(atQuit), state_(std::make_shared<State>()) {
    state_->label = std::move(label);
    thread_ = std::thread(&State::run, state_);
    if (atQuit_ == AtQuit::close) {
        QuitList& list = quitList();
        std::lock_guard lock(list.mutex);
        list.queues.push_back(this);
    }
}

SerialQueue::~SerialQueue() {
    if (atQuit_ == AtQuit::close) {
        QuitList& list = quitList();
        std::lock_guard lock(list.mutex);
        // Taken off the list before anything is torn down, so `closeAllAtQuit` cannot reach a
        // half-destroyed queue. If that call is already waiting on the list, this destructor waits
        // for it.
        std::erase(list.queues, this);
    }
    // Work still queued runs before the destructor goes on, unless an earlier stop dropped it.
    stop(StopMode::drain);
    std::lock_guard lock(joinMutex_);
    // Only left joinable when the last stop came from the queue's own thread.
    if (thread_.joinable()) thread_.detach();
}

const std::string& SerialQueue::label() const { return state_->label; }

bool SerialQueue::isCurrent() const { return currentQueueState == state_.get(); }

bool SerialQueue::async(Work work) {
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->stopping) {
            state_->items.push_back(Item{std::move(work), nullptr});
            state_->changed.notify_one();
            return true;
        }
    }
    return false;  // `work` is destroyed here, outside the lock
}

bool SerialQueue::sync(Work work) {
    // Queued from its own thread, the work would wait behind the piece that is waiting for it, so
    // it runs in place, ahead of what is queued and even after a stop.
    if (isCurrent()) {
        work();
        return true;
    }
    auto signal = std::make_shared<SyncSignal>();
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping) return false;
        state_->items.push_back(Item{std::move(work), signal});
        state_->changed.notify_one();
    }
    // False when a stop drops the work before its turn.
    return signal->wait();
}

void SerialQueue::stop(StopMode mode) {
    std::deque<Item> dropped;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        // Swapped out under the lock, so each item is either taken by the thread or dropped here,
        // never both.
        if (mode == StopMode::drop) dropped.swap(state_->items);
        state_->changed.notify_all();
    }
    destroyUnrun(dropped);

    // A thread cannot join itself; the loop ends after the current piece returns.
    if (isCurrent()) return;
    // Several threads may stop the queue at once: the first joins, the others wait here and then
    // find nothing left to join.
    std::lock_guard lock(joinMutex_);
    if (thread_.joinable()) thread_.join();
}

// Drops waiting work like `stop` but does not join, so the caller never waits for the piece now
// running; `waitUntilEnded` can do that later.
void SerialQueue::close() {
    std::deque<Item> dropped;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        dropped.swap(state_->items);
        state_->changed.notify_all();
    }
    destroyUnrun(dropped);
}

bool SerialQueue::stopping() const {
    std::lock_guard lock(state_->mutex);
    return state_->stopping;
}

bool SerialQueue::waitUntilEnded(double timeout) {
    if (isCurrent()) return false;
    {
        std::unique_lock lock(state_->mutex);
        // A negative or NaN timeout becomes 0, which still reports a thread that has already
        // ended.
        const auto wait = std::chrono::duration<double>(timeout > 0 ? timeout : 0);
        if (!state_->changed.wait_for(lock, wait, [&] { return state_->ended; })) return false;
    }
    std::lock_guard lock(joinMutex_);
    // Brief, as the thread has already left its loop.
    if (thread_.joinable()) thread_.join();
    return true;
}

bool SerialQueue::closeAllAtQuit(double timeout) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    QuitList& list = quitList();
    std::deque<Item> dropped;
    {
        std::lock_guard lock(list.mutex);
        // All queues are told to stop before any is waited for, so they wind down side by side.
        for (SerialQueue* queue : list.queues) {
            std::lock_guard hold(queue->state_->mutex);
            queue->state_->stopping = true;
            for (Item& item : queue->state_->items) dropped.push_back(std::move(item));
            queue->state_->items.clear();
            queue->state_->changed.notify_all();
        }
    }
    destroyUnrun(dropped);

    // The list is held while waiting, so no queue in it goes meanwhile.
    std::lock_guard lock(list.mutex);
    bool all = true;
    for (SerialQueue* queue : list.queues) {
        // The queues share one deadline: with a timeout of 2 seconds, a first queue that takes 1.5
        // leaves 0.5 for the next.
        const double left =
            std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        // The wait stands before `&& all`, so a queue that ran out of time does not keep later
        // ones from being checked and joined.
        all = queue->waitUntilEnded(left) && all;
    }
    return all;
}

}  // namespace orvane
