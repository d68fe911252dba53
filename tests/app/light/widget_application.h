#pragma once

#include <stdlib.h>

#include <QApplication>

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

}  // namespace orvane::testing
