#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <functional>
#include <optional>

#include "app/model/record_settings.h"
#include "app/ui/bar/bar_state.h"
#include "app/ui/control_bar_actions.h"
#include "app/ui/kit/chrome.h"
#include "app/ui/kit/plate_button.h"

namespace orvane {

class AppModel;
class FrameReport;

// The take and era controls of the bar: the record slot (the red start button in the take setup),
// the two frame buttons of the setup, the choose and skip controls of era browsing and the close
// button at the bar's leading edge. Each reads `AppModel` and `ControlBarState` afresh; the bar's
// setup and era states are `state.setupShown` and `state.erasShown`, which nobody observes, so the
// layout calls `refresh()` on these controls after it changed them. Main thread only.

// Presses that come this soon after the setup (or the era browser) opened are ignored: the click
// that opened it must not also start the take.
constexpr double setupGuardSeconds = 0.35;
// True when a press at `now` is far enough after `setupAt` (both on the media clock).
bool setupPressCounts(double now, double setupAt);

// How the record slot looks.
struct RecordSlotLook {
    enum class Tint { dim, ink, white, red };
    QString symbol;
    QString label;  // seconds left, the take time, or "Запись"
    bool showsLabel = false;
    bool showsStart = false;       // "Начать" (seen only in setup; kept out of sight otherwise)
    std::optional<QString> badge;  // the countdown of the next take, in setup only
    double labelMinWidth = 64;
    Tint tint = Tint::dim;
    double fill = 0;  // opacity of the red fill
    double padding = 14;
    double height = 48;
    QString tooltip;
    bool reportsFrame = true;
    bool operator==(const RecordSlotLook&) const = default;
};
RecordSlotLook recordSlotLook(const AppModel& model, const ControlBarState& state);

// The take time "mm:ss"; the minutes are not limited to two digits.
QString takeTime(std::int64_t seconds);

// How a frame button looks: `full` is "Экран", the other "Область".
struct FrameButtonLook {
    QString symbol;
    QString caption;
    QString tooltip;
    ControlBarState::Control control = ControlBarState::Control::screen;
    bool selected = false;
    bool fullInk = false;
    bool operator==(const FrameButtonLook&) const = default;
};
FrameButtonLook frameButtonLook(bool full, const AppModel& model, const ControlBarState& state);
// The settings after a frame button was clicked: the whole screen, or the remembered part of it.
RecordSettings chooseFrame(RecordSettings settings, bool full);

// The frame keys of the take setup's screen picker (they act there, not in the bar): F switches
// between the whole screen and the remembered part with the same write as the buttons; 1 to 5
// choose 9:16, 1:1, 4:5, 16:9 and the free area. None for any other key.
std::optional<RecordSettings> frameKey(const RecordSettings& settings, int qtKey);

// How a setup or era control enters and leaves the bar: its look while out of sight (the layout's
// morph look: opacity, scale, blur, x), the delay of its entry on the morph spring and the length
// of its ease-out exit; with reduce motion, plain fades instead.
struct TakeMorph {
    double opacity = 0;
    double scale = 1;
    double blur = 0;
    double x = 0;
    double enterDelay = 0;
    double exitDuration = 0.12;
    // With reduce motion: fade in after a delay, fade out.
    double fadeInDelay = 0.08;
    double fadeIn = 0.18;
    double fadeOut = 0.12;
    bool operator==(const TakeMorph&) const = default;
};
// The frame buttons gather from the middle of their pair: `full` stands left of it.
TakeMorph frameButtonMorph(bool full);
// The choose slot slides in from 10 points to the right.
TakeMorph chooseSlotMorph();

// The close button's tooltip; the era named is the one on screen when browsing began.
QString closeTooltip(const AppModel& model, const ControlBarState& state);
// The colour of the close button's disc: the secondary style under the system look, ink otherwise.
QColor closeDiscColour(Scheme scheme, GlassLook look);
// The close glyph in `rect`: a cross at `arrow` 0, a left-pointing chevron at 1, morphing between.
QPainterPath closeGlyphPath(const QRectF& rect, double arrow);

// The record slot: starts and stops a take, shows the countdown and the take time, and in the
// take setup is the red start button. Outside setup it reports its frame as `record`; in setup it
// publishes its frame as the bar's quiet area instead.
class RecordSlot : public PressControl {
    Q_OBJECT

public:
    // The opacities of the label, of "Начать" and of the countdown badge at `now`.
    double labelOpacity(double now) const { return label_.value(now); }
    double startOpacity(double now) const { return start_.value(now); }
    double badgeOpacity(double now) const { return badge_.value(now); }
    RecordSlot(AppModel& model, ControlBarState& state, ControlBarActions actions, QWidget* parent = nullptr);

    RecordSlotLook look() const;
    // Re-reads the setup state (and everything else); the setup change cross-fades the texts.
    void refresh();
    // The media clock the press guard reads; tests replace it.
    std::function<double()> clock;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void activate() override;

private:
    void publishQuiet(bool shown);

    AppModel& model_;
    QPointer<ControlBarState> state_;
    ControlBarActions actions_;
    FrameReport* report_ = nullptr;
    bool setup_ = false;
    std::optional<QRectF> quietWritten_;
    // The opacities of the label and of "Начать": they cross-fade, the one going out first.
    AnimatedValue label_{1};
    AnimatedValue start_;
    AnimatedValue fill_;
    AnimatedValue badge_;
    // The countdown badge's text, kept while it fades out after the setup.
    QString badgeText_;
};

// One of the two frame buttons of the take setup.
class FrameButton : public KitControl {
    Q_OBJECT

public:
    FrameButton(bool full, AppModel& model, ControlBarState& state, QWidget* parent = nullptr);

    FrameButtonLook look() const;
    void refresh();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void activate() override;

private:
    bool full_;
    AppModel& model_;
    QPointer<ControlBarState> state_;
    AnimatedValue selected_;
};

// Keeps the era browsed: shown at the end of the era row. Publishes its frame as the bar's quiet
// area while shown.
class ChooseSlot : public PressControl {
    Q_OBJECT

public:
    ChooseSlot(AppModel& model, ControlBarState& state, QWidget* parent = nullptr);

    std::function<double()> clock;
    void refresh();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void activate() override;

private:
    void publishQuiet(bool shown);

    AppModel& model_;
    QPointer<ControlBarState> state_;
    std::optional<QRectF> quietWritten_;
};

// "Пропустить": leaves the first-run era offer; stands in the close button's place.
class SkipButton : public KitControl {
    Q_OBJECT

public:
    SkipButton(AppModel& model, ControlBarState& state, QWidget* parent = nullptr);
    void refresh();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void activate() override;

private:
    AppModel& model_;
    QPointer<ControlBarState> state_;
};

// The disc at the bar's leading edge: hides the bar, or, as a back arrow, leaves the take setup or
// the era browser.
class CloseButton : public KitControl {
    Q_OBJECT

public:
    CloseButton(AppModel& model, ControlBarState& state, std::function<void()> close,
                QWidget* parent = nullptr);
    void refresh();
    double arrow() const { return arrow_.target(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void activate() override;

private:
    AppModel& model_;
    QPointer<ControlBarState> state_;
    std::function<void()> close_;
    AnimatedValue arrow_;
};

}  // namespace orvane
