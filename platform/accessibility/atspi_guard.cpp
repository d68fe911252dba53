#include "platform/accessibility/atspi_guard.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <QXmlStreamReader>
#include <mutex>
#include <set>
#include <unordered_map>

#include "platform/log/log.h"

namespace orvane {

namespace {

// Where Qt's bridge serves every accessible object, on its own connection to the accessibility
// bus, which QtDBus knows by this name.
const QString kBridgePath = QStringLiteral("/org/a11y/atspi/accessible");
const QString kBridgeConnection = QStringLiteral("a11y");
const std::string kProperties = "org.freedesktop.DBus.Properties";

// What QtDBus and the bus library answer for every object, beside what the object declares.
const AtSpiGuard::Declared& everyObject() {
    static const AtSpiGuard::Declared declared{
        {"org.freedesktop.DBus.Introspectable", "org.freedesktop.DBus.Peer"},
        {{{"org.freedesktop.DBus.Introspectable", "Introspect"}, {0, ""}},
         {{"org.freedesktop.DBus.Peer", "Ping"}, {0, ""}},
         {{"org.freedesktop.DBus.Peer", "GetMachineId"}, {0, ""}}}};
    return declared;
}

// What the bridge serves on an object that has the interface though its introspection leaves it
// out; assistive tools ask every object for its interfaces.
const std::map<std::pair<std::string, std::string>, AtSpiGuard::Method>& servedUndeclared() {
    static const std::map<std::pair<std::string, std::string>, AtSpiGuard::Method> methods{
        {{"org.a11y.atspi.Accessible", "GetInterfaces"}, {0, ""}}};
    return methods;
}

// A call whose arguments are not the `wanted` ones is refused.
std::optional<AtSpiGuard::Refusal> checkArguments(const AtSpiGuard::Call& call,
                                                  const AtSpiGuard::Method& wanted) {
    if (call.signature == wanted.signature) return std::nullopt;
    return AtSpiGuard::Refusal{
        "org.freedesktop.DBus.Error.InvalidArgs",
        call.interface + "." + call.method + " takes " + std::to_string(wanted.arguments) +
            (wanted.arguments == 1 ? " argument (" : " arguments (") + wanted.signature +
            "), the call carries " + std::to_string(call.arguments) + " (" + call.signature + ")"};
}

AtSpiGuard::Refusal noInterface(const std::string& interface) {
    return {"org.freedesktop.DBus.Error.UnknownInterface", interface.empty()
                                                               ? std::string("the call names no interface")
                                                               : "the object has no interface " + interface};
}

// Stands where the bridge stood and hands it every call the addressed object can take.
class GuardedBridge final : public QDBusVirtualObject {
public:
    // A child of the bridge's object: it goes when the bridge goes, and QtDBus then forgets it.
    explicit GuardedBridge(QDBusVirtualObject* bridge) : QDBusVirtualObject(bridge), bridge_(bridge) {}

    QString introspect(const QString& path) const override {
        return bridge_ ? bridge_->introspect(path) : QString();
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (!bridge_) return false;
        const auto refused = refusal(message);
        if (!refused) return bridge_->handleMessage(message, connection);
        connection.send(message.createErrorReply(QString::fromStdString(refused->error),
                                                 QString::fromStdString(refused->text)));
        return true;
    }

private:
    // An object declares what its own introspection lists. Objects of the same kind give the same
    // document: each document is read once. Calls come where the bridge takes them, which reads
    // the accessible objects as this does.
    std::optional<AtSpiGuard::Refusal> refusal(const QDBusMessage& message) {
        AtSpiGuard::Call call{message.interface().toStdString(),
                              message.member().toStdString(),
                              message.signature().toStdString(),
                              static_cast<int>(message.arguments().size()),
                              {},
                              {}};
        if (call.signature.starts_with('s'))
            call.first = message.arguments().first().toString().toStdString();
        for (const QVariant& argument : message.arguments())
            if (argument.typeId() == QMetaType::Int) call.numbers.push_back(argument.toInt());
        // An object that is gone has none: everything is refused.
        std::string introspection = bridge_->introspect(message.path()).toStdString();
        std::lock_guard lock(mutex_);
        auto known = read_.find(introspection);
        if (known == read_.end()) {
            // There are a few kinds of objects; a bound keeps odd documents from piling up.
            if (read_.size() >= 256) read_.clear();
            AtSpiGuard::Declared declared;
            AtSpiGuard::readDeclared(introspection, declared);
            known = read_.emplace(std::move(introspection), std::move(declared)).first;
        }
        if (auto refused = AtSpiGuard::refusal(call, known->second)) return refused;
        if (!AtSpiGuard::reaches(call.interface, call.method)) return std::nullopt;
        return AtSpiGuard::outOfReach(call, reach(message.path()));
    }

