#pragma once

#include <QCoreApplication>
#include <QGuiApplication>

namespace orvane {

// Pictures and fonts need a Qt application; the benchmarks run without a display.
inline void ensureGuiApplication() {
    if (QCoreApplication::instance()) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "orvane_bench_app_sources";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
}

}  // namespace orvane
