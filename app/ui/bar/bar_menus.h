#pragma once

#include <QAction>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/app_mode.h"
#include "app/ui/bar/bar_menus_cards.h"
#include "app/ui/bar/bar_menus_rows.h"
#include "app/ui/bar/bar_popover.h"
#include "app/ui/bar/bar_state.h"
#include "app/ui/control_bar_actions.h"

class QMenu;
class QWidget;

namespace orvane {

class AppModel;

// A menu item that carries its action: a click runs `run`, with no receiver to look up.
class ActionMenuItem : public QAction {
    Q_OBJECT

public:
    ActionMenuItem(const QString& title, const QString& keyEquivalent, std::function<void()> run,
                   QObject* parent = nullptr);

    std::function<void()> run;

public slots:
    void runAction();
};

// A menu of the bar's rows, in the bar's look: sections, our symbols, check marks, shortcuts,
// subtitles. Dark unless the glass look is the system's.
std::unique_ptr<QMenu> buildBarMenu(const std::vector<BarMenuRow>& rows, QWidget* parent = nullptr);
// Gives a menu built elsewhere the bar's menu look, so every menu of the program looks alike.
void useBarMenuLook(QMenu& menu);

// Where (y in the bar's coordinates) a menu of `menuHeight` opens under `frame`: 6 points below
// it, or 6 points above it when `roomBelow` on its screen is less than the menu's height plus 12.
double barMenuY(const QRectF& frame, double menuHeight, std::optional<double> roomBelow);

// The bar's menus and card popovers. Each menu is built fresh on every click and popped up under
// the control that was clicked; the three card popovers are made on first use and kept. Every
// operation does nothing without `anchor` and works without `state`. Main thread only.
class ControlBarMenus : public QObject {
    Q_OBJECT

public:
    using Control = ControlBarState::Control;

    // One button of the bar's mode row.
    struct ModeChoice {
        AppMode mode;
        Control control;
        QString title;
        QString icon;
        QString hint;
    };
    // The mode row: windows, windows and sound, glyphs, collage.
    static const std::vector<ModeChoice>& modes();

    ControlBarMenus(AppModel& model, ControlBarActions actions, QObject* parent = nullptr);
    ~ControlBarMenus() override;

    // The bar's hosting view: menus and popovers are placed in its coordinates.
    QPointer<QWidget> anchor;
    QPointer<ControlBarState> state;

    // The sticker picker, once its own part of the program is there; until then the stickers
    // control asks for it through `stickerPickerRequested`.
    std::function<QWidget*(BarPopover::Close close)> stickerCard;
    // What the camera menu needs from outside the model; by default the remembered videos and
    // the open panel.
    std::function<CameraMenuWorld()> cameraWorld;
    // Runs a built menu at a point on screen and returns once it closed; by default the menu's
    // own event loop.
    std::function<void(QMenu& menu, QPoint at)> popUp;

    void camera();
    void effect();
    void preset();
    void settings();
    void ink();
    // A mode button: the current, running mode pauses; another mode, or a paused one, switches and
    // resumes.
    void toggle(AppMode mode);
    void light();
    void style();
    void stickers();

    // Closes every open card: a window that takes the keyboard after it (the take setup) would
    // otherwise lose its keys to the card.
    void closeCards();
    BarPopover* lightPopover() const { return lightPopover_.get(); }
    BarPopover* stylePopover() const { return stylePopover_.get(); }
    BarPopover* stickerPopover() const { return stickerPopover_.get(); }

signals:
    // The stickers control was clicked before the sticker picker exists.
    void stickerPickerRequested();

private:
    void open(const std::vector<BarMenuRow>& rows, Control control);
    void toggleCard(std::unique_ptr<BarPopover>& popover, const BarPopover::CardBuilder& card,
                    Control control);
    void cardClosed();

    AppModel& model_;
    ControlBarActions actions_;
    std::unique_ptr<BarPopover> stickerPopover_;
    std::unique_ptr<BarPopover> stylePopover_;
    std::unique_ptr<BarPopover> lightPopover_;
};

// Opens a card of the bar by its exact name: the light, style and sticker popovers through the
// menus (nothing without them), the stage card by making `stage` the active control. Any other
// name is only logged. False for a name outside the table.
bool openCard(std::string_view name, ControlBarMenus* menus, ControlBarState* state);

}  // namespace orvane
