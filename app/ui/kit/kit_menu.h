#pragma once

#include <QMenu>

class QAction;

namespace orvane {

// A context menu whose destructive items read red, as a removal that asks no question should.
class KitMenu : public QMenu {
    Q_OBJECT

public:
    using QMenu::QMenu;

    // Gives `action` the destructive look.
    static void markDestructive(QAction& action);
    static bool isDestructive(const QAction& action);
    // The colour of a destructive item's text.
    static QColor destructiveColour();

protected:
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override;
};

}  // namespace orvane
