#pragma once

#include <stdlib.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include "platform/screens/offscreen_application.h"

namespace orvane::testing {

// The offscreen widget application that windows and painting need, kept for the process.
inline QApplication& widgetApplication() { return offscreenApplication(); }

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
