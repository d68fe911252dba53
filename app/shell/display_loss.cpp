#include "app/shell/display_loss.h"

#include <QtGlobal>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/dispatch/main_queue.h"
#include "platform/dispatch/shutdown.h"

namespace orvane {

namespace {

QtMessageHandler qtHandler = nullptr;
std::atomic<bool> ending{false};

void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (qtHandler)
        qtHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(message));
    if (type != QtWarningMsg || !DisplayLoss::isLossMessage(message)) return;
    // A second loss message (from another thread, or from the stop itself) must not reach the
    // exit Qt calls next: the first one ends the process.
    if (ending.exchange(true) || !MainQueue::isMainThread()) {
        std::fflush(nullptr);
        std::_Exit(1);
    }
    Shutdown::shared().prepareAndExit(1);
}

}  // namespace

void DisplayLoss::install() {
    QtMessageHandler previous = qInstallMessageHandler(onMessage);
    if (previous != onMessage) qtHandler = previous;
}

bool DisplayLoss::isLossMessage(const QString& message) {
    // Qt's event loop says "The X11 connection broke (error N). Did the X11 server die?", its
    // Xlib handler "The X11 connection broke: WHY (code N)".
    return message.startsWith(QLatin1String("The X11 connection broke"));
}

}  // namespace orvane
