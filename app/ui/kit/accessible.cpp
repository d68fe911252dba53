#include "app/ui/kit/accessible.h"

#include <QAccessibleWidget>
#include <QWidget>

namespace orvane {

namespace {

constexpr const char* kRole = "orvaneAccessibleRole";
constexpr const char* kValue = "orvaneAccessibleValue";
constexpr const char* kChecked = "orvaneAccessibleChecked";
constexpr const char* kAdjustable = "orvaneAccessibleAdjustable";

class PaintedControl : public QAccessibleWidget {
public:
    explicit PaintedControl(QWidget* w)
        : QAccessibleWidget(w, static_cast<QAccessible::Role>(w->property(kRole).toInt())) {}

    // Adjustable controls answer the screen reader's increase and decrease.
    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (widget()->property(kAdjustable).toBool()) names << increaseAction() << decreaseAction();
        return names;
    }

    void doAction(const QString& name) override {
        if (widget()->property(kAdjustable).toBool() &&
            (name == increaseAction() || name == decreaseAction())) {
            QMetaObject::invokeMethod(widget(), "adjust", Q_ARG(bool, name == increaseAction()));
            return;
        }
        QAccessibleWidget::doAction(name);
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return widget()->property(kValue).toString();
        return QAccessibleWidget::text(t);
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

void setAccessibleChecked(QWidget& control, std::optional<bool> checked) {
    control.setProperty(kChecked, checked ? QVariant(*checked) : QVariant());
}

}  // namespace orvane
