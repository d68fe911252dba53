#pragma once

#include <stdlib.h>

#include <QApplication>

namespace orvane::testing {

// The offscreen application that fonts, painting and the era scene's panels need, kept for
// the process.
inline QGuiApplication& desktopApplication() {
    if (auto* existing = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return *existing;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "orvane_desktop_tests";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QApplication(argc, argv);
    return *app;
}

}  // namespace orvane::testing
