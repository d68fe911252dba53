/*
 * Shows marked menu actions in red. The mark is a dynamic property on the QAction itself, so no
 * separate list is kept, and it is read again whenever an item's style option is filled in.
 */
#include "app/ui/kit/kit_menu.h"

#include <QAction>
#include <QStyleOptionMenuItem>

namespace orvane {

namespace {
constexpr const char* kDestructive = "orvaneDestructive";
}  // namespace

void KitMenu::markDestructive(QAction& action) { action.setProperty(kDestructive, true); }

bool KitMenu::isDestructive(const QAction& action) { return action.property(kDestructive).toBool(); }

QColor KitMenu::destructiveColour() { return QColor(255, 59, 48); }

void KitMenu::initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const {
    QMenu::initStyleOption(option, action);
    // Disabled items keep the palette the base class gave them, so red appears on enabled ones
    // only.
    if (!action || !isDestructive(*action) || !action->isEnabled()) return;
    // Red at rest; under the highlight the style's own contrast colour keeps it readable.
    for (const QPalette::ColorRole role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText})
        option->palette.setColor(QPalette::Active, role, destructiveColour());
    for (const QPalette::ColorRole role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText})
        option->palette.setColor(QPalette::Inactive, role, destructiveColour());
}

}  // namespace orvane