    // The bridge names each object by its accessible id under its own path; the application is
    // its root.
    static AtSpiGuard::Reach reach(const QString& path) {
        AtSpiGuard::Reach reach;
        if (!path.startsWith(kBridgePath + u'/')) return reach;
        const QString under = path.mid(kBridgePath.size() + 1);
        bool isId = false;
        const QAccessible::Id id = under.toUInt(&isId);
        QAccessibleInterface* object = nullptr;
        if (under == QLatin1String("root"))
            object = QAccessible::queryAccessibleInterface(QCoreApplication::instance());
        else if (isId)
            object = QAccessible::accessibleInterface(id);
        if (!object || !object->isValid()) return reach;
        reach.children = object->childCount();
        if (QAccessibleTableInterface* table = object->tableInterface()) {
            reach.rows = table->rowCount();
            reach.columns = table->columnCount();
        }
        if (QAccessibleTextInterface* text = object->textInterface())
            reach.characters = text->characterCount();
        return reach;
    }

    QPointer<QDBusVirtualObject> bridge_;
    std::mutex mutex_;
    std::unordered_map<std::string, AtSpiGuard::Declared> read_;
};

// Puts the guard in front of the bridge once it serves its objects; true when it stands there.
bool guardBridge() {
    QDBusConnection connection(kBridgeConnection);
    if (!connection.isConnected()) return false;
    QObject* registered = connection.objectRegisteredAt(kBridgePath);
    if (dynamic_cast<GuardedBridge*>(registered)) return true;
    auto* bridge = qobject_cast<QDBusVirtualObject*>(registered);
    if (!bridge) return false;
    auto* guard = new GuardedBridge(bridge);
    connection.unregisterObject(kBridgePath);
    if (connection.registerVirtualObject(kBridgePath, guard, QDBusConnection::SubPath)) return true;
    // Better an unguarded bridge than none.
    delete guard;
    connection.registerVirtualObject(kBridgePath, bridge, QDBusConnection::SubPath);
    if (Log::enabled()) Log::print("accessibility: the bridge runs unguarded against malformed calls");
    return true;
}

// The bridge registers its objects right after it turns accessibility on: the guard follows
// once that is done, and looks again for a while should the registration come later.
void guardSoon(int triesLeft, int afterMs = 0) {
    QTimer::singleShot(afterMs, QCoreApplication::instance(), [triesLeft] {
        if (!guardBridge() && triesLeft > 0) guardSoon(triesLeft - 1, 100);
    });
}

// Lives until the process ends; Qt's list of observers, made when the watch joins it, outlives it.
class ActivationWatch final : public QAccessible::ActivationObserver {
public:
    ActivationWatch() { QAccessible::installActivationObserver(this); }
    ~ActivationWatch() override { QAccessible::removeActivationObserver(this); }

