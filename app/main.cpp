#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QFontDatabase>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app/shell/app_controller.h"
#include "app/shell/app_info.h"
#include "app/shell/app_language.h"
#include "app/shell/configuration.h"
#include "app/shell/display_loss.h"
#include "app/shell/migration.h"
#include "app/shell/options.h"
#include "app/shell/relaunch.h"
#include "app/shell/single_instance.h"
#include "app/shell/sound_runs.h"
#include "app/sound/microphone_source.h"
#include "app/ui/kit/motion.h"
#include "platform/accessibility/accessible_application.h"
#include "platform/accessibility/atspi_guard.h"
#include "platform/defaults/json_file_defaults.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/machine.h"
#include "platform/dispatch/shutdown.h"
#include "platform/log/launch.h"
#include "platform/log/log.h"
#include "platform/log/machine.h"

using namespace orvane;

namespace {

// A termination signal becomes an ordinary quit of the event loop, so the orderly shutdown runs.
int signalPipe[2] = {-1, -1};

void onSignal(int number) {
    const char byte = static_cast<char>(number);
    [[maybe_unused]] const auto n = ::write(signalPipe[1], &byte, 1);
}

// Termination signals are caught before anything is set up: one that comes while the program
// starts (seconds under load) waits in the pipe and quits the event loop once it runs, instead of
// killing the program half set up.
void catchSignals() {
    if (::pipe(signalPipe) != 0) return;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

void quitOnSignals(QApplication& app) {
    if (signalPipe[0] < 0) return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte = 0;
        const auto n = ::read(signalPipe[0], &byte, 1);
        if (Log::enabled())
            Log::print(n == 1 && byte == SIGINT ? "quit: signal SIGINT" : "quit: signal SIGTERM");
        QApplication::quit();
    });
}

// The value of a Qt switch given as "-name VALUE" or "--name VALUE" (Qt reads both), else none.
const char* qtArgument(int argc, char** argv, std::string_view name) {
    for (int i = 1; i + 1 < argc; ++i) {
        std::string_view a = argv[i];
        if (a.starts_with("--")) a.remove_prefix(1);
        if (a.size() == name.size() + 1 && a.front() == '-' && a.substr(1) == name) return argv[i + 1];
    }
    return nullptr;
}

// The arguments Qt sees: our `--style ERA` would otherwise be read as Qt's widget style.
std::vector<char*> argumentsForQt(int argc, char** argv) {
    std::vector<char*> kept;
    for (int i = 0; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (i > 0 && (a == "--style" || a == "-style")) {
            ++i;
            continue;
        }
        kept.push_back(argv[i]);
    }
    kept.push_back(nullptr);
    return kept;
}

// The process's variables, read once; the first of a repeated name counts, as for getenv.
EnvironmentVariables readEnvironment() {
    EnvironmentVariables variables;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text = *entry;
        const auto equals = text.find('=');
        if (equals != std::string_view::npos)
            variables.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return variables;
}

// The Qt platform of the variable, or X11 when none is set.
std::string qtPlatform(const EnvironmentVariables& environment) {
    const auto found = environment.find("QT_QPA_PLATFORM");
    if (found == environment.end() || found->second.empty()) return "xcb";
    return found->second;
}

// The X display the run opens: Qt's "-display", else DISPLAY; none on another Qt platform
// (e.g. offscreen), which needs no display. Empty when none is given.
std::optional<std::string> xDisplay(int argc, char** argv, const EnvironmentVariables& environment) {
    const char* asked = qtArgument(argc, argv, "platform");
    const std::string platform = asked ? asked : qtPlatform(environment);
    if (!std::string_view(platform).starts_with("xcb")) return std::nullopt;
    if (const char* display = qtArgument(argc, argv, "display")) return display;
    const auto found = environment.find("DISPLAY");
    return found != environment.end() ? found->second : std::string();
}

// Qt's X11 platform aborts the process when it cannot reach a display; say what is missing
// instead. The connection that looked stays open until Qt has its own: when the last client
// leaves, a bare X server (Xvfb) resets itself, and Qt's connection would wait for the reset.
struct DisplayCheck {
    std::optional<std::string> problem;
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> held{nullptr, &xcb_disconnect};
};

DisplayCheck checkDisplay(const std::optional<std::string>& display) {
    DisplayCheck check;
    if (!display) return check;
    if (display->empty()) {
        check.problem = "no X display: set DISPLAY, or run scripts/run, which starts a virtual one";
        return check;
    }
    check.held.reset(xcb_connect(display->c_str(), nullptr));
    if (xcb_connection_has_error(check.held.get()) == 0) return check;
    check.held.reset();
    check.problem = "cannot open the X display " + *display +
                    ": set DISPLAY to a running X server, or run scripts/run, which starts a virtual one";
    return check;
}

}  // namespace

