#pragma once

#include <stdlib.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace orvane::testing {

// The offscreen widget application that windows and painting need, kept for the process.
inline QApplication& widgetApplication() {
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "orvane_widget_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// A left click at `at` in `w`'s coordinates, or at its middle.
inline void click(QWidget& w, QPointF at = {-1, -1}) {
    if (at.x() < 0) at = QPointF(w.width() / 2.0, w.height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, w.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&w, &release);
}

}  // namespace orvane::testing
