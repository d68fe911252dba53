/*
 * Builds the row of stops for the browsed line of eras, draws them and turns clicks into signals
 * of the model. The row makes one stop per style, all as wide as the widest text needs, and
 * replaces them when the branch changes. A stop keeps no selection of its own: a click only emits
 * a signal, and the highlight moves when the model announces the browsed era and the stops read
 * their looks again. Each stop also reports its frame to the bar's state under the control of its
 * place in the row.
 */
#include "app/ui/bar/bar_era_stops.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <memory>

#include "app/model/app_model.h"
#include "app/ui/bar/bar_chip.h"
#include "app/ui/bar/bar_look.h"
#include "app/ui/kit/accessible.h"
#include "app/ui/kit/chrome.h"
#include "app/ui/kit/kit_paint.h"
#include "app/ui/kit/ui_text.h"

namespace orvane {

namespace {

constexpr double namePoints = 13.5;
constexpr double markPoints = 11;
// The name's line has this fixed height whatever its font measures; the mark's line takes the
// height of its font.
constexpr double nameFrame = 22;
constexpr double stopRadius = 10;
using barLook::selectMotion;
using barLook::stackSpacing;

// Both fonts serve measuring and painting, so the widths computed for the row fit what is drawn.
QFont nameFont() { return kitFont(namePoints, KitWeight::semibold); }
QFont markFont() { return kitFont(markPoints, KitWeight::regular); }

}  // namespace

double eraStopWidth(double widest) {
    // Halving, rounding up and doubling gives the next even number: a text of 63.4 makes 83.4,
    // then 41.7, 42 and 84. The limits come last, so 40 gives 72 and 100 gives 112, which leaves
    // less than 20 around the text.
    const double even = std::ceil((widest + 20) / 2) * 2;
    return std::clamp(even, 72.0, 112.0);
}

double eraStopWidth(const std::vector<DeskStyle>& line) {
    if (line.empty()) return 72;
    double widest = 0;
    for (const DeskStyle& style : line) {
        widest = std::max({widest, textWidth(nameFont(), modelText(style.shortName)),
                           textWidth(markFont(), modelText(style.mark()))});
    }
    return eraStopWidth(widest);
}

EraStopMotion eraStopMotion(int index, int count, double width) {
    EraStopMotion m;
    m.offset = index - (count - 1) / 2.0;
    // The shift is half the way to the row's middle: with 5 stops 80 wide, the first has offset -2
    // and starts 80 to the right, the last starts 80 to the left, and the middle one does not
    // shift.
    m.x = width * m.offset * -0.5;
    // A distance of exactly 1 is still inner: of 5 stops the first and last are outer, of 4
    // (offsets -1.5 to 1.5) also the two ends, of 3 none.
    const bool outer = std::abs(m.offset) > 1;
    m.enterDelay = outer ? 0.1 : 0.07;
    m.leaveDelay = outer ? 0 : 0.02;
    return m;
}

EraStopLook eraStopLook(const DeskStyle& style, int index, const AppModel& model,
                        const ControlBarState& state) {
    EraStopLook look;
    look.id = style.id;
    // The control belongs to the place in the row, not to the era, so after a change of line the
    // same control stands for another style.
    look.control = ControlBarState::era(index);
    look.name = modelText(style.shortName);
    look.mark = modelText(style.mark());
    look.tooltip = modelText(style.title);
    look.accessibleName = modelText(style.title) + QStringLiteral(", ") + modelText(style.period());
    look.current = model.eraBrowsed() == style.id;
    // The era on screen stays lit wherever the pointer is; the others are lit only while the state
    // lights their control.
    look.lit = look.current || state.lit() == look.control;
    return look;
}

EraStop::EraStop(AppModel& model, ControlBarState& state, DeskStyle style, int index, double width,
                 QWidget* parent)
    : KitControl(parent),
      model_(model),
      state_(&state),
      style_(std::move(style)),
      index_(index),
      width_(width) {
    track(selected_);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::TabFocus);
    // The selection starts at its final value, so a newly built row shows the current era at once;
    // the refresh at the end then has nothing to animate.
    selected_.reset(look().current ? 1 : 0);
    const auto again = [this] { refresh(); };
    // Only a change of the lit control repaints; the pointer moves far more often than that.
    const ControlBarState::Control control = ControlBarState::era(index);
    // The flag starts from the present state and is shared by the copies of the lambda in the
    // three connections below.
    auto relight = [this, control, lit = std::make_shared<bool>(state.lit() == control)] {
        const bool now = state_ && state_->lit() == control;
        if (now == *lit) return;
        *lit = now;
        refresh();
    };
    connect(&state, &ControlBarState::pointerChanged, this, relight);
    connect(&state, &ControlBarState::activeChanged, this, relight);
    connect(&state, &ControlBarState::morphingChanged, this, relight);
    connect(&state, &ControlBarState::sizeChanged, this, again);
    // Every stop of the row hears this, so the old selection fades out while the new one fades in.
    connect(&model, &AppModel::eraBrowsedChanged, this, again);
    report(*this, ControlBarState::era(index), state, true);
    refresh();
}

