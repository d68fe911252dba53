#include "platform/dispatch/main_queue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cmath>

#include "core/base/numeric.h"
#include "platform/dispatch/handover.h"

namespace orvane {

namespace {

QtMainQueue& qtQueue() {
    static QtMainQueue queue;
    return queue;
}

std::atomic<MainQueue*> installed{nullptr};

}  // namespace

MainQueue& MainQueue::shared() {
    MainQueue* queue = installed.load(std::memory_order_acquire);
    return queue ? *queue : qtQueue();
}

MainQueue* MainQueue::setShared(MainQueue* queue) {
    return installed.exchange(queue, std::memory_order_acq_rel);
}

bool QtMainQueue::async(Work work) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !work) return false;
    return QMetaObject::invokeMethod(app, handedOver(std::move(work)), Qt::QueuedConnection);
}

bool QtMainQueue::asyncAfter(double seconds, Work work) {
    if (std::isnan(seconds) || seconds <= 0) return async(std::move(work));
    const int ms = saturatingRound<int>(seconds * 1000.0);
    // Timers belong to the thread that starts them, so the timer is started on the main thread.
    return async([ms, work = std::move(work)]() mutable {
        QTimer::singleShot(ms, Qt::PreciseTimer, QCoreApplication::instance(), std::move(work));
    });
}

bool QtMainQueue::isCurrent() const {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

}  // namespace orvane
