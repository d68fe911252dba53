#pragma once

#include <stdlib.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPalette>
#include <QWidget>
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

// A plain window of one colour under the window being tested, so that what the tested one
// leaves open shows, and that counts the presses that reach it.
class ClickGround : public QWidget {
public:
    ClickGround() : QWidget(nullptr, Qt::FramelessWindowHint) {
        QPalette p;
        p.setColor(QPalette::Window, colour());
        setPalette(p);
        setAutoFillBackground(true);
    }
    static QColor colour() { return QColor(40, 110, 120); }
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

// Lets Qt deliver its paints and requests, and waits for the server to have taken them.
inline void settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QGuiApplication::sync();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace orvane::testing
