#include "platform/keychain/keychain.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace orvane {
namespace {

// With no Secret Service to ask, the keychain answers at once: nothing stored, a failed add
// with a status, a quiet remove.
TEST(KeychainTest, WithoutASecretServiceNothingIsStoredAndNothingHangs) {
    const char* before = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvane-test-bus", 1);
    auto keychain = Keychain::system();
    EXPECT_EQ(keychain->read("orvane.test", "token"), std::nullopt);
    EXPECT_NE(keychain->add("orvane.test", "token", "secret"), 0);
    keychain->remove("orvane.test", "token");
    EXPECT_EQ(keychain->read("orvane.test", "token"), std::nullopt);
    if (saved)
        setenv("DBUS_SESSION_BUS_ADDRESS", saved->c_str(), 1);
    else
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
}  // namespace orvane
