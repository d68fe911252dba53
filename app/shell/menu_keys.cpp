// The main menu, built once at launch: its rows' keys reach every window as it is shown.
#include "app/shell/menu_keys.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include "app/shell/app_controller.h"

namespace orvane {

namespace {

void collect(const QMenu& menu, std::vector<QAction*>& into) {
    for (QAction* a : menu.actions()) {
        if (QMenu* sub = a->menu()) {
            collect(*sub, into);
            continue;
        }
        if (a->isSeparator()) continue;
        into.push_back(a);
    }
}

// The enabled action among `actions` that this key sequence triggers.
QAction* carrying(const QList<QAction*>& actions, const QKeySequence& keys) {
    for (QAction* a : actions)
        if (a->isEnabled() && !a->isSeparator() && !a->menu() && a->shortcuts().contains(keys)) return a;
    return nullptr;
}

}  // namespace

MenuKeys::MenuKeys(const MainMenu::Actions& actions) : menu_(MainMenu::buildAll(actions)) {
    collect(*menu_, actions_);
    for (QAction* a : actions_) a->setShortcutContext(Qt::WindowShortcut);
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible()) reach(window);
    qApp->installEventFilter(this);
}

MenuKeys::~MenuKeys() {
    if (qApp) qApp->removeEventFilter(this);
}

bool MenuKeys::takesKeys(const QWidget& window) {
    return window.isWindow() && !qobject_cast<const QMenu*>(&window) &&
           !window.windowFlags().testFlag(Qt::WindowTransparentForInput);
}

void MenuKeys::reach(QWidget* window) {
    if (!takesKeys(*window) || window->actions().contains(actions_.front())) return;
    window->addActions(QList<QAction*>(actions_.begin(), actions_.end()));
}

bool MenuKeys::fromMenu(const QKeyEvent& key) {
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    // Keys without a modifier are the menu's own: moving, choosing, typing a row's letter.
    if (!(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) return false;
    const QKeySequence keys(QKeyCombination(modifiers, Qt::Key(key.key())));
    // A row of an open menu that shows the key first, then the main menu's.
    QAction* action = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* menu = qobject_cast<QMenu*>(window); menu && menu->isVisible() && !action)
            action = carrying(menu->actions(), keys);
    if (!action) action = carrying(QList<QAction*>(actions_.begin(), actions_.end()), keys);
    if (!action) return false;
    // As a click on the row: the menus close, then the row runs.
    const QPointer<QAction> chosen(action);
    for (int open = 0; open < 16; ++open) {
        QWidget* popup = QApplication::activePopupWidget();
        if (!popup || !popup->close()) break;
    }
    if (chosen) chosen->trigger();
    return true;
}

bool MenuKeys::eventFilter(QObject* watched, QEvent* event) {
    // An open menu holds the keyboard, so the keys reach no window that carries the rows.
    if (event->type() == QEvent::KeyPress && qobject_cast<QMenu*>(watched))
        return fromMenu(static_cast<const QKeyEvent&>(*event));
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->isWindow()) reach(widget);
    }
    return QObject::eventFilter(watched, event);
}

void AppController::installMenu() {
    if (menuKeys_ || !qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    menuKeys_ = std::make_unique<MenuKeys>(menuActions());
}

}  // namespace orvane
