#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include <cstdlib>

#include "tests/support/display_server.h"

using orvane::testing::PulseServer;
using orvane::testing::XvfbServer;

// The private servers are what every display and sound test stands on; a broken one would
// make those tests fail for the wrong reason.
TEST(TestServers, PrivateXServerServesAQtScreen) {
    XvfbServer x(800, 600);
    ASSERT_TRUE(x.ok()) << x.error();
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    {
        QGuiApplication app(argc, argv);
        ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
        EXPECT_EQ(QGuiApplication::primaryScreen()->geometry().size(), QSize(800, 600));
    }
}

TEST(TestServers, PrivateSoundServerStarts) {
    PulseServer pulse;
    ASSERT_TRUE(pulse.ok()) << pulse.error();
    EXPECT_NE(std::getenv("PULSE_SERVER"), nullptr);
}
