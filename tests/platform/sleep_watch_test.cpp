#include "platform/power/sleep_watch.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <memory>

#include "tests/support/private_bus.h"

namespace orvane {
namespace {

void announce(QDBusConnection& bus, bool sleeping) {
    QDBusMessage signal = QDBusMessage::createSignal(
        QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
        QStringLiteral("PrepareForSleep"));
    signal << sleeping;
    ASSERT_TRUE(bus.send(signal));
    bus.interface();  // a round trip: the signal has left before the wait below
}

// An application object for the bus's events, unless the binary has one already.
std::unique_ptr<QCoreApplication> ownApplication() {
    static int argc = 1;
    static char arg0[] = "orvane_platform_tests";
    static char* argv[] = {arg0, nullptr};
    if (QCoreApplication::instance()) return nullptr;
    return std::make_unique<QCoreApplication>(argc, argv);
}

void runEventsFor(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Only logind's announcement of the end of a sleep counts: not the one before a sleep, and not
// the same signal from anyone else on the bus.
TEST(SleepWatchTest, OnlyLogindsWakeIsTold) {
    const auto app = ownApplication();
    testing::PrivateBus bus;
    if (!bus.ok()) GTEST_SKIP() << "no dbus-daemon";
    const QString address = QString::fromStdString(bus.address());

    QDBusConnection logind = QDBusConnection::connectToBus(address, QStringLiteral("logind"));
    ASSERT_TRUE(logind.isConnected());
    ASSERT_TRUE(logind.registerService(QStringLiteral("org.freedesktop.login1")));
    QDBusConnection stranger = QDBusConnection::connectToBus(address, QStringLiteral("stranger"));
    ASSERT_TRUE(stranger.isConnected());

    SleepWatch watch(address, nullptr);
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
    const auto app = ownApplication();
    SleepWatch watch(QStringLiteral("unix:path=/nonexistent/orvane-bus"), nullptr);
    EXPECT_FALSE(watch.listening());
}

}  // namespace
}  // namespace orvane
