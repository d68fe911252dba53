#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include "app/shell/app_info.h"

int main(int argc, char** argv) {
    // Windows at absolute positions, global hot keys and screen capture need X11.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "xcb", 1);
    setvbuf(stdout, nullptr, _IOLBF, 0);

    QApplication app(argc, argv);
    QApplication::setApplicationName("Orvane");
    std::printf("Orvane %s starting\n", std::string(orvane::appVersion()).c_str());

    QLabel label("Orvane");
    label.resize(320, 120);
    label.show();

    if (const char* s = std::getenv("ORVANE_DEMO_SECONDS")) {
        const int ms = std::atoi(s) * 1000;
        QTimer::singleShot(ms > 0 ? ms : 5000, &app, [] {
            std::printf("demo finished\n");
            QApplication::quit();
        });
    }
    return app.exec();
}
