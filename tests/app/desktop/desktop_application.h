#pragma once

#include <stdlib.h>

#include <QGuiApplication>

namespace orvane::testing {

// The offscreen application that fonts and painting need, kept for the process.
inline QGuiApplication& desktopApplication() {
    if (auto* existing = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return *existing;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "orvane_desktop_tests";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    return *app;
}

}  // namespace orvane::testing
