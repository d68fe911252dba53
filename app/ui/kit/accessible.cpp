#include "app/ui/kit/accessible.h"

#include <QAccessibleWidget>
#include <QMetaObject>
#include <QWidget>
#include <utility>
#include <vector>

#include "app/ui/kit/plate_button.h"

namespace orvane {

namespace {

constexpr const char* kRole = "orvaneAccessibleRole";
constexpr const char* kValue = "orvaneAccessibleValue";
constexpr const char* kChecked = "orvaneAccessibleChecked";
constexpr const char* kAdjustable = "orvaneAccessibleAdjustable";
constexpr const char* kActions = "orvaneAccessibleActions";

// The named actions of one control, held by the control as a child.
class NamedActions final : public QObject {
public:
    explicit NamedActions(QObject* owner) : QObject(owner) { setObjectName(kActions); }
    std::vector<std::pair<QString, std::function<void()>>> actions;
};

const NamedActions* namedActions(const QWidget* w) {
    return w->findChild<const NamedActions*>(kActions, Qt::FindDirectChildrenOnly);
}

// Roles of controls a person presses; a group or a text is not one even when it is a kit control.
bool pressable(QAccessible::Role role) {
    switch (role) {
        case QAccessible::Button:
        case QAccessible::CheckBox:
        case QAccessible::RadioButton:
        case QAccessible::PageTab:
        case QAccessible::Link:
        case QAccessible::MenuItem:
        case QAccessible::ButtonMenu:
        case QAccessible::ButtonDropDown:
        case QAccessible::ComboBox:
            return true;
        default:
            return false;
    }
}

class PaintedControl : public QAccessibleWidget {
public:
    explicit PaintedControl(QWidget* w)
        : QAccessibleWidget(w, static_cast<QAccessible::Role>(w->property(kRole).toInt())) {}

    // Pressable controls are pressed (and switches toggled) as by a click; adjustable ones
    // answer the screen reader's increase and decrease; named actions follow.
    QStringList actionNames() const override {
        QStringList names;
        if (canPress()) {
            names << pressAction();
            if (state().checkable) names << toggleAction();
        }
        names << QAccessibleWidget::actionNames();
        if (widget()->property(kAdjustable).toBool()) names << increaseAction() << decreaseAction();
        if (const NamedActions* named = namedActions(widget()))
            for (const auto& [label, run] : named->actions) names << label;
        return names;
    }

    void doAction(const QString& name) override {
        if (canPress() && (name == pressAction() || name == toggleAction())) {
            // On the next turn: a press may open a menu that runs its own loop until it closes,
            // and the assistive tool waits for this call's answer meanwhile.
            QMetaObject::invokeMethod(
                widget(),
                [w = widget()] {
                    if (auto* kit = qobject_cast<KitControl*>(w))
                        kit->press();
                    else if (auto* part = qobject_cast<AccessiblePart*>(w))
                        part->press();
                },
                Qt::QueuedConnection);
            return;
        }
        if (widget()->property(kAdjustable).toBool() &&
            (name == increaseAction() || name == decreaseAction())) {
            QMetaObject::invokeMethod(widget(), "adjust", Q_ARG(bool, name == increaseAction()));
            return;
        }
        if (const NamedActions* named = namedActions(widget()))
            for (const auto& [label, run] : named->actions)
                if (label == name) {
                    // The action may remove the control: run a copy.
                    if (const auto call = run) call();
                    return;
                }
        QAccessibleWidget::doAction(name);
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return widget()->property(kValue).toString();
        return QAccessibleWidget::text(t);
    }

    // Read each time: a control may change what it is (the light module sheds its title).
    QAccessible::Role role() const override {
        return static_cast<QAccessible::Role>(widget()->property(kRole).toInt());
    }

    bool canPress() const {
        return widget()->isEnabled() && pressable(role()) &&
               (qobject_cast<KitControl*>(widget()) || qobject_cast<AccessiblePart*>(widget()));
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        const QVariant checked = widget()->property(kChecked);
        if (checked.isValid()) {
            s.checkable = true;
            s.checked = checked.toBool();
        }
        return s;
    }
};

QAccessibleInterface* factory(const QString&, QObject* object) {
    auto* w = qobject_cast<QWidget*>(object);
    if (w && w->property(kRole).isValid()) return new PaintedControl(w);
    return nullptr;
}

}  // namespace

void setAccessible(QWidget& control, const QString& name, QAccessible::Role role) {
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
    control.setProperty(kRole, static_cast<int>(role));
    control.setAccessibleName(name);
}

void setAccessibleValue(QWidget& control, const QString& value) { control.setProperty(kValue, value); }

void setAccessibleAdjustable(QWidget& control) { control.setProperty(kAdjustable, true); }

void addAccessibleAction(QWidget& control, const QString& name, std::function<void()> run) {
    auto* named = control.findChild<NamedActions*>(kActions, Qt::FindDirectChildrenOnly);
    if (!named) named = new NamedActions(&control);
    named->actions.emplace_back(name, std::move(run));
}

AccessiblePart::AccessiblePart(QWidget& owner, std::function<void()> press)
    : QWidget(&owner), press_(std::move(press)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

void AccessiblePart::press() const {
    if (const auto run = press_) run();
}

void setAccessibleChecked(QWidget& control, std::optional<bool> checked) {
    control.setProperty(kChecked, checked ? QVariant(*checked) : QVariant());
}

}  // namespace orvane
