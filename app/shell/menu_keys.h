#pragma once

#include <QObject>
#include <memory>
#include <vector>

#include "app/shell/main_menu.h"

class QAction;
class QKeyEvent;
class QMenu;
class QWidget;

namespace orvane {

// The main menu's keys in every window of the program. Linux has no global menu bar to hold
// the menu, so its rows are kept here, unshown, and each window gets the rows' actions when it
// is shown: a key of the menu works in whichever of the program's windows holds the keyboard
// (a text field keeps its own editing keys). An open menu holds the keyboard: the keys its rows
// show, and the main menu's, work from it too. Main thread only.
class MenuKeys : public QObject {
public:
    explicit MenuKeys(const MainMenu::Actions& actions);
    ~MenuKeys() override;
    MenuKeys(const MenuKeys&) = delete;
    MenuKeys& operator=(const MenuKeys&) = delete;

    // Every row with an action, in the menus' order.
    const std::vector<QAction*>& actions() const { return actions_; }
    // Whether a window takes the rows: any window of the program but menus and windows that
    // let input through.
    static bool takesKeys(const QWidget& window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reach(QWidget* window);
    // A key pressed in an open menu that a row of the open menus or of the main menu carries:
    // the menus close and the row runs. False for any other key.
    bool fromMenu(const QKeyEvent& key);

    std::unique_ptr<QMenu> menu_;
    std::vector<QAction*> actions_;
};

}  // namespace orvane
