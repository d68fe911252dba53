#include "app/ui/kit/quit_watch.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QTimer>

namespace orvane {

namespace {

bool quitUnderWay = false;

// Sees the application's quit event before the application closes its windows for it.
class QuitFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* target, QEvent* event) override {
        if (target == QCoreApplication::instance() && event->type() == QEvent::Quit) {
            quitUnderWay = true;
            // The windows close while the event is handled; a quit that a window refused lets
            // the event loop run on, and later closes are the user's again.
            QTimer::singleShot(0, this, [] { quitUnderWay = false; });
        }
        return false;
    }
};

}  // namespace

void watchQuit() {
    static QPointer<QuitFilter> filter;
    if (filter || !QCoreApplication::instance()) return;
    filter = new QuitFilter(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
}

bool quitting() { return quitUnderWay; }

}  // namespace orvane