    void accessibilityActiveChanged(bool active) override {
        if (active) guardSoon(50);
    }
};

}  // namespace

void AtSpiGuard::install() {
    static ActivationWatch watch;
    if (QAccessible::isActive()) guardSoon(50);
}

void AtSpiGuard::readDeclared(const std::string& introspection, Declared& into) {
    // An object's own introspection is a list of interfaces; QtDBus puts them under a node.
    const bool whole = introspection.find("<node") != std::string::npos;
    QXmlStreamReader xml(
        QString::fromStdString(whole ? introspection : "<node>" + introspection + "</node>"));
    std::string interface;
    std::optional<std::pair<std::string, std::string>> method;
    Method taken;
    Declared found;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        const auto name = xml.name();
        if (token == QXmlStreamReader::StartElement) {
            const auto attributes = xml.attributes();
            if (name == QLatin1String("interface")) {
                interface = attributes.value(QLatin1String("name")).toString().toStdString();
                if (!interface.empty()) found.interfaces.insert(interface);
            } else if (name == QLatin1String("method") && !interface.empty()) {
                method.emplace(interface, attributes.value(QLatin1String("name")).toString().toStdString());
                taken = {};
            } else if (name == QLatin1String("arg") && method) {
                const auto direction = attributes.value(QLatin1String("direction"));
                // Arguments of a method are "in" unless said otherwise.
                if (direction.isEmpty() || direction == QLatin1String("in")) {
                    taken.arguments += 1;
                    taken.signature += attributes.value(QLatin1String("type")).toString().toStdString();
                }
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (name == QLatin1String("method") && method) {
                found.methods[*method] = taken;
                method.reset();
            } else if (name == QLatin1String("interface")) {
                interface.clear();
            }
        }
    }
    if (xml.hasError()) return;
    into.interfaces.merge(found.interfaces);
    for (auto& [key, value] : found.methods) into.methods.insert_or_assign(key, std::move(value));
}

namespace {

const std::string kAtSpiTable = "org.a11y.atspi.Table";
const std::string kAtSpiText = "org.a11y.atspi.Text";
// The table's methods that name a cell by its row and column.
const std::set<std::string> kTableCellMethods = {"GetAccessibleAt", "GetIndexAt", "GetRowExtentAt",
                                                 "GetColumnExtentAt", "IsSelected"};

}  // namespace

bool AtSpiGuard::reaches(const std::string& interface, const std::string& method) {
    return (interface == kAtSpiTable &&
            (kTableCellMethods.contains(method) || method == "GetRowColumnExtentsAtIndex")) ||
           (interface == kAtSpiText && method == "GetRangeExtents");
}

std::optional<AtSpiGuard::Refusal> AtSpiGuard::outOfReach(const Call& call, const Reach& reach) {
    const auto& n = call.numbers;
    const auto refuse = [](const std::string& text) {
        return Refusal{"org.freedesktop.DBus.Error.InvalidArgs", text};
    };
    if (call.interface == kAtSpiTable && kTableCellMethods.contains(call.method) && n.size() >= 2 &&
        (n[0] < 0 || n[0] >= reach.rows || n[1] < 0 || n[1] >= reach.columns))
        return refuse("the table has no cell at row " + std::to_string(n[0]) + ", column " +
                      std::to_string(n[1]));
    if (call.interface == kAtSpiTable && call.method == "GetRowColumnExtentsAtIndex" && !n.empty() &&
        (n[0] < 0 || n[0] >= reach.children))
        return refuse("the table has no child " + std::to_string(n[0]));
    // An end of -1 is the text's end.
    if (call.interface == kAtSpiText && call.method == "GetRangeExtents" && n.size() >= 2)
        for (const int offset : {n[0], n[1]})
            if (offset < -1 || offset > reach.characters)
                return refuse("the text has no offset " + std::to_string(offset));
    return std::nullopt;
}

std::optional<AtSpiGuard::Refusal> AtSpiGuard::refusal(const Call& call, const Declared& declared) {
    if (call.interface == kProperties) {
        // The bridge answers no GetAll: it would read a property name the call does not carry.
        if (call.method == "GetAll")
            return Refusal{"org.freedesktop.DBus.Error.NotSupported",
                           "GetAll is not supported here; ask for each property with Get"};
        // The bridge takes any other method of this interface for a Get or Set and reads both names.
        static const Method get{2, "ss"};
        static const Method set{3, "ssv"};
        if (call.method != "Get" && call.method != "Set")
            return Refusal{"org.freedesktop.DBus.Error.UnknownMethod",
                           kProperties + "." + call.method + " is not served here; only Get and Set are"};
        if (auto wrong = checkArguments(call, call.method == "Get" ? get : set)) return wrong;
        if (!declared.interfaces.contains(call.first)) return noInterface(call.first);
        return std::nullopt;
    }
    const bool own = declared.interfaces.contains(call.interface);
    if (!own && !everyObject().interfaces.contains(call.interface)) return noInterface(call.interface);
    const std::pair<std::string, std::string> key{call.interface, call.method};
    const auto wanted = [&key](const auto& methods) -> const Method* {
        const auto found = methods.find(key);
        return found == methods.end() ? nullptr : &found->second;
    };
    const Method* method = wanted(own ? declared.methods : everyObject().methods);
    if (!method && own) method = wanted(servedUndeclared());
    if (!method)
        return Refusal{"org.freedesktop.DBus.Error.UnknownMethod",
                       call.interface + " has no method " + call.method};
    return checkArguments(call, *method);
}

}  // namespace orvane
