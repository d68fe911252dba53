#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <functional>

namespace orvane::testing {

// Makes the offscreen GUI application once per process, named after the test binary. Qt
// Network needs an event loop and other tests of a binary may draw, so one kind serves both.
inline void ensureOffscreenGui(const char* binary) {
    if (QCoreApplication::instance()) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(binary), nullptr};
    new QGuiApplication(argc, argv);  // lives for the process
}

// Runs the calling thread's events until `done` holds; false after a generous limit.
inline bool runEventsUntil(const std::function<bool()>& done, int limitMs = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs) return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

}  // namespace orvane::testing
