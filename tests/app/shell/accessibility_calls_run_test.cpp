// Malformed calls from a tool on the accessibility bus to the running program's accessible
// objects: each is answered with a D-Bus error, and the program runs on and still answers.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QVariant>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/program_on_x.h"
#include "tests/support/x_desktop.h"

namespace orvane {
namespace {

const QString kRoot = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kTool = QStringLiteral("accessibility-tool");
const QString kTable = QStringLiteral("org.a11y.atspi.Table");

class AccessibilityCallsRun : public testing::RunningProgramOnXTest {
protected:
    AccessibilityCallsRun() : RunningProgramOnXTest(1280, 800) {}

    void SetUp() override {
        session_ = std::make_unique<testing::AccessibleSession>();
        if (!session_->ok()) GTEST_SKIP() << session_->error();
        RunningProgramOnXTest::SetUp();
        static int argc = 1;
        static char arg0[] = "orvane_app_shell_tests";
        static char* argv[] = {arg0, nullptr};
        if (QCoreApplication::instance() == nullptr) app_ = std::make_unique<QCoreApplication>(argc, argv);
    }
    void TearDown() override {
        QDBusConnection::disconnectFromBus(tool_);
        RunningProgramOnXTest::TearDown();
        session_.reset();
    }

    // The accessibility bus of the test's session, as a tool reaches it. The session is reached
    // by its address: the bus library reads the session's variable once a process. Each test's
    // tool has connections of its own.
    QDBusConnection toolOnTheBus() const {
        QDBusConnection session = QDBusConnection::connectToBus(
            QString::fromLocal8Bit(std::getenv("DBUS_SESSION_BUS_ADDRESS")), tool_ + "-session");
        const QDBusReply<QString> address = session.call(
            QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                           QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
        QDBusConnection::disconnectFromBus(tool_ + "-session");
        return QDBusConnection::connectToBus(address.isValid() ? address.value() : QString(), tool_);
    }

    static QDBusMessage call(const QDBusConnection& bus, const QString& service, const QString& path,
                             const QString& interface, const QString& method,
                             const QVariantList& arguments = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(arguments);
        return bus.call(message, QDBus::Block, 20000);
    }

    // The bus name of the program's application, once the bridge serves it.
    static QString programOn(const QDBusConnection& bus) {
        QString found;
        testing::poll(
            [&] {
                const QDBusReply<QStringList> names = bus.interface()->registeredServiceNames();
                for (const QString& name : names.value()) {
                    if (!name.startsWith(u':')) continue;
                    const QDBusMessage role =
                        call(bus, name, kRoot, kAccessible, QStringLiteral("GetRoleName"));
                    if (role.type() == QDBusMessage::ReplyMessage &&
                        role.arguments().value(0) == "application")
                        found = name;
                }
                return !found.isEmpty();
            },
            60);
        return found;
    }

    // The paths of the children of an accessible object.
    static std::vector<QString> childrenOf(const QDBusConnection& bus, const QString& service,
                                           const QString& path) {
        std::vector<QString> paths;
        const QDBusMessage reply = call(bus, service, path, kAccessible, QStringLiteral("GetChildren"));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return paths;
        const QDBusArgument list = reply.arguments().first().value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            QString name;
            QDBusObjectPath child;
            list.beginStructure();
            list >> name >> child;
            list.endStructure();
            paths.push_back(child.path());
        }
        list.endArray();
        return paths;
    }

    // A call and the error it is answered with.
    struct Refused {
        QString interface;
        QString method;
        QVariantList arguments;
        QString error;
    };
    // Sends each call to each object: every one is answered with its error. A program that died
    // answers no more: the first such call ends the test.
    void expectEachRefused(const QDBusConnection& bus, const QString& program,
                           const std::vector<QString>& objects, const std::vector<Refused>& calls) const {
        for (const QString& object : objects) {
            for (const Refused& refused : calls) {
                SCOPED_TRACE((object + " " + refused.interface + "." + refused.method + " with " +
                              QString::number(refused.arguments.size()) + " arguments")
                                 .toStdString());
                const QDBusMessage reply =
                    call(bus, program, object, refused.interface, refused.method, refused.arguments);
                ASSERT_EQ(reply.type(), QDBusMessage::ErrorMessage);
                ASSERT_EQ(reply.errorName().toStdString(), refused.error.toStdString())
                    << reply.errorMessage().toStdString() << "\n"
                    << out();
            }
        }
    }

