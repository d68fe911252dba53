// Quitting the running program during a take, on a private X screen: whatever else the quit has
// to do (a stress stage to take down, a keychain that never answers), the movie is finished and
// playable and the program ends with status 0, soon.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/model/record_settings.h"
#include "platform/defaults/json_file_defaults.h"
#include "tests/app/shell/movie_probe.h"
#include "tests/app/shell/take_run_on_x.h"
#include "tests/support/private_bus.h"

namespace orvane::quit_run {
namespace {

namespace fs = std::filesystem;

class QuitDuringTake : public testing::TakeRunOnXTest {
protected:
    QuitDuringTake() : TakeRunOnXTest(1280, 720) {}

    // Ends the running take's program with a termination signal a little into the take; its
    // exit status, and how long the quit took.
    std::pair<std::optional<int>, double> terminateDuringTheTake() {
        const auto begun = std::chrono::steady_clock::now();
        const std::optional<int> status = stop();
        return {status, std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count()};
    }

    // The one movie the take left, finished and playable, with at least one picture.
    void expectOnePlayableMovie(double longest) {
        const std::vector<fs::path> found = movies();
        ASSERT_EQ(found.size(), 1u) << out();
        EXPECT_NE(found[0].filename().string().front(), '.') << "unfinished: " << found[0];
        const std::optional<testing::PlayedMovie> played = testing::playMovie(found[0]);
        ASSERT_TRUE(played.has_value()) << found[0];
        EXPECT_GT(played->frames, 0) << found[0];
        EXPECT_GT(played->seconds, 0.3) << found[0];
        EXPECT_LT(played->seconds, longest) << "the take went on after the quit\n" << out();
    }
};

// A stress stage of many windows, its take stopped by a termination signal: the quit waits
// for the movie longer than a stress run's short stall limit would allow.
TEST_F(QuitDuringTake, AStressTakeIsFinishedAndTheRunEndsWithStatusZero) {
    start({"--mode", "stress", "--count", "40", "--record", "60", "--record-quality", "native"});
    ASSERT_TRUE(waitFor("record: desktop full ", 120)) << out();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto [status, seconds] = terminateDuringTheTake();
    ASSERT_TRUE(status.has_value()) << out();
    EXPECT_EQ(*status, 0) << out();
    EXPECT_EQ(out().find("watchdog:"), std::string::npos) << out();
    EXPECT_NE(out().find("record: quitting during a take, finishing the file"), std::string::npos) << out();
    expectOnePlayableMovie(30);
}

// A Secret Service that takes every question and never answers one.
class SilentSecrets : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage&, const QDBusConnection&) override {
        asked += 1;
        return true;
    }
    std::atomic<int> asked{0};
};

// The keychain is asked for the bot token as the sticker pack's download starts; the Secret
// Service never answers. A termination signal still ends the take at once and the run soon,
// with the movie finished.
TEST_F(QuitDuringTake, AKeychainThatNeverAnswersHoldsUpNeitherTheTakeNorTheQuit) {
    testing::PrivateBus bus;
    if (!bus.ok()) GTEST_SKIP() << "no dbus-daemon";
    static int argc = 1;
    static char arg0[] = "orvane_app_shell_tests";
    static char* argv[] = {arg0, nullptr};
    std::unique_ptr<QCoreApplication> app;
    if (QCoreApplication::instance() == nullptr) app = std::make_unique<QCoreApplication>(argc, argv);
    const QString name = QStringLiteral("orvane.test.secrets");
    SilentSecrets secrets;
    {
        QDBusConnection connection =
            QDBusConnection::connectToBus(QString::fromStdString(bus.address()), name);
        ASSERT_TRUE(connection.isConnected());
        ASSERT_TRUE(
            connection.registerVirtualObject(QStringLiteral("/"), &secrets, QDBusConnection::SubPath));
        ASSERT_TRUE(connection.registerService(QStringLiteral("org.freedesktop.secrets")));
    }

    start({"--telegram-pack", "https://t.me/addstickers/orvane_test", "--record", "60", "--record-quality",
           "native"},
          {"DBUS_SESSION_BUS_ADDRESS=" + bus.address()});
    ASSERT_TRUE(waitFor("record: desktop full ", 120)) << out();
    // The stand-in's questions come through this thread's event loop.
    const auto asked = [&] {
        QCoreApplication::processEvents();
        return secrets.asked > 0;
    };
    ASSERT_TRUE(testing::poll(asked, 60)) << "the keychain was never asked\n" << out();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto [status, seconds] = terminateDuringTheTake();
    QDBusConnection::disconnectFromBus(name);
    ASSERT_TRUE(status.has_value()) << out();
    EXPECT_EQ(*status, 0) << out();
    EXPECT_LT(seconds, 6.0) << out();
    EXPECT_EQ(out().find("watchdog:"), std::string::npos) << out();
    expectOnePlayableMovie(12);
}

}  // namespace
}  // namespace orvane::quit_run
