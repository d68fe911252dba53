#pragma once

#include <QCoreApplication>
#include <QThreadPool>
#include <functional>
#include <utility>

#include "platform/dispatch/handover.h"

namespace orvane {

// The pool for the application's own work in the background: decoding, drawing and writing
// pictures. Qt's shared pool stays free for Qt itself, whose raster painting splits large fills
// over it and waits for them on the painting thread: work of ours queued there would stall the
// main thread.
//
// Made on first use and never destroyed; a quit and the tests wait for it to drain.
QThreadPool& backgroundPool();

// Runs `work` in the background pool, after what the calling thread wrote before.
template <class F>
void runInBackground(F work) {
    backgroundPool().start(handedOver(std::move(work)));
}

// Runs `work` in the background pool and hands its result to `done` on the main thread; a
// result that arrives after the application is gone is dropped.
template <class T>
void inBackground(std::function<T()> work, std::function<void(T)> done) {
    backgroundPool().start(handedOver([work = std::move(work), done = std::move(done)]() mutable {
        T result = work();
        QMetaObject::invokeMethod(QCoreApplication::instance(),
                                  handedOver([done = std::move(done), result = std::move(result)]() mutable {
                                      done(std::move(result));
                                  }),
                                  Qt::QueuedConnection);
    }));
}

}  // namespace orvane
