#pragma once

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

#include "app/ui/bar/bar_canvas.h"
#include "app/ui/bar/bar_place.h"
#include "app/ui/bar/bar_state.h"

namespace orvane {

class AppModel;
class ControlBarMenus;
class EraCaptionHost;
class SleepWatch;
// The shell's closures (app/ui/control_bar_actions.h); kept out of this header, which moc reads
// beside the cards' own action records.
struct ControlBarActions;

// The controller of the floating control bar: its panel (a frameless, non-activating window at
// level 6 whose transparent margins let clicks through), the bar's state, and where the bar
// goes: home low in the middle of the stage screen, back where the user left it on each
// display, kept inside the screen, and following the stage (and the stage it) between screens.
// The bar's layout is handed in with `setContent`. Main thread only.
class ControlBar : public QObject {
    Q_OBJECT

public:
    using Actions = ControlBarActions;
    // Width of the bar's content at a title step, in its setup face or its normal face.
    using Measure = std::function<double(int step, bool setup)>;
    // Width of the bar's content at a title step in its era face.
    using MeasureEras = std::function<double(int step)>;

    // User-defaults keys.
    static constexpr std::string_view kPlaceKey = "controlBarPlace";
    static constexpr std::string_view kLegacyRectKey = "controlBarRect";
    static constexpr std::string_view kLegacyOriginKey = "controlBarOrigin";
    static constexpr std::string_view kStageFollowsKey = "stageFollowsBar";
    // The bar's level, and its level while the take setup shows.
    static constexpr int kLevel = 6;
    static constexpr int kSetupLevel = 27;

    // Builds the panel with the bar's menus and layout; does not show it.
    ControlBar(AppModel& model, Actions actions);
    ~ControlBar() override;

    // Replaces the bar's layout, filling the panel, and how wide it is at each title step; fits
    // at once. Tests use it to measure the panel with a content of their own.
    void setContent(QWidget* hosting, Measure measure, MeasureEras measureEras = {});
    // The bar's menus and card popovers.
    ControlBarMenus* menus() const { return menus_.get(); }

    // Fits, places and shows the panel, unless a take hides the chrome.
    void show();
    bool isVisible() const;
    // The screen the panel is on.
    std::optional<ScreenInfo> screen() const;
    // Sizes the panel to the bar; with `force` the frame is set even when its size is unchanged.
    void fit(bool force);
    // Puts the bar at its remembered place on the stage screen, else home there.
    void place();
    // Forgets the remembered place and puts the bar home.
    void resetPlace();
    // Moves the bar to the screen the stage was moved to.
    void follow(const ScreenInfo& stageTo);
    // The close control: hides the panel and tells the shell.
    void close();

    // The take setup and the era browser (bar_setup.cpp). The bar floats at the setup level low
    // in the middle of the setup screen (none: the screen it is on) and goes back afterwards, or
    // fades away again when it had been hidden.
    void beginSetup(std::optional<ScreenInfo> on);
    void moveSetup(const ScreenInfo& to);
    void endSetup();
    bool hiddenBeforeSetup() const { return hiddenBeforeSetup_; }
    // Shows or hides the caption naming the browsed era beside the bar.
    void showEraCaption(bool show);
    // Fades the bar out as a take starts, then runs `then`.
    void concealForTake(std::function<void()> then);
    // Brings a bar faded out for a take back at full strength.
    void unconceal();
    // Opens one of the bar's cards by its exact name (`--open-card`); false when no card has it.
    bool openCard(std::string_view name);
    // The bar panel's content as a picture (the UI export); null when there is none.
    QImage snapshot();
    // Puts the hover into the gap between two controls that have frames (the UI export).
    void lightGap(ControlBarState::Control first, ControlBarState::Control second);
    // "stageFollowsBar": true when absent or not a Boolean.
    static bool stageFollows();

