#pragma once

#include <stdlib.h>

#include <QApplication>

namespace orvane {

// The widget application of a program that only renders views off-screen (benchmarks, tests),
// made on first use and kept for the process.
inline QApplication& offscreenApplication() {
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "orvane";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

}  // namespace orvane
