/*
 * Checks the filter that decides whether an accessibility call over D-Bus may reach the bridge.
 * `readDeclared` collects interfaces and method arguments from introspection XML, and `refusal`
 * compares a call with that record. `outOfReach` then checks cell, child and text offsets against
 * the object's size. A call that may pass gives an empty optional, while a refused one gives a
 * D-Bus error name and a readable text. Most of the cases are tables of calls with their expected
 * outcome.
 */
#include "platform/accessibility/atspi_guard.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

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
  <interface name="org.a11y.atspi.Value">
    <property access="readwrite" type="d" name="CurrentValue"/>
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

TEST(AtSpiGuardTest, ReadsTheInterfacesAndTheArgumentsEachMethodTakesFromABareListOrAWholeDocument) {
    AtSpiGuard::Declared declared;
    AtSpiGuard::readDeclared(kBridgeInterfaces, declared);
    // The three are `GetChildAtIndex`, `GetChildren` and `Contains`. `Value` declares only a
    // property and adds no method, yet it must appear among the interfaces.
    ASSERT_EQ(declared.methods.size(), 3u);
    // An interface of properties alone is one the object has all the same.
    EXPECT_EQ(declared.interfaces, (std::set<std::string>{"org.a11y.atspi.Accessible", "org.a11y.atspi.Value",
                                                          "org.a11y.atspi.Component"}));
    // `.at` throws for a pair that was not read, so a missing method fails the test instead of
    // passing as a default entry with no arguments.
    const auto at = [&](const char* interface, const char* method) {
        return declared.methods.at({interface, method});
    };
    // Only incoming arguments count. The "(so)" result appears neither in the number nor in the
    // signature.
    EXPECT_EQ(at("org.a11y.atspi.Accessible", "GetChildAtIndex").arguments, 1);
    EXPECT_EQ(at("org.a11y.atspi.Accessible", "GetChildAtIndex").signature, "i");
    EXPECT_EQ(at("org.a11y.atspi.Accessible", "GetChildren").arguments, 0);
    // An argument without a direction is an "in" one.
    EXPECT_EQ(at("org.a11y.atspi.Component", "Contains").arguments, 3);
    // The signature joins the incoming types in order of declaration, including the `y` argument
    // that states no direction.
    EXPECT_EQ(at("org.a11y.atspi.Component", "Contains").signature, "iiu");

    AtSpiGuard::Declared whole;
    AtSpiGuard::readDeclared(
        std::string("<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection "
                    "1.0//EN\"\n\"http://www.freedesktop.org/standards/dbus/1.0/"
                    "introspect.dtd\">\n<node>") +
            kBridgeInterfaces + "</node>",
        whole);
    // A doctype and a surrounding node change nothing: the counts match those of the bare list.
    EXPECT_EQ(whole.methods.size(), 3u);
    EXPECT_EQ(whole.interfaces.size(), 3u);

    // A broken document adds nothing, and leaves what was read before.
    AtSpiGuard::readDeclared("<interface name=\"x\"><method name=\"M\"><arg type=\"i\"/>", declared);
    // The fragment is cut off before its closing tags. Neither interface `x` nor method `M` may
    // show up, even though both were opened before the error.
    EXPECT_EQ(declared.methods.size(), 3u);
    EXPECT_EQ(declared.interfaces.size(), 3u);
}