    std::unique_ptr<testing::AccessibleSession> session_;
    std::unique_ptr<QCoreApplication> app_;
    const QString tool_ = [] {
        static int made = 0;
        return kTool + QString::number(++made);
    }();
};

// The calls that ended the program on every try: GetAll, Get and Set without all their
// arguments, and a method of the bridge's own without its argument; sent to the application and
// to its windows and their children.
TEST_F(AccessibilityCallsRun, MalformedCallsAreRefusedAndTheProgramRunsOnAndAnswers) {
    start({});
    ASSERT_TRUE(waitFor("launch: ready=")) << out();
    const QDBusConnection bus = toolOnTheBus();
    ASSERT_TRUE(bus.isConnected()) << "no accessibility bus";
    const QString program = programOn(bus);
    ASSERT_FALSE(program.isEmpty()) << out();

    std::vector<QString> objects{kRoot};
    for (const QString& window : childrenOf(bus, program, kRoot)) {
        objects.push_back(window);
        for (const QString& child : childrenOf(bus, program, window)) objects.push_back(child);
    }
    ASSERT_GT(objects.size(), 2u);
    if (objects.size() > 12) objects.resize(12);

    const std::vector<Refused> calls = {
        {kProperties,
         QStringLiteral("GetAll"),
         {kAccessible},
         QStringLiteral("org.freedesktop.DBus.Error.NotSupported")},
        {kProperties,
         QStringLiteral("Get"),
         {kAccessible},
         QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs")},
        {kProperties, QStringLiteral("Get"), {}, QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs")},
        {kProperties,
         QStringLiteral("Set"),
         {kAccessible, QStringLiteral("Name")},
         QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs")},
        {kAccessible,
         QStringLiteral("GetChildAtIndex"),
         {},
         QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs")},
    };
    expectEachRefused(bus, program, objects, calls);
    if (HasFatalFailure()) return;

    EXPECT_FALSE(testing::exitStatus(pid_).has_value()) << out();
    const QDBusMessage name =
        call(bus, program, kRoot, kProperties, QStringLiteral("Get"), {kAccessible, QStringLiteral("Name")});
    ASSERT_EQ(name.type(), QDBusMessage::ReplyMessage) << name.errorMessage().toStdString();
    EXPECT_EQ(name.arguments().value(0).value<QDBusVariant>().variant().toString(), QStringLiteral("Orvane"));
    const QDBusMessage first = call(bus, program, kRoot, kAccessible, QStringLiteral("GetChildAtIndex"), {0});
    EXPECT_EQ(first.type(), QDBusMessage::ReplyMessage) << first.errorMessage().toStdString();
    EXPECT_EQ(stop(), 0) << out();
}

// Calls the bridge would take for another object's: methods and properties of interfaces the
// object does not have, arguments of other types than declared, and Properties methods other than
// Get and Set. Each is refused on the application and on a list item of the settings window, as
// are cells and text offsets beyond the list's and the search field's; the program runs on and
// answers, the list's own table included.
TEST_F(AccessibilityCallsRun, CallsForWhatTheObjectDoesNotDeclareAreRefusedAndTheProgramAnswersOn) {
    start({"--settings"});
    ASSERT_TRUE(waitFor("launch: ready=")) << out();
    const QDBusConnection bus = toolOnTheBus();
    ASSERT_TRUE(bus.isConnected()) << "no accessibility bus";
    const QString program = programOn(bus);
    ASSERT_FALSE(program.isEmpty()) << out();
    testing::AccessibilityBus tree;
    std::optional<testing::AccessibilityBus::Node> window;
    std::optional<testing::AccessibilityBus::Node> item;
    std::optional<testing::AccessibilityBus::Node> list;
    std::optional<testing::AccessibilityBus::Node> search;
    ASSERT_TRUE(testing::poll(
        [&] {
            return (window = tree.window("Общие")) && (item = tree.findIn(*window, "Общие", "list item")) &&
                   (list = tree.findIn(*window, "Разделы", "list")) &&
                   (search = tree.findIn(*window, "Поиск", "text"));
        },
        30))
        << out();

    const QString unknownMethod = QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod");
    const QString unknownInterface = QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface");
    const QString invalidArgs = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
    const std::vector<Refused> calls = {
        {kProperties, QStringLiteral("Bogus"), {}, unknownMethod},
        {kProperties, QStringLiteral("Bogus"), {kAccessible}, unknownMethod},
        {QStringLiteral("org.a11y.atspi.EditableText"),
         QStringLiteral("SetTextContents"),
         {},
         unknownInterface},
        {kTable, QStringLiteral("GetAccessibleAt"), {}, unknownInterface},
        {kProperties, QStringLiteral("Get"), {kTable, QStringLiteral("NRows")}, unknownInterface},
        {kProperties, QStringLiteral("Get"), {kTable, QStringLiteral("NColumns")}, unknownInterface},
        {kProperties, QStringLiteral("Get"), {kTable, QStringLiteral("Caption")}, unknownInterface},
        {kTable, QStringLiteral("GetIndexAt"), {-1, 2147483647}, unknownInterface},
        {kProperties, QStringLiteral("Get"), {1, 2}, invalidArgs},
        {kProperties,
         QStringLiteral("Set"),
         {kAccessible, QStringLiteral("Name"), QStringLiteral("x")},
         invalidArgs},
        {kAccessible, QStringLiteral("GetChildAtIndex"), {QStringLiteral("0")}, invalidArgs},
    };
    expectEachRefused(bus, program, {kRoot, QString::fromStdString(item->path)}, calls);
    if (HasFatalFailure()) return;
    // Cells, children and text offsets that the list and the search field do not have.
    const std::vector<Refused> cells = {
        {kTable, QStringLiteral("IsSelected"), {-1, -1}, invalidArgs},
        {kTable, QStringLiteral("GetRowExtentAt"), {-1, -1}, invalidArgs},
        {kTable, QStringLiteral("GetColumnExtentAt"), {0, 2147483647}, invalidArgs},
        {kTable, QStringLiteral("GetRowColumnExtentsAtIndex"), {-1}, invalidArgs},
    };
    expectEachRefused(bus, program, {QString::fromStdString(list->path)}, cells);
    if (HasFatalFailure()) return;
    const std::vector<Refused> range = {{QStringLiteral("org.a11y.atspi.Text"),
                                         QStringLiteral("GetRangeExtents"),
                                         {0, 2147483647, QVariant::fromValue(0u)},
                                         invalidArgs}};
    expectEachRefused(bus, program, {QString::fromStdString(search->path)}, range);
    if (HasFatalFailure()) return;

    EXPECT_FALSE(testing::exitStatus(pid_).has_value()) << out();
    const auto name = [&](const std::string& path) {
        const QDBusMessage reply = call(bus, program, QString::fromStdString(path), kProperties,
                                        QStringLiteral("Get"), {kAccessible, QStringLiteral("Name")});
        return reply.arguments().value(0).value<QDBusVariant>().variant().toString().toStdString();
    };
    EXPECT_EQ(name(kRoot.toStdString()), "Orvane");
    EXPECT_EQ(name(item->path), "Общие");
    // What an object declares is served as before: the list's table.
    const QDBusMessage rows = call(bus, program, QString::fromStdString(list->path), kProperties,
                                   QStringLiteral("Get"), {kTable, QStringLiteral("NRows")});
    ASSERT_EQ(rows.type(), QDBusMessage::ReplyMessage) << rows.errorMessage().toStdString();
    EXPECT_GT(rows.arguments().value(0).value<QDBusVariant>().variant().toInt(), 1);
    EXPECT_EQ(stop(), 0) << out();
}

}  // namespace
}  // namespace orvane
