// The control bar after the computer wakes, in the running program on a private X screen with
// openbox or none: logind (played on a bus of the test's own, which the program takes for the
// system bus) announces the sleep and the wake, and the bar that was lost off the screen
// meanwhile comes back to its place.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/private_bus.h"
#include "tests/support/program_on_x.h"
#include "tests/support/x_desktop.h"

namespace orvane::sleep_run {
namespace {

using testing::poll;

constexpr int kSleepScreenWidth = 1280;
constexpr int kSleepScreenHeight = 720;
const QString kLogind = QStringLiteral("orvane.test.logind");

class SleepRun : public testing::RunningProgramUnderWindowManagerTest {
protected:
    SleepRun() : RunningProgramUnderWindowManagerTest(kSleepScreenWidth, kSleepScreenHeight) {}

    void SetUp() override {
        if (!bus_.ok()) GTEST_SKIP() << "no dbus-daemon";
        RunningProgramUnderWindowManagerTest::SetUp();
        if (IsSkipped()) return;
        static int argc = 1;
        static char arg0[] = "orvane_app_shell_tests";
        static char* argv[] = {arg0, nullptr};
        if (QCoreApplication::instance() == nullptr) app_ = std::make_unique<QCoreApplication>(argc, argv);
        QDBusConnection logind =
            QDBusConnection::connectToBus(QString::fromStdString(bus_.address()), kLogind);
        ASSERT_TRUE(logind.isConnected());
        ASSERT_TRUE(logind.registerService(QStringLiteral("org.freedesktop.login1")));
    }
    void TearDown() override {
        RunningProgramUnderWindowManagerTest::TearDown();
        QDBusConnection::disconnectFromBus(kLogind);
    }

    void startOnTheBus() { start({}, {"DBUS_SYSTEM_BUS_ADDRESS=" + bus_.address()}); }
    void announce(bool sleeping) {
        QDBusConnection logind(kLogind);
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                                         QStringLiteral("PrepareForSleep"));
        signal << sleeping;
        ASSERT_TRUE(logind.send(signal));
        logind.interface();  // a round trip: the signal has left
    }
    static std::optional<testing::XWindow> barAtHome() {
        return testing::controlBarAtHome(kSleepScreenWidth, kSleepScreenHeight);
    }
    static bool barAt(const testing::XWindow& bar, int x, int y) {
        for (const testing::XWindow& w : testing::shownWindows())
            if (w.id == bar.id) return w.x == x && w.y == y;
        return false;
    }

    testing::PrivateBus bus_;
    std::unique_ptr<QCoreApplication> app_;
};

TEST_P(SleepRun, TheBarLostOffTheScreenDuringASleepComesHomeOnTheWake) {
    startOnTheBus();
    ASSERT_TRUE(waitFor("launch: ready=")) << out();
    std::optional<testing::XWindow> bar;
    ASSERT_TRUE(poll([&] { return (bar = barAtHome()).has_value(); }, 30))
        << testing::run("xwininfo -root -tree");

    // Asleep, the screens change under the bar: it is left off every screen, and nothing the
    // program watches tells it so.
    announce(true);
    testing::moveWindow(*bar, -3000, -3000);
    ASSERT_TRUE(poll([&] { return barAt(*bar, -3000, -3000); }, 10)) << testing::run("xwininfo -root -tree");
    testing::linger(2);
    ASSERT_TRUE(barAt(*bar, -3000, -3000)) << "only the wake brings it back";

    announce(false);
    EXPECT_TRUE(poll([&] { return barAtHome().has_value(); }, 10)) << testing::run("xwininfo -root -tree");
    testing::screenshot(std::string("bar-after-wake-") + (GetParam() ? "openbox" : "bare"));
    EXPECT_EQ(stop(), 0) << out();
}

INSTANTIATE_TEST_SUITE_P(WindowManager, SleepRun, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "openbox" : "none";
                         });

}  // namespace
}  // namespace orvane::sleep_run