// Only what the object declares is handed on, with its declared arguments; for properties, a Get
// or Set of strings about an interface the object has.
TEST(AtSpiGuardTest, HandsOnOnlyWhatTheObjectDeclaresWithItsArguments) {
    AtSpiGuard::Declared declared;
    AtSpiGuard::readDeclared(kBridgeInterfaces, declared);
    const std::string properties = "org.freedesktop.DBus.Properties";
    const std::string accessible = "org.a11y.atspi.Accessible";
    struct Case {
        // The fields are, in order, the interface, method, signature, number of arguments, first
        // string argument and integer arguments. For property calls the first string names the
        // interface whose property is meant.
        AtSpiGuard::Call call;
        const char* error;  // none: handed on to the bridge
    };
    // The order of the checks decides which error is given. For properties, `GetAll` is refused
    // whatever it carries, then an unknown method, then a wrong signature, and only then a missing
    // interface: `Get` with no arguments gives InvalidArgs, although its empty interface name is
    // not declared either. For other calls the interface is checked before the method, so
    // `SetTextContents` on a missing interface gives UnknownInterface, while `SetCurrentValue` on
    // the declared `Value` gives UnknownMethod, since only a property is declared there.
    const Case cases[] = {
        {{properties, "Get", "ss", 2, accessible, {}}, nullptr},
        {{properties, "Get", "ss", 2, "org.a11y.atspi.Value", {}}, nullptr},
        {{properties, "Set", "ssv", 3, "org.a11y.atspi.Value", {}}, nullptr},
        {{properties, "GetAll", "s", 1, accessible, {}}, "org.freedesktop.DBus.Error.NotSupported"},
        {{properties, "GetAll", "", 0, "", {}}, "org.freedesktop.DBus.Error.NotSupported"},
        {{properties, "Get", "", 0, "", {}}, "org.freedesktop.DBus.Error.InvalidArgs"},
        {{properties, "Get", "s", 1, accessible, {}}, "org.freedesktop.DBus.Error.InvalidArgs"},
        {{properties, "Get", "si", 2, accessible, {}}, "org.freedesktop.DBus.Error.InvalidArgs"},
        {{properties, "Get", "sss", 3, accessible, {}}, "org.freedesktop.DBus.Error.InvalidArgs"},
        {{properties, "Set", "ss", 2, accessible, {}}, "org.freedesktop.DBus.Error.InvalidArgs"},
        {{properties, "Set", "sss", 3, accessible, {}}, "org.freedesktop.DBus.Error.InvalidArgs"},
        {{properties, "Bogus", "", 0, "", {}}, "org.freedesktop.DBus.Error.UnknownMethod"},
        {{properties, "Bogus", "ss", 2, accessible, {}}, "org.freedesktop.DBus.Error.UnknownMethod"},
        {{properties, "Get", "ss", 2, "org.a11y.atspi.Table", {}},
         "org.freedesktop.DBus.Error.UnknownInterface"},
        {{properties, "Set", "ssv", 3, "", {}}, "org.freedesktop.DBus.Error.UnknownInterface"},
        {{accessible, "GetChildAtIndex", "i", 1, "", {}}, nullptr},
        {{accessible, "GetChildren", "", 0, "", {}}, nullptr},
        {{"org.a11y.atspi.Component", "Contains", "iiu", 3, "", {}}, nullptr},
        {{accessible, "GetChildAtIndex", "", 0, "", {}}, "org.freedesktop.DBus.Error.InvalidArgs"},
        {{accessible, "GetChildAtIndex", "ii", 2, "", {}}, "org.freedesktop.DBus.Error.InvalidArgs"},
        {{accessible, "GetChildAtIndex", "s", 1, "0", {}}, "org.freedesktop.DBus.Error.InvalidArgs"},
        {{accessible, "GetRoleName", "", 0, "", {}}, "org.freedesktop.DBus.Error.UnknownMethod"},
        // Served by the bridge though left out of its introspection.
        {{accessible, "GetInterfaces", "", 0, "", {}}, nullptr},
        {{accessible, "GetInterfaces", "i", 1, "", {}}, "org.freedesktop.DBus.Error.InvalidArgs"},
        {{"org.a11y.atspi.Table", "GetInterfaces", "", 0, "", {}},
         "org.freedesktop.DBus.Error.UnknownInterface"},
        {{"org.a11y.atspi.Value", "SetCurrentValue", "d", 1, "", {}},
         "org.freedesktop.DBus.Error.UnknownMethod"},
        {{"org.a11y.atspi.EditableText", "SetTextContents", "", 0, "", {}},
         "org.freedesktop.DBus.Error.UnknownInterface"},
        {{"org.a11y.atspi.Table", "GetIndexAt", "ii", 2, "", {}},
         "org.freedesktop.DBus.Error.UnknownInterface"},
        {{"", "GetChildAtIndex", "i", 1, "", {}}, "org.freedesktop.DBus.Error.UnknownInterface"},
        // What QtDBus and the bus library answer for every object.
        {{"org.freedesktop.DBus.Introspectable", "Introspect", "", 0, "", {}}, nullptr},
        {{"org.freedesktop.DBus.Peer", "Ping", "", 0, "", {}}, nullptr},
        {{"org.freedesktop.DBus.Introspectable", "Introspect", "s", 1, "x", {}},
         "org.freedesktop.DBus.Error.InvalidArgs"},
    };
    for (const Case& c : cases) {
        // Names the call in any failure message, since all rows share the same assertions.
        SCOPED_TRACE(c.call.interface + "." + c.call.method + "(" + c.call.signature + ") " + c.call.first);
        const auto refused = AtSpiGuard::refusal(c.call, declared);
        // This has to stop the test on a mismatch, because the lines after it rely on `c.error`
        // being set whenever there is a refusal.
        ASSERT_EQ(refused.has_value(), c.error != nullptr) << (refused ? refused->text : "");
        if (refused) {
            EXPECT_EQ(refused->error, c.error);
        }
    }
    // Refused by an object that is gone, which declares nothing.
    EXPECT_TRUE(AtSpiGuard::refusal({accessible, "GetChildren", "", 0, "", {}}, {}).has_value());

    // The text gives both the expected and the received count and signature. The next check covers
    // the singular "1 argument" and an empty signature, shown as "()".
    EXPECT_EQ(AtSpiGuard::refusal({properties, "Get", "s", 1, accessible, {}}, declared)->text,
              "org.freedesktop.DBus.Properties.Get takes 2 arguments (ss), the call carries 1 (s)");
    EXPECT_EQ(AtSpiGuard::refusal({accessible, "GetChildAtIndex", "", 0, "", {}}, declared)->text,
              "org.a11y.atspi.Accessible.GetChildAtIndex takes 1 argument (i), the call carries 0 ()");
    // The interface named here is the one the property belongs to, not the Properties interface
    // the call was addressed to.
    EXPECT_EQ(AtSpiGuard::refusal({properties, "Get", "ss", 2, "org.a11y.atspi.Table", {}}, declared)->text,
              "the object has no interface org.a11y.atspi.Table");
}

