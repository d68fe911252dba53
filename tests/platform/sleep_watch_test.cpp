#include "platform/power/sleep_watch.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <cstdio>
#include <memory>
#include <string>

namespace orvane {
namespace {

// A private message bus, stopped when the test ends.
class PrivateBus {
public:
    PrivateBus() {
        FILE* out = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null", "r");
        if (out == nullptr) return;
        char line[512];
        if (std::fgets(line, sizeof line, out)) address_ = QString::fromUtf8(line).trimmed();
        if (std::fgets(line, sizeof line, out)) pid_ = std::atoi(line);
        ::pclose(out);
    }
    ~PrivateBus() {
        if (pid_ > 0) ::kill(pid_, SIGTERM);
    }
    bool ok() const { return pid_ > 0 && !address_.isEmpty(); }
    const QString& address() const { return address_; }

private:
    QString address_;
    pid_t pid_ = -1;
};

void announce(QDBusConnection& bus, bool sleeping) {
    QDBusMessage signal = QDBusMessage::createSignal(
        QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
        QStringLiteral("PrepareForSleep"));
    signal << sleeping;
    ASSERT_TRUE(bus.send(signal));
    bus.interface();  // a round trip: the signal has left before the wait below
}

void runEventsFor(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Only logind's announcement of the end of a sleep counts: not the one before a sleep, and not
// the same signal from anyone else on the bus.
TEST(SleepWatchTest, OnlyLogindsWakeIsTold) {
    int argc = 1;
    char arg0[] = "orvane_platform_tests";
    char* argv[] = {arg0, nullptr};
    std::unique_ptr<QCoreApplication> app;
    if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(argc, argv);
    PrivateBus bus;
    if (!bus.ok()) GTEST_SKIP() << "no dbus-daemon";

    QDBusConnection logind = QDBusConnection::connectToBus(bus.address(), QStringLiteral("logind"));
    ASSERT_TRUE(logind.isConnected());
    ASSERT_TRUE(logind.registerService(QStringLiteral("org.freedesktop.login1")));
    QDBusConnection stranger = QDBusConnection::connectToBus(bus.address(), QStringLiteral("stranger"));
    ASSERT_TRUE(stranger.isConnected());

    SleepWatch watch(bus.address(), nullptr);
    ASSERT_TRUE(watch.listening());
    int woke = 0;
    QObject::connect(&watch, &SleepWatch::woke, [&] { ++woke; });

    announce(logind, true);
    announce(stranger, false);
    runEventsFor(300);
    EXPECT_EQ(woke, 0);
    announce(logind, false);
    runEventsFor(300);
    EXPECT_EQ(woke, 1);

    QDBusConnection::disconnectFromBus(QStringLiteral("logind"));
    QDBusConnection::disconnectFromBus(QStringLiteral("stranger"));
}

// Without a bus the watch stays silent and the program goes on.
TEST(SleepWatchTest, NoBusIsNoError) {
    int argc = 1;
    char arg0[] = "orvane_platform_tests";
    char* argv[] = {arg0, nullptr};
    std::unique_ptr<QCoreApplication> app;
    if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(argc, argv);
    SleepWatch watch(QStringLiteral("unix:path=/nonexistent/orvane-bus"), nullptr);
    EXPECT_FALSE(watch.listening());
}

}  // namespace
}  // namespace orvane