    // The developer switch's screen width that titles are fitted to instead of the real one;
    // none, zero, negative or not finite means the real one.
    void setScreenWidth(std::optional<double> width);
    std::optional<double> screenWidth() const { return screenWidth_; }
    // Parked off screen by the snapshot export: moves are not remembered, drops do not move the
    // stage, re-checks do nothing.
    void setParked(bool parked) { parked_ = parked; }
    bool parked() const { return parked_; }
    // The panel frame a setup goes back to; while set, moves are not remembered.
    void setReturnFrame(std::optional<Rect> frame) { returnFrame_ = frame; }
    std::optional<Rect> returnFrame() const { return returnFrame_; }

    ControlBarState& state() { return state_; }
    AppModel& model() const { return *model_; }
    const Actions& actions() const { return *actions_; }
    QWidget* panel() const;
    BarCanvas* canvas() const { return canvas_; }
    LastBar lastBar() const { return lastBar_; }
    // The panel's frame in model points.
    Rect panelFrame() const;
    // The remembered place; none when the stage screen came from the command line.
    std::optional<BarPlace> savedPlace() const;

    // Window callbacks: the panel moved, or moved to another screen.
    void windowDidMove();
    void windowDidChangeScreen();
    // Checks 0.3 s later that the bar is still somewhere visible.
    void recheckPlace();
    // What tells the bar the computer woke; each wake re-checks the place.
    SleepWatch& sleepWatch() const { return *sleep_; }
    // Fades the panel to `alpha`, then calls `then`.
    void fade(double alpha, double duration, std::function<void()> then = {});
    // Refreshes the panel's shadow for 0.6 s while the bar changes its outline.
    void followShadow();

    // What the drop watch reads of the pointer and keys; tests replace it.
    struct Input {
        std::function<bool()> leftButtonDown;
        std::function<bool()> altHeld;
    };
    void setInput(Input input) { input_ = std::move(input); }

private:
    // The widths of the bar's three faces at a step. Each is a whole measuring copy of the bar,
    // so a step is measured once and kept until the model changes or the event loop turns: the
    // launch fits the bar three times in one turn.
    struct FaceWidths {
        double normal = 0;
        double setup = 0;
        double eras = 0;
    };
    using FaceWidthsByStep = std::map<int, FaceWidths>;
    const FaceWidths& faceWidths(int step);
    void fitStep();
    Q_SLOT void forgetWidths();
    void watchModelForWidths();
    void setSavedPlace(const std::optional<BarPlace>& place);
    void setOrigin(Point origin);
    // Puts the panel at `origin` as the controller's own move, which is not remembered.
    void placeAt(Point origin);
    void setPanelFrame(const Rect& frame);
    void move(Point to);
    void watchDrop();
    void dropped();
    void refreshShape();
    void watchScreens();
    // The panel's level: the bar's, or the setup's above the full-screen choosers.
    void setLevel(int level);
    double panelWidth() const;
    std::optional<ScreenInfo> screenOf(const Rect& frame) const;

    class Panel;

    bool parked_ = false;
    QPointer<Panel> panel_;
    ControlBarState state_;
    AppModel* model_;
    FaceWidthsByStep measured_;
    bool forgetQueued_ = false;
    std::unique_ptr<Actions> actions_;
    std::unique_ptr<ControlBarMenus> menus_;
    std::unique_ptr<EraCaptionHost> caption_;
    bool hiddenBeforeSetup_ = false;
    int level_ = kLevel;
    // Faded out for a take where opacity shows nothing: cut to no shape until `unconceal`.
    bool concealed_ = false;
    std::optional<double> screenWidth_;
    Measure measure_;
    MeasureEras measureEras_;
    std::optional<Rect> returnFrame_;
    LastBar lastBar_;
    QTimer shadowTimer_;
    double shadowUntil_ = 0;
    QTimer dropTimer_;
    bool dragAlone_ = false;
    bool placing_ = false;
    // Where the controller last put the panel (Qt coordinates): the window system confirms a
    // move after the fact, and that confirmation is no drag either.
    std::optional<QPoint> placedAt_;
    QTimer recheck_;
    std::unique_ptr<SleepWatch> sleep_;
    // The controller has put the panel somewhere: a hidden panel then still sits on its screen.
    bool placed_ = false;
    QPointer<BarCanvas> canvas_;
    Input input_;
};

}  // namespace orvane