// A declared call that names a cell, child or text offset beyond the object's is refused.
TEST(AtSpiGuardTest, RefusesCellsChildrenAndTextOffsetsTheObjectDoesNotHave) {
    const std::string table = "org.a11y.atspi.Table";
    const std::string text = "org.a11y.atspi.Text";
    // Valid rows are 0 to 9, the only column is 0 and child indexes run from 0 to 9. Text offsets
    // are positions between characters, so 5 is still valid in a text of five characters.
    const AtSpiGuard::Reach reach{.rows = 10, .columns = 1, .children = 10, .characters = 5};
    struct Case {
        std::string interface;
        std::string method;
        std::vector<int> numbers;
        bool refused;
    };
    // A cell needs both its row and its column in range: (10, 0) fails by row and (0, 1) by
    // column. A single index is compared with the children, so 9 passes and 10 fails. In a text
    // range −1 is accepted as the end, but −2 as a start is not. The largest int also serves to
    // catch arithmetic that would overflow.
    const Case cases[] = {
        {table, "GetAccessibleAt", {0, 0}, false},
        {table, "GetRowExtentAt", {9, 0}, false},
        {table, "IsSelected", {10, 0}, true},
        {table, "GetColumnExtentAt", {0, 1}, true},
        {table, "GetIndexAt", {-1, 2147483647}, true},
        {table, "GetRowExtentAt", {-1, -1}, true},
        {table, "GetRowColumnExtentsAtIndex", {9}, false},
        {table, "GetRowColumnExtentsAtIndex", {-1}, true},
        {table, "GetRowColumnExtentsAtIndex", {10}, true},
        {text, "GetRangeExtents", {0, 5}, false},
        {text, "GetRangeExtents", {0, -1}, false},
        {text, "GetRangeExtents", {0, 2147483647}, true},
        {text, "GetRangeExtents", {-2, 1}, true},
        // Rows alone are the bridge's to answer.
        {table, "GetRowDescription", {-5}, false},
    };
    for (const Case& c : cases) {
        // The signature is built with one "i" for each number, so the table needs to list only the
        // values.
        AtSpiGuard::Call call{c.interface, c.method, std::string(c.numbers.size(), 'i'), 2, {}, c.numbers};
        // Reading the first number requires a non-empty list, so a new row needs at least one
        // value.
        SCOPED_TRACE(c.method + " " + std::to_string(c.numbers.front()));
        EXPECT_EQ(AtSpiGuard::outOfReach(call, reach).has_value(), c.refused);
    }
    // The message names the row and column from the call, which lets a caller see which cell was
    // asked for.
    EXPECT_EQ(AtSpiGuard::outOfReach({table, "IsSelected", "ii", 2, {}, {10, 0}}, reach)->text,
              "the table has no cell at row 10, column 0");
    // `reaches` tells by interface and method whether a call carries offsets to check.
    // `GetRowDescription` does not count, which agrees with row −5 passing in the table above.
    EXPECT_FALSE(AtSpiGuard::reaches(table, "GetRowDescription"));
    EXPECT_TRUE(AtSpiGuard::reaches(text, "GetRangeExtents"));
}

}  // namespace
}  // namespace orvane
