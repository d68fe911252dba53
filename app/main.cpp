#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app/shell/app_info.h"
#include "platform/defaults/json_file_defaults.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/launch.h"
#include "platform/log/log.h"
#include "platform/log/machine.h"

using namespace orvane;

int main(int argc, char** argv) {
    Launch::shared().begin();
    Log::makeStdoutLineBuffered();
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--log") == 0) Log::enable();

    // Windows at absolute positions, global hot keys and screen capture need X11.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "xcb", 1);

    QApplication app(argc, argv);
    // Qt adopts the user's locale; numbers in log lines and files stay in the C form.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName("Orvane");

    UserDefaults::setStandard(std::make_shared<JsonFileDefaults>(JsonFileDefaults::defaultPath()));
    Log::print("Orvane " + std::string(appVersion()) + " starting on " + Machine::shared().chip);

    QLabel label("Orvane");
    label.resize(320, 120);
    label.show();
    Launch::shared().checkpoint("toMenu");
    Launch::shared().markReady();
    QTimer::singleShot(0, [] { Launch::shared().noteFirstFrame(); });

    if (const char* s = std::getenv("ORVANE_DEMO_SECONDS")) {
        const int seconds = std::atoi(s);
        QTimer::singleShot((seconds > 0 ? seconds : 5) * 1000, &app, [] {
            Log::print("demo finished");
            QApplication::quit();
        });
    }
    const int status = app.exec();
    UserDefaults::standard()->synchronize();
    return status;
}