EraStopLook EraStop::look() const {
    // The look needs a state to read even after the bar's own is gone; one default state, created
    // on first use, serves all stops.
    static const ControlBarState none;
    return eraStopLook(style_, index_, model_, state_ ? *state_ : none);
}

void EraStop::refresh() {
    const EraStopLook l = look();
    animate(selected_, l.current ? 1 : 0, selectMotion);
    setToolTip(l.tooltip);
    setAccessible(*this, l.accessibleName, QAccessible::Button);
    // A stop that is not current passes no checked state at all, rather than false.
    setAccessibleChecked(*this, l.current ? std::optional<bool>(true) : std::nullopt);
    setFixedSize(sizeHint());
    update();
}

QSize EraStop::sizeHint() const {
    // Without a state the height falls back to 48, the default height of a ChipLook.
    const double tall = state_ ? state_->size().tall : 48;
    return QSize(static_cast<int>(std::ceil(width_)), static_cast<int>(std::ceil(tall)));
}

// Nothing changes in the stop here; it is redrawn when the model reports the browsed era.
void EraStop::activate() { emit model_.onEraBrowse(style_.id); }

void EraStop::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press still clicks through the button; the pair also keeps the era.
    KitControl::mouseDoubleClickEvent(event);
    // The signal carries no era, so it relies on the first click having sent onEraBrowse with this
    // stop's id before it.
    if (event->button() == Qt::LeftButton) emit model_.onEraChoose();
}

void EraStop::paintEvent(QPaintEvent*) {
    const EraStopLook l = look();
    const Scheme s = scheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // The plate is inset by half a point at the top and sides and by 1.5 at the bottom: in a stop
    // 48 high it runs from 0.5 to 46.5.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -1.5);
    const double sel = std::clamp(selected_.value(now()), 0.0, 1.0);
    if (sel > 0) barLook::paintSelected(p, roundedPath(r, stopRadius), s, sel);

    const QColor tint = l.lit ? Chrome::ink(s) : Chrome::dim(s, 0.55);
    const QFont mark = markFont();
    const double markH = lineHeight(mark);
    // The two lines and their gap are centred as one block; if they take 38 of 48, the name starts
    // at 5.
    const double top = (height() - (nameFrame + stackSpacing + markH)) / 2;
    p.setPen(tint);
    p.setFont(nameFont());
    drawTextLine(p, QRectF(0, top, width(), nameFrame), Qt::AlignCenter, l.name);
    p.setFont(mark);
    drawTextLine(p, QRectF(0, top + nameFrame + stackSpacing, width(), markH), Qt::AlignCenter, l.mark);
}

EraStops::EraStops(AppModel& model, ControlBarState& state, QWidget* parent)
    : QWidget(parent), model_(model), state_(state) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    connect(&model, &AppModel::eraBranchChanged, this, [this] { rebuild(); });
    rebuild();
}

void EraStops::rebuild() {
    // A stop may be the one whose click got us here: it goes once its event is over.
    for (EraStop* stop : stops_) {
        layout()->removeWidget(stop);
        // The old stop lives on until its deferred deletion, so it must be hidden now: its frame
        // report then drops its entry before the new stop of the same place writes one under the
        // same control.
        stop->hide();
        stop->deleteLater();
    }
    stops_.clear();
    const std::vector<DeskStyle> line = DeskStyle::line(model_.eraBranch());
    // The width is found before the loop because a stop takes it once, in its constructor. An
    // empty line leaves no stops and a width of 72.
    width_ = eraStopWidth(line);
    for (int i = 0; i < static_cast<int>(line.size()); ++i) {
        auto* stop = new EraStop(model_, state_, line[i], i, width_, this);
        layout()->addWidget(stop);
        // A layout shows a new child only later; its frame must be there at once.
        if (isVisible()) stop->show();
        stops_.push_back(stop);
    }
}

}  // namespace orvane
