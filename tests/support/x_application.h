#pragma once

#include <stdlib.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <chrono>
#include <thread>

namespace orvane::testing {

// The widget application of a test child, on the X server of its parent (kept for the process).
inline QApplication& xApplication() {
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    static int argc = 1;
    static char name[] = "orvane_x_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Lets Qt deliver its paints and requests, and waits for the server to have taken them.
inline void settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QGuiApplication::sync();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace orvane::testing
