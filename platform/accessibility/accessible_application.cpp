/*
 * Answers accessibility queries about the application object with an interface whose children are
 * its windows, shown popups included. Installing hands Qt a factory that makes this interface for
 * the application object and declines other objects. Nothing is cached: child count, index and
 * lookup each build the window list afresh, so an index holds only until a window comes, goes or,
 * for a popup, shows or hides.
 */
#include "platform/accessibility/accessible_application.h"

#include <QAccessibleObject>
#include <QGuiApplication>
#include <QWindow>

namespace orvane {

namespace {

// The objects that stand for the application's windows: Qt's own list (every window but popups
// and the desktop), then the popups that are shown; a hidden popup is a menu or card that closed.
QObjectList windowObjects() {
    QObjectList list;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        const Qt::WindowType type = window->type();
        if (type == Qt::Desktop || (type == Qt::Popup && !window->isVisible())) continue;
        // A window without a root object is left out, so the list holds no null entries.
        if (QAccessibleInterface* root = window->accessibleRoot(); root && root->object())
            list.append(root->object());
    }
    return list;
}

class Application final : public QAccessibleObject {
public:
    explicit Application(QObject* application) : QAccessibleObject(application) {}

    QWindow* window() const override { return nullptr; }
    int childCount() const override { return static_cast<int>(windowObjects().size()); }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child ? static_cast<int>(windowObjects().indexOf(child->object())) : -1;
    }
    QAccessibleInterface* child(int index) const override {
        const QObjectList windows = windowObjects();
        // The list may have shrunk since the caller asked for the count, so a stale index gives
        // null.
        return index >= 0 && index < windows.size() ? QAccessible::queryAccessibleInterface(windows.at(index))
                                                    : nullptr;
    }
    QAccessibleInterface* parent() const override { return nullptr; }
    QAccessibleInterface* focusChild() const override {
        QWindow* focused = QGuiApplication::focusWindow();
        return focused ? focused->accessibleRoot() : nullptr;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return QGuiApplication::applicationName();
        if (t == QAccessible::Description) return QGuiApplication::applicationFilePath();
        return {};
    }
    QAccessible::Role role() const override { return QAccessible::Application; }
    QAccessible::State state() const override { return {}; }
};

QAccessibleInterface* factory(const QString&, QObject* object) {
    // Without the null check, a null object would match instance() before the application exists.
    // Returning null lets Qt try its other factories.
    if (object && object == QCoreApplication::instance()) return new Application(object);
    return nullptr;
}

}  // namespace

void AccessibleApplication::install() { QAccessible::installFactory(factory); }

}  // namespace orvane
