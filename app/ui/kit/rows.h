#pragma once

#include <QWidget>
#include <functional>
#include <optional>

#include "app/ui/kit/binding.h"
#include "app/ui/kit/plate_button.h"

namespace orvane {

class KitLabel;

// The system orange of hints that warn.
QColor warningOrange();

// One choice among several: a tick, the texts and optional accessories, on a plate that is
// raised while this row is the choice.
class ChoiceRow : public PlateButton {
    Q_OBJECT

public:
    struct Texts {
        QString title;
        QString hint;  // empty: no second line
        bool warns = false;
        bool oneLine = false;
    };
    // `leading` and `trailing` may be null; the row takes them over.
    ChoiceRow(bool on, Texts texts, std::function<void()> choose, QWidget* leading = nullptr,
              QWidget* trailing = nullptr, QWidget* parent = nullptr);
    void setTexts(const Texts& texts);

protected:
    void paintLabel(QPainter& painter, const QRectF& rect, const QColor& colour) override;
    void activate() override;

private:
    KitLabel* title_;
    KitLabel* hint_;
    std::function<void()> choose_;
};

// A title with any control at its right end.
class SettingRow : public QWidget {
    Q_OBJECT

public:
    SettingRow(const QString& title, QWidget* control, QWidget* parent = nullptr);
};

// The drawing of a switch, 36 × 20: `onShare` 0 (off) to 1 (on), the knob 16 to 20 wide.
void paintCapsuleSwitch(QPainter& painter, QPointF topLeft, Scheme scheme, double onShare, double knobWidth);

// A switch as a control of its own; in a `SwitchRow` the row drives it.
class CapsuleSwitch : public KitControl {
    Q_OBJECT

public:
    explicit CapsuleSwitch(bool on = false, QWidget* parent = nullptr);
    void setState(bool on, bool pressed);
    bool isOn() const { return on_; }
    QSize sizeHint() const override { return {36, 20}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool on_;
    bool held_ = false;
    AnimatedValue share_;
    AnimatedValue knob_{16};
};

// A title and a second line with a switch; a click anywhere on the row flips it. Its hover
// plate reaches 8 beyond the texts: place it 8 further out than the card's other content.
class SwitchRow : public KitControl {
    Q_OBJECT

public:
    SwitchRow(const QString& title, const QString& detail, Binding<bool> on, QWidget* parent = nullptr);
    // Call when the host changed the value itself.
    void refresh();

protected:
    void paintEvent(QPaintEvent*) override;
    void stateChanged() override;
    void activate() override;

private:
    Binding<bool> on_;
    CapsuleSwitch* switch_;
    AnimatedValue fill_;
};

// What a tile shows beside its title: its state line ("Вкл" or "Выкл" when none), a live
// level inside the circle while on, and the small horizontal layout.
struct ToggleTileOptions {
    std::optional<QString> state;
    std::optional<double> level;
    bool compact = false;
};

// How the two symbols of a swap are drawn `progress` of the way through it (0: only the old
// one, 1: only the new one): the old one shrinks as it fades and the new one grows in; with
// reduced motion they only cross-fade.
struct SymbolSwap {
    double oldOpacity = 0;
    double oldScale = 1;
    double newOpacity = 1;
    double newScale = 1;
    bool operator==(const SymbolSwap&) const = default;
};
SymbolSwap symbolSwap(double progress, bool reduceMotion);

// An on/off tile with a round icon, a title and its state; optionally a live level inside the
// circle while on.
class ToggleTile : public PlateButton {
    Q_OBJECT

public:
    using Options = ToggleTileOptions;
    ToggleTile(const QString& title, const QString& icon, Binding<bool> on, Options options = {},
               QWidget* parent = nullptr);
    void setLevel(std::optional<double> level);
    void setState(std::optional<QString> state);
    void refresh();

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    // The symbol shown: the ".slash" form while off when one exists.
    static QString shownIcon(const QString& icon, bool on);
    // The meter's share of the circle and whether the near-top ring shows.
    static double meterShare(double level);
    static bool meterWarns(double level) { return level > 0.92; }
    // The symbol being replaced at `now`, none when no swap runs.
    std::optional<QString> swappingFrom(double now) const;

protected:
    void paintLabel(QPainter& painter, const QRectF& rect, const QColor& colour) override;
    void activate() override;

private:
    QString stateText() const;
    // The title as drawn `width` wide: one line, or two broken at a space when one is too narrow.
    QString titleLines(double width) const;
    double titleHeight(double width) const;
    double diameter() const { return options_.compact ? 28 : 36; }
    double margin() const { return options_.compact ? 8 : 12; }

    QString title_;
    QString icon_;
    Binding<bool> on_;
    Options options_;
    AnimatedValue lit_;
    AnimatedValue level_;
    // The symbol drawn and, while `swap_` runs from 0 to 1, the one it replaces.
    QString drawnIcon_;
    QString previousIcon_;
    AnimatedValue swap_{1};
};

}  // namespace orvane
