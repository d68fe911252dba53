/*
 * Listens on D-Bus for logind's sleep signal and passes on only its resume half, as `woke`. Both
 * constructors go through `listen`: one uses Qt's shared system bus connection, the other opens a
 * connection of its own, which the destructor closes.
 */
#include "platform/power/sleep_watch.h"

#include <QDBusConnection>

#include <atomic>

namespace orvane {

namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSignal = QStringLiteral("PrepareForSleep");

// Qt looks connections up by name, so two watches with one name would share a connection.
QString uniqueName() {
    static std::atomic<int> next{0};
    return QStringLiteral("orvane.sleep.%1").arg(next++);
}

}  // namespace

SleepWatch::SleepWatch(QObject* parent) : QObject(parent) { listen(QString(), true, QString()); }

SleepWatch::SleepWatch(const QString& address, QObject* parent) : QObject(parent) {
    listen(uniqueName(), false, address);
}

SleepWatch::~SleepWatch() {
    // The name stays empty for the system bus, whose connection other code in the process may
    // share.
    if (!connectionName_.isEmpty()) QDBusConnection::disconnectFromBus(connectionName_);
}

void SleepWatch::listen(const QString& connectionName, bool system, const QString& address) {
    QDBusConnection bus = system ? QDBusConnection::systemBus()
                                 : QDBusConnection::connectToBus(address, connectionName);
    if (!system) connectionName_ = connectionName;
    if (!bus.isConnected()) return;
    listening_ = bus.connect(kService, kPath, kInterface, kSignal, this, SLOT(prepareForSleep(bool)));
}

void SleepWatch::prepareForSleep(bool sleeping) {
    if (!sleeping) emit woke();
}

}  // namespace orvane
