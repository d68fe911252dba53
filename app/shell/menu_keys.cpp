// The main menu, built once at launch: its rows' keys reach every window as it is shown.
#include "app/shell/menu_keys.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMenu>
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

bool MenuKeys::eventFilter(QObject* watched, QEvent* event) {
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
