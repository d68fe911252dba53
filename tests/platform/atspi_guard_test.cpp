#include "platform/accessibility/atspi_guard.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane {
namespace {

// Two interfaces as the bridge gives them for one object: a bare list, no node around it.
const char* const kBridgeInterfaces = R"xml(
  <interface name="org.a11y.atspi.Accessible">
    <property access="read" type="s" name="Name"/>
    <method name="GetChildAtIndex">
      <arg direction="in" type="i" name="index"/>
      <arg direction="out" type="(so)"/>
    </method>
    <method name="GetChildren">
      <arg direction="out" type="a(so)"/>
    </method>
  </interface>
  <interface name="org.a11y.atspi.Component">
    <method name="Contains">
      <arg direction="in" type="i" name="x"/>
      <arg type="i" name="y"/>
      <arg direction="in" type="u" name="coord_type"/>
      <arg direction="out" type="b"/>
    </method>
  </interface>
)xml";

TEST(AtSpiGuardTest, ReadsTheArgumentsEachMethodTakesFromABareListOrAWholeDocument) {
    AtSpiGuard::Declared declared;
    AtSpiGuard::readDeclared(kBridgeInterfaces, declared);
    ASSERT_EQ(declared.size(), 3u);
    const auto at = [&](const char* interface, const char* method) {
        return declared.at({interface, method});
    };
    EXPECT_EQ(at("org.a11y.atspi.Accessible", "GetChildAtIndex").arguments, 1);
    EXPECT_EQ(at("org.a11y.atspi.Accessible", "GetChildAtIndex").signature, "i");
    EXPECT_EQ(at("org.a11y.atspi.Accessible", "GetChildren").arguments, 0);
    // An argument without a direction is an "in" one.
    EXPECT_EQ(at("org.a11y.atspi.Component", "Contains").arguments, 3);
    EXPECT_EQ(at("org.a11y.atspi.Component", "Contains").signature, "iiu");

    AtSpiGuard::Declared whole;
    AtSpiGuard::readDeclared(
        std::string("<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection "
                    "1.0//EN\"\n\"http://www.freedesktop.org/standards/dbus/1.0/"
                    "introspect.dtd\">\n<node>") +
            kBridgeInterfaces + "</node>",
        whole);
    EXPECT_EQ(whole.size(), 3u);

    // A broken document adds nothing, and leaves what was read before.
    AtSpiGuard::readDeclared("<interface name=\"x\"><method name=\"M\"><arg type=\"i\"/>", declared);
    EXPECT_EQ(declared.size(), 3u);
}

TEST(AtSpiGuardTest, RefusesGetAllAndCallsThatCarryTooFewArguments) {
    AtSpiGuard::Declared declared = {
        {{"org.freedesktop.DBus.Properties", "Get"}, {2, "ss"}},
        {{"org.freedesktop.DBus.Properties", "Set"}, {3, "ssv"}},
        {{"org.a11y.atspi.Accessible", "GetChildAtIndex"}, {1, "i"}},
    };
    struct Case {
        const char* interface;
        const char* method;
        int arguments;
        const char* error;  // none: handed on to the bridge
    };
    const Case cases[] = {
        {"org.freedesktop.DBus.Properties", "GetAll", 1, "org.freedesktop.DBus.Error.NotSupported"},
        {"org.freedesktop.DBus.Properties", "GetAll", 0, "org.freedesktop.DBus.Error.NotSupported"},
        {"org.freedesktop.DBus.Properties", "Get", 0, "org.freedesktop.DBus.Error.InvalidArgs"},
        {"org.freedesktop.DBus.Properties", "Get", 1, "org.freedesktop.DBus.Error.InvalidArgs"},
        {"org.freedesktop.DBus.Properties", "Get", 2, nullptr},
        {"org.freedesktop.DBus.Properties", "Set", 2, "org.freedesktop.DBus.Error.InvalidArgs"},
        {"org.freedesktop.DBus.Properties", "Set", 3, nullptr},
        {"org.a11y.atspi.Accessible", "GetChildAtIndex", 0, "org.freedesktop.DBus.Error.InvalidArgs"},
        {"org.a11y.atspi.Accessible", "GetChildAtIndex", 1, nullptr},
        // More than declared, and methods nobody declared, are the bridge's to answer.
        {"org.a11y.atspi.Accessible", "GetChildAtIndex", 2, nullptr},
        {"org.a11y.atspi.Accessible", "GetRoleName", 0, nullptr},
        {"", "GetChildAtIndex", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.interface) + "." + c.method + " with " + std::to_string(c.arguments));
        const auto refused = AtSpiGuard::refusal(c.interface, c.method, c.arguments, declared);
        ASSERT_EQ(refused.has_value(), c.error != nullptr);
        if (refused) {
            EXPECT_EQ(refused->error, c.error);
        }
    }
    EXPECT_EQ(AtSpiGuard::refusal("org.freedesktop.DBus.Properties", "Get", 1, declared)->text,
              "org.freedesktop.DBus.Properties.Get takes 2 arguments (ss), the call carries 1");
    EXPECT_EQ(AtSpiGuard::refusal("org.a11y.atspi.Accessible", "GetChildAtIndex", 0, declared)->text,
              "org.a11y.atspi.Accessible.GetChildAtIndex takes 1 argument (i), the call carries 0");
}

}  // namespace
}  // namespace orvane
