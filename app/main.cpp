#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app/shell/app_controller.h"
#include "app/shell/app_info.h"
#include "app/shell/migration.h"
#include "app/shell/options.h"
#include "app/shell/relaunch.h"
#include "platform/dispatch/shutdown.h"
#include "platform/defaults/json_file_defaults.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/launch.h"
#include "platform/log/log.h"
#include "platform/log/machine.h"

using namespace orvane;

namespace {

// A termination signal becomes an ordinary quit of the event loop, so the orderly shutdown runs.
int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(signalPipe[1], &byte, 1);
}

void quitOnSignals(QApplication& app) {
    if (::pipe(signalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte;
        [[maybe_unused]] const auto n = ::read(signalPipe[0], &byte, 1);
        QApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    // A relaunched instance starts only once its predecessor is gone.
    Relaunch::waitForPredecessor();
    Launch::shared().begin();
    Log::makeStdoutLineBuffered();
    // Before the parse, so its own messages are printed.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--log") == 0) Log::enable();

    // Windows at absolute positions, global hot keys and screen capture need X11.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "xcb", 1);

    Options::Parsed parsed = Options::parse(argc, argv, Options::Environment::current());
    for (const auto& line : parsed.log) Log::print(line);
    if (parsed.exit) {
        std::fwrite(parsed.exit->text.data(), 1, parsed.exit->text.size(), stdout);
        std::fputc('\n', stdout);
        return parsed.exit->status;
    }
    setOptions(parsed.options);
    if (parsed.options.log) Log::enable();

    QApplication app(argc, argv);
    // Qt adopts the user's locale; numbers in log lines and files stay in the C form.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName("Orvane");
    // The application lives on its bar, status item and stage, not on its windows.
    QApplication::setQuitOnLastWindowClosed(false);
    quitOnSignals(app);

    UserDefaults::setStandard(std::make_shared<JsonFileDefaults>(JsonFileDefaults::defaultPath()));
    Migration::run();
    Log::print("Orvane " + std::string(appVersion()) + " starting on " + Machine::shared().chip);

    int status = 0;
    {
        AppController controller(options());
        QTimer::singleShot(0, &controller, [&controller] {
            if (const auto end = controller.launch()) QCoreApplication::exit(*end);
        });
        status = app.exec();
        controller.willTerminate();
    }
    return status;
}
