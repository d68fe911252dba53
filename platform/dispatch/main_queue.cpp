#include "platform/dispatch/main_queue.h"

#include <QCoreApplication>
#include <QEvent>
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

// Work carried by an event of its own, so that it can be posted at a priority.
class WorkEvent final : public QEvent {
public:
    static QEvent::Type kind() {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    explicit WorkEvent(MainQueue::Work work) : QEvent(kind()), work(std::move(work)) {}
    MainQueue::Work work;
};

// Runs the work of the events posted to it; lives on the main thread for the whole process.
class WorkReceiver final : public QObject {
public:
    bool event(QEvent* event) override {
        if (event->type() != WorkEvent::kind()) return QObject::event(event);
        if (auto& work = static_cast<WorkEvent*>(event)->work) work();
        return true;
    }
};

WorkReceiver* workReceiver(QCoreApplication& app) {
    static WorkReceiver* receiver = [&app] {
        auto* made = new WorkReceiver;
        made->moveToThread(app.thread());
        return made;
    }();
    return receiver;
}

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

bool QtMainQueue::urgent(Work work) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !work) return false;
    QCoreApplication::postEvent(workReceiver(*app), new WorkEvent(handedOver(std::move(work))),
                                Qt::HighEventPriority);
    return true;
}

bool QtMainQueue::isCurrent() const {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

}  // namespace orvane
