#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <vector>

#include "app/model/desk_style.h"
#include "app/ui/bar/bar_state.h"
#include "app/ui/kit/motion.h"
#include "app/ui/kit/plate_button.h"

namespace orvane {

class AppModel;

// The common width of a row's stops from the widest of their two lines: 20 points more, rounded
// up to an even number, kept within 72...112.
double eraStopWidth(double widest);
// The same, measured from the stops' texts: the short name in 13.5 semibold and the mark in 11.
// An empty line gives 72.
double eraStopWidth(const std::vector<DeskStyle>& line);

// How stop `index` of `count` stops, `width` wide, comes and goes: it starts `x` points aside and
// enters and leaves after the delays, so the row gathers from its middle and its outer stops
// arrive last and leave first.
struct EraStopMotion {
    double offset = 0;  // from the middle of the row, in stops
    double x = 0;
    double enterDelay = 0.07;
    double leaveDelay = 0.02;
    bool operator==(const EraStopMotion&) const = default;
};
EraStopMotion eraStopMotion(int index, int count, double width);

// What a stop shows, read afresh from the model and the bar's state.
struct EraStopLook {
    DeskStyle::ID id = DeskStyle::ID::today;
    ControlBarState::Control control = ControlBarState::Control::era0;
    QString name;     // the short name
    QString mark;     // "сейчас", the short years words, or the tag
    QString tooltip;  // the title
    QString accessibleName;
    bool current = false;  // the era on screen: selected and lit
    bool lit = false;
    bool operator==(const EraStopLook&) const = default;
};
EraStopLook eraStopLook(const DeskStyle& style, int index, const AppModel& model,
                        const ControlBarState& state);

// One stop: a click browses to its era, a double click also keeps it.
class EraStop : public KitControl {
    Q_OBJECT

public:
    EraStop(AppModel& model, ControlBarState& state, DeskStyle style, int index, double width,
            QWidget* parent = nullptr);

    EraStopLook look() const;
    void refresh();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void activate() override;
    void mouseDoubleClickEvent(QMouseEvent*) override;

private:
    AppModel& model_;
    QPointer<ControlBarState> state_;
    DeskStyle style_;
    int index_;
    double width_;
    AnimatedValue selected_;
};

// The row of stops of the browsed line, spacing 4, rebuilt when the line changes.
class EraStops : public QWidget {
    Q_OBJECT

public:
    EraStops(AppModel& model, ControlBarState& state, QWidget* parent = nullptr);

    const std::vector<EraStop*>& stops() const { return stops_; }
    double stopWidth() const { return width_; }

private:
    void rebuild();

    AppModel& model_;
    ControlBarState& state_;
    std::vector<EraStop*> stops_;
    double width_ = 72;
};

}  // namespace orvane
