#include "platform/accessibility/atspi_guard.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QPointer>
#include <QTimer>
#include <QXmlStreamReader>
#include <mutex>
#include <set>

#include "platform/log/log.h"

namespace orvane {

namespace {

// Where Qt's bridge serves every accessible object, on its own connection to the accessibility
// bus, which QtDBus knows by this name.
const QString kBridgePath = QStringLiteral("/org/a11y/atspi/accessible");
const QString kBridgeConnection = QStringLiteral("a11y");
const std::string kProperties = "org.freedesktop.DBus.Properties";

// Stands where the bridge stood and hands it every call it can take.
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
    // The interfaces are the same on every object: each is read once, from the first object
    // that has it. Calls may come on QtDBus's own thread.
    std::optional<AtSpiGuard::Refusal> refusal(const QDBusMessage& message) {
        const std::string interface = message.interface().toStdString();
        std::lock_guard lock(mutex_);
        if (!interface.empty() && !read_.contains(interface)) {
            AtSpiGuard::readDeclared(bridge_->introspect(message.path()).toStdString(), declared_);
            // An object without the interface tells nothing of it: the next one is asked.
            const auto first = declared_.lower_bound({interface, std::string()});
            if (first != declared_.end() && first->first.first == interface) read_.insert(interface);
        }
        return AtSpiGuard::refusal(interface, message.member().toStdString(),
                                   static_cast<int>(message.arguments().size()), declared_);
    }

    QPointer<QDBusVirtualObject> bridge_;
    std::mutex mutex_;
    // QtDBus's own interfaces are not in the bridge's introspection: nothing to read for them.
    std::set<std::string> read_ = {kProperties, "org.freedesktop.DBus.Introspectable",
                                   "org.freedesktop.DBus.Peer"};
    AtSpiGuard::Declared declared_ = {
        {{kProperties, "Get"}, {2, "ss"}},
        {{kProperties, "Set"}, {3, "ssv"}},
        {{kProperties, "GetAll"}, {1, "s"}},
    };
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
                found[*method] = taken;
                method.reset();
            } else if (name == QLatin1String("interface")) {
                interface.clear();
            }
        }
    }
    if (xml.hasError()) return;
    for (auto& [key, value] : found) into.insert_or_assign(key, std::move(value));
}

std::optional<AtSpiGuard::Refusal> AtSpiGuard::refusal(const std::string& interface,
                                                       const std::string& method, int arguments,
                                                       const Declared& declared) {
    // The bridge answers no GetAll: it would read a property name the call does not carry.
    if (interface == kProperties && method == "GetAll")
        return Refusal{"org.freedesktop.DBus.Error.NotSupported",
                       "GetAll is not supported here; ask for each property with Get"};
    const auto found = declared.find({interface, method});
    if (found == declared.end() || arguments >= found->second.arguments) return std::nullopt;
    const int wanted = found->second.arguments;
    return Refusal{"org.freedesktop.DBus.Error.InvalidArgs",
                   interface + "." + method + " takes " + std::to_string(wanted) +
                       (wanted == 1 ? " argument (" : " arguments (") + found->second.signature +
                       "), the call carries " + std::to_string(arguments)};
}

}  // namespace orvane