int main(int argc, char** argv) {
    limitHeapArenas();
    // The environment is read here and only here; each area gets its part.
    const EnvironmentVariables environment = readEnvironment();
    Configuration configuration = Configuration::read(environment);
    configuration.install();

    // A relaunched instance starts only once its predecessor is gone.
    Relaunch::waitForPredecessor(configuration.relaunchAfter);
    Launch::shared().begin();
    Log::makeStdoutLineBuffered();

    // Windows at absolute positions, global hot keys and screen capture need X11.
    setenv("QT_QPA_PLATFORM", qtPlatform(environment).c_str(), 1);

    // The server is asked for its microphones only when `--sound-input` names one. Mistakes
    // on the command line are said whether logging is on or not; the run goes on.
    Options::Parsed parsed = Options::parse(argc, argv, Options::Environment::current([] {
                                                return MicrophoneSource::microphones(*AudioSystem::system());
                                            }));
    for (const auto& line : parsed.warnings) std::fprintf(stderr, "%s\n", line.c_str());
    // The log's own lines when the log is on already (a terminal, ORVANE_LOG); else still said.
    for (const auto& line : parsed.logLines) {
        if (Log::enabled())
            Log::print(line);
        else
            std::fprintf(stderr, "%s\n", line.c_str());
    }
    if (parsed.exit) {
        std::fwrite(parsed.exit->text.data(), 1, parsed.exit->text.size(), stdout);
        return parsed.exit->status;
    }
    configuration.options = std::move(parsed.options);
    Options& options = configuration.options;
    if (options.openCard) {
        // The open-card run's hooks, read with the rest of the environment.
        const auto variable = [&environment](std::string_view name) -> std::optional<std::string> {
            const auto found = environment.find(name);
            if (found == environment.end()) return std::nullopt;
            return found->second;
        };
        options.cardThen = variable("ORVANE_CARD_THEN");
        options.thenMode = variable("ORVANE_THEN_MODE");
    }
    if (const auto found = environment.find("ORVANE_FLIGHT_TEST"); found != environment.end()) {
        options.flightTest = found->second;
        const auto turn = environment.find("ORVANE_FLIGHT_TURN");
        options.flightTurn = turn != environment.end() && turn->second == "1";
    }
    if (options.previewPicker) {
        const auto found = environment.find("ORVANE_PICKER_SKETCH");
        options.pickerSketch = found != environment.end() && found->second == "1";
    }
    if (options.log) Log::enable();
    for (const auto& line : options.clampToLimits()) Log::print(line);

    // The sound benches are offline runs: they need no display and end the process here, so a
    // signal ends them as it would any program.
    if (const auto status = runSoundBenches(options, environment)) return *status;
    catchSignals();

    const std::optional<std::string> display = xDisplay(argc, argv, environment);
    DisplayCheck displayCheck = checkDisplay(display);
    if (const auto& problem = displayCheck.problem) {
        std::fprintf(stderr, "%s\n", problem->c_str());
        return 1;
    }

    // One instance a display. The lock lives as long as the process; an orderly quit removes its
    // file, and the kernel lets it go however the process ends.
    std::optional<InstanceLock> instance;
    if (display && SingleInstance::claims(options)) {
        instance = SingleInstance::claim(*display, configuration.runtimeFolder);
        if (instance->outcome() == InstanceLock::Outcome::heldElsewhere) {
            std::fprintf(stderr, "%s\n", SingleInstance::alreadyRunning(instance->holder()).c_str());
            if (Log::enabled())
                Log::print(SingleInstance::alreadyRunningLogLine(*display, instance->holder()));
            return 1;
        }
        if (instance->outcome() == InstanceLock::Outcome::failed && Log::enabled())
            Log::print("instance: running without the lock: " + instance->error());
        Shutdown::shared().releaseInstance = [&instance] { instance->release(); };
    }

    ReducedMotion::startReading();
    DisplayLoss::install();
    std::vector<char*> qtArguments = argumentsForQt(argc, argv);
    int qtCount = static_cast<int>(qtArguments.size()) - 1;
    AccessibleApplication::install();
    QApplication app(qtCount, qtArguments.data());
    displayCheck.held.reset();
    // Qt adopts the user's locale; numbers in log lines and files stay in the C form.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName("Orvane");
    if (!AppLanguage::loadQtTexts(app) && Log::enabled())
        Log::print("language: Qt's own Russian texts are not installed (qt6-translations-l10n)");
    // The application lives on its bar, status item and stage, not on its windows.
    QApplication::setQuitOnLastWindowClosed(false);
    quitOnSignals(app);
    AtSpiGuard::install();
    // From here on the way out is the quit's, whatever asked for it: the first of the handlers.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { Shutdown::shared().begin(); });
    // The font database fills at its first use, which is the test picture's first frame or the
    // first label: a thread of its own fills it while the launch goes on (not Qt's global pool,
    // which Qt's painting waits on). It ends before the application does.
    std::jthread fonts([] { QFontDatabase::families(); });

    UserDefaults::setStandard(std::make_shared<JsonFileDefaults>(JsonFileDefaults::defaultPath()));
    Migration::run();
    Log::print("Orvane " + std::string(appVersion()) + " starting on " + Machine::shared().chip);

    int status = 0;
    {
        AppController controller(options);
        QTimer::singleShot(0, &controller, [&controller] {
            if (const auto end = controller.launch()) QCoreApplication::exit(*end);
        });
        status = app.exec();
        if (const auto exports = controller.willTerminate()) status = std::max(status, *exports);
        // A worker still busy after the quit's wait may be painting or rendering: neither is
        // the application torn down under it nor does the main thread wait for it. The quit
        // has saved and flushed everything that must last.
        if (!Shutdown::shared().workersEnded()) std::_Exit(status);
    }
    return status;
}
