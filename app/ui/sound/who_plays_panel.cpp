/*
 * Draws the list of who is sounding and turns clicks and picks in it into model writes. A change
 * signal leads to refresh(), which builds a new Content, stops if it equals the one shown, and
 * otherwise hands the rows their new data or, when the set of rows differs, calls rebuild().
 * Between updates the rows ease their background, meter and chevron on their own timers. A pick
 * writes to the model and leaves the row's stored data alone until a later refresh brings the
 * change back. lines_ must keep the order in which refresh() walks the content.
 */
#include "app/ui/sound/who_plays_panel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>

#include "app/model/app_model.h"
#include "app/model/effect_kind.h"
#include "app/ui/kit/chrome.h"
#include "app/ui/kit/kit_paint.h"
#include "app/ui/kit/rows.h"
#include "app/ui/kit/ui_text.h"
#include "app/ui/panel/display_titles.h"

namespace orvane {

namespace whoplays {

namespace {

// The row layout, the painters and the width of the painted front use this gap together, so a
// change here keeps them in step.
constexpr double kWhoPlaysSpacing = 8;
constexpr double kMeterWidth = 84;
constexpr double kMeterHeight = 6;
constexpr double kWhoPlaysDot = 8;

const QColor kHeardGreen = QColor::fromRgbF(0.3, 0.85, 0.4);

// The glow goes down first so that the disc lies on top of it. A centre of (4, 14) gives a disc
// from x 0 to 8 and y 10 to 18.
void paintDot(QPainter& p, QPointF centre, bool heard) {
    const QRectF dot(centre.x() - kWhoPlaysDot / 2, centre.y() - kWhoPlaysDot / 2, kWhoPlaysDot,
                     kWhoPlaysDot);
    QPainterPath path;
    path.addEllipse(dot);
    if (heard) paintShadow(p, path, withOpacity(kHeardGreen, 0.8), 4, {0, 0});
    p.fillPath(path, heard ? kHeardGreen : grey(1, 0.18));
}

// Fills the track from the left by `level`. On an 84-point track 0.5 gives 42 points, 0 gives the
// 2-point minimum from meterFillWidth(), and a level above 1 is cut to 84.
void paintMeter(QPainter& p, const QRectF& track, double level) {
    p.fillPath(capsulePath(track), grey(1, 0.12));
    QRectF fill = track;
    fill.setWidth(std::min(meterFillWidth(level, track.width()), track.width()));
    // The gradient spans the track, not the fill, so each colour belongs to a level: a low meter
    // stays green and the red end shows only near full.
    QLinearGradient g(track.topLeft(), track.topRight());
    g.setColorAt(0, QColor::fromRgbF(0.5, 0.9, 0.53));
    g.setColorAt(0.5, QColor::fromRgbF(1.0, 0.72, 0.42));
    g.setColorAt(1, QColor::fromRgbF(1.0, 0.42, 0.24));
    p.fillPath(capsulePath(fill), g);
}

// `strength` 0…1: the background eases in and out.
void paintLitBackground(QPainter& p, const QRectF& rect, double strength) {
    if (strength > 0) p.fillPath(roundedPath(rect, 7), grey(1, 0.07 * strength));
}

// Seconds on the steady clock the rows' easing runs on.
double clockNow() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Entries follow kRoleOrder and carry the role's toString() value as data. select() and
// pickedRole() work on that data, so the visible titles can change freely. The box has no parent
// until a row's layout adopts it.
QComboBox* rolePicker(int width, const QString& help) {
    auto* box = new QComboBox;
    for (InstrumentRole r : kRoleOrder)
        box->addItem(QString::fromStdString(roleTitle(r)),
                     QString::fromUtf8(toString(r).data(), toString(r).size()));
    box->setFixedWidth(width);
    box->setFocusPolicy(Qt::NoFocus);
    box->setToolTip(help);
    box->setAccessibleName(uiText("Роль"));
    return box;
}

QComboBox* lookPicker() {
    auto* box = new QComboBox;
    // The dash carries an empty value, which setRoleLook() takes as a request to remove the role's
    // look.
    box->addItem(QStringLiteral("—"), QString());
    for (EffectKind k : kAllEffectKinds)
        box->addItem(QString::fromUtf8(title(k).data(), title(k).size()),
                     QString::fromUtf8(toString(k).data(), toString(k).size()));
    box->setFixedWidth(150);
    box->setFocusPolicy(Qt::NoFocus);
    box->setToolTip(uiText("Вид окон этой роли"));
    box->setAccessibleName(uiText("Вид окон этой роли"));
    return box;
}

// Shows a value that came from the model, with signals blocked so that it can't pass for a user's
// pick. A value without an entry falls to index 0: the dash in a look picker, the first role in a
// role picker.
void select(QComboBox* box, const QString& value) {
    const QSignalBlocker block(box);
    const int at = box->findData(value);
    box->setCurrentIndex(at < 0 ? 0 : at);
}

QString roleValue(InstrumentRole r) { return QString::fromUtf8(toString(r).data(), toString(r).size()); }

// Reads the role back from the entry's data, not its title; data that doesn't parse counts as
// silent.
InstrumentRole pickedRole(QComboBox* box) {
    return parseChoice<InstrumentRole>(box->currentData().toString().toStdString())
        .value_or(InstrumentRole::silent);
}

// The painted front part of a row: dot, texts and meter (and a chevron for group headers).
class RowFront : public QWidget {
public:
    // Set by the owning row. It reads the row's current data on each repaint, so new data needs
    // only an update().
    std::function<void(QPainter&)> paint;
    std::function<void()> click;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (paint) paint(p);
    }
    // The button must be let go inside the front, so dragging off cancels the click. The callback
    // can rebuild the list and retire this very row, which is one more reason why rebuild() defers
    // deletion.
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (click && rect().contains(e->position().toPoint())) click();
    }
};

}  // namespace

// One row of the list: an instrument, a group header or a track.
class LineWidget : public QWidget {
public:
    enum class Kind { instrument, header, track };
    Kind kind;
    // Data last shown; only the member that matches `kind` is filled. The pickers read it to know
    // what to write to, and rebuild() reads it to recognise a row.
    InstrumentLine instrument{};
    RoleGroup group{};
    TrackLine track{};

    LineWidget(Kind k, AppModel& model, std::function<void(InstrumentRole)> toggle) : kind(k) {
        tick_.setInterval(16);
        tick_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick_, &QTimer::timeout, this, [this] {
            // The repaint is asked for before the check, so the tick that finds the ease over
            // still draws the final state. The timer then rests until follow() starts it again.
            update();
            front_->update();
            if (!moving(clockNow())) tick_.stop();
        });
        auto* row = new QHBoxLayout(this);
        row->setSpacing(int(kWhoPlaysSpacing));
        front_ = new RowFront;
        if (kind == Kind::track) {
            // The indent puts a track's name just past x = 34, where its header's title starts.
            row->setContentsMargins(36, 0, 0, 0);
            setFixedHeight(24);
            name_ = new QLabel;
            name_->setFont(kitFont(12));
            QPalette pal = name_->palette();
            pal.setColor(QPalette::WindowText, grey(1, 0.55));
            name_->setPalette(pal);
            row->addWidget(name_, 1);
            role_ = rolePicker(120, uiText("Роль этой дорожки"));
            row->addWidget(role_);
            // activated fires on a user's choice and not on setCurrentIndex(), so showing model
            // data never writes back. `track` is read at the time of the pick and names the file
            // last shown.
            QObject::connect(role_, &QComboBox::activated, this,
                             [this, &model] { setStemRole(model, track.file, pickedRole(role_)); });
            return;
        }
        row->setContentsMargins(0, 0, 0, 0);
        setFixedHeight(28);
        // Must equal the point where the painters stop. Instrument: 8 + 8 + 100 + 8 + 84 = 208,
        // the meter's right edge in paintInstrument(). Header: 10 + 24 + 8 + 74 + 82 + 84 = 282,
        // as in paintHeader(). Widening a text there without changing this cuts the meter off.
        front_->setFixedWidth(
            kind == Kind::instrument
                ? int(kWhoPlaysDot + kWhoPlaysSpacing + 100 + kWhoPlaysSpacing + kMeterWidth)
                : int(10 + 3 * kWhoPlaysSpacing + kWhoPlaysDot + 74 + 82 + kMeterWidth));
        row->addWidget(front_);
        if (kind == Kind::instrument) {
            front_->paint = [this](QPainter& p) { paintInstrument(p); };
            role_ = rolePicker(104, {});
            row->addWidget(role_);
            QObject::connect(role_, &QComboBox::activated, this, [this, &model] {
                setInstrumentRole(model, instrument.instrument, pickedRole(role_));
            });
        } else {
            front_->paint = [this](QPainter& p) { paintHeader(p); };
            front_->click = [this, toggle] { toggle(group.role); };
            front_->setCursor(Qt::PointingHandCursor);
        }
        look_ = lookPicker();
        row->addWidget(look_);
        row->addStretch(1);
        // A look belongs to a role, so a pick on an instrument row changes it for every instrument
        // that has the same role.
        QObject::connect(look_, &QComboBox::activated, this, [this, &model] {
            setRoleLook(model, kind == Kind::instrument ? instrument.role : group.role,
                        look_->currentData().toString().toStdString());
        });
    }

    // Goes on from where `old`, a row of the list before it was remade, stood.
    void carryOn(const LineWidget& old) {
        // The eases are copied whole, start time included, so one that is halfway goes on from
        // there.
        lit_ = old.lit_;
        meter_ = old.meter_;
        turn_ = old.turn_;
        // Counts the row as already shown, so the show() that follows eases to the new values.
        // Called after show(), this would come too late.
        placed_ = true;
    }

    void show(const InstrumentLine& line) {
        instrument = line;
        // Instrument rows have no chevron, so their turn stays 0.
        follow(line.lit, line.meter, 0);
        select(role_, roleValue(line.role));
        role_->setToolTip(QString::fromStdString(roleHint(line.role)));
        select(look_, QString::fromStdString(line.look));
        look_->setEnabled(line.lookEnabled);
        // Two repaints are needed: the row paints the lit background, its front the dot, text and
        // meter.
        update();
        front_->update();
    }
    void show(const RoleGroup& g) {
        group = g;
        follow(g.lit, g.meter, g.open);
        select(look_, QString::fromStdString(g.look));
        look_->setEnabled(g.lookEnabled);
        update();
        front_->update();
    }
    void show(const TrackLine& t) {
        track = t;
        // Cut in the middle so that both ends of a long name stay readable; the tooltip gives the
        // file.
        name_->setText(elidedText(kitFont(12), QString::fromStdString(t.name), Qt::ElideMiddle, 250));
        name_->setToolTip(QString::fromStdString(t.file));
        select(role_, roleValue(t.role));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (kind == Kind::track) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Painted by the row itself, so it lies behind the front and the pickers, which are child
        // widgets.
        paintLitBackground(p, rect(), lit_.at(clockNow()));
    }

private:
    bool moving(double now) const { return lit_.moving(now) || meter_.moving(now) || turn_.moving(now); }

    // New values ease in while the panel shows; a row's first values and those of a hidden panel
    // (the picture export) are drawn at once.
    void follow(double lit, double meter, double turn) {
        // window() finds the panel's window only once the row is in the layout; before that it is
        // the row itself, still hidden, and the values would jump. So rebuild() adds a row first
        // and calls show() after.
        if (!placed_ || !window()->isVisible()) {
            lit_.jump(lit);
            meter_.jump(meter);
            turn_.jump(turn);
            placed_ = true;
            tick_.stop();
            return;
        }
        const double now = clockNow();
        // A target that is already being headed for leaves its ease untouched, so frequent
        // refreshes don't restart it.
        lit_.head(lit, now);
        meter_.head(meter, now);
        turn_.head(turn, now);
        if (moving(now) && !tick_.isActive()) tick_.start();
    }

    void paintInstrument(QPainter& p) {
        const double mid = front_->height() / 2.0;
        paintDot(p, {kWhoPlaysDot / 2, mid}, instrument.heard);
        p.setFont(kitFont(12.5));
        p.setPen(grey(1, 0.92));
        const QRectF title(kWhoPlaysDot + kWhoPlaysSpacing, 0, 100, front_->height());
        drawTextLine(p, title, Qt::AlignLeft | Qt::AlignVCenter,
                     elidedText(p.font(), QString::fromStdString(instrumentTitle(instrument.instrument)),
                                Qt::ElideRight, 100));
        // The title ends at 116, so the meter runs from 124 to 208.
        paintMeter(p, {title.right() + kWhoPlaysSpacing, mid - kMeterHeight / 2, kMeterWidth, kMeterHeight},
                   meter_.at(clockNow()));
    }
    void paintHeader(QPainter& p) {
        const double mid = front_->height() / 2.0;
        // The shift and the turn are for the chevron alone; restore() brings back the front's own
        // coordinates for the rest.
        p.save();
        p.translate(5, mid);
        // At 0 the chevron points right; at 1 it is turned 90 degrees clockwise and points down.
        p.rotate(90 * turn_.at(clockNow()));
        p.setPen(QPen(grey(1, 0.55), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF{QPointF(-1.5, -3.5), QPointF(2, 0), QPointF(-1.5, 3.5)});
        p.restore();
        // `x` walks along the header: dot 18 to 26, title from 34, track count from 116, meter
        // from 198 to 282.
        double x = 10 + kWhoPlaysSpacing;
        paintDot(p, {x + kWhoPlaysDot / 2, mid}, group.sounding);
        x += kWhoPlaysDot + kWhoPlaysSpacing;
        p.setFont(kitFont(12.5, KitWeight::medium));
        p.setPen(grey(1, 0.92));
        drawTextLine(p, {x, 0, 74, double(front_->height())}, Qt::AlignLeft | Qt::AlignVCenter,
                     QString::fromStdString(roleTitle(group.role)));
        x += 74 + kWhoPlaysSpacing;
        p.setFont(kitFont(12.5));
        p.setPen(grey(1, 0.55));
        drawTextLine(p, {x, 0, 82, double(front_->height())}, Qt::AlignLeft | Qt::AlignVCenter,
                     uiText("дорожек: %1", {QString::number(group.tracks.size())}));
        x += 82;
        paintMeter(p, {x, mid - kMeterHeight / 2, kMeterWidth, kMeterHeight}, meter_.at(clockNow()));
    }

    RowFront* front_;
    QLabel* name_ = nullptr;
    QComboBox* role_ = nullptr;
    QComboBox* look_ = nullptr;
    Eased lit_ = Eased::light();
    Eased meter_ = Eased::meter();
    Eased turn_ = Eased::light();  // the chevron: 0 closed, 1 open
    // False until the row has values to ease from, which makes its first follow() jump.
    bool placed_ = false;
    QTimer tick_;
};

namespace {

// What decides which rows exist; anything else is updated in place.
struct Shape {
    bool stems = false;
    std::vector<Instrument> instruments;
    std::vector<std::pair<InstrumentRole, std::vector<std::string>>> groups;  // open groups list their files
    bool operator==(const Shape&) const = default;
};

// A closed group gives an empty file list and an open one at least one file, since roleGroups()
// leaves out roles without tracks; opening or closing a group therefore changes the shape. A track
// added to a closed group doesn't: its header just shows a new count.
Shape shapeOf(const Content& c) {
    Shape s;
    s.stems = c.stems;
    for (const auto& line : c.instruments) s.instruments.push_back(line.instrument);
    for (const auto& g : c.groups) {
        std::vector<std::string> files;
        if (g.open)
            for (const auto& t : g.tracks) files.push_back(t.file);
        s.groups.emplace_back(g.role, std::move(files));
    }
    return s;
}

void darkControls(QWidget& w) {
    QPalette pal = w.palette();
    pal.setColor(QPalette::Window, grey(0.13));
    pal.setColor(QPalette::WindowText, grey(0.92));
    pal.setColor(QPalette::Base, grey(0.18));
    pal.setColor(QPalette::AlternateBase, grey(0.22));
    pal.setColor(QPalette::Button, grey(0.24));
    pal.setColor(QPalette::ButtonText, grey(0.92));
    pal.setColor(QPalette::Text, grey(0.92));
    pal.setColor(QPalette::Highlight, QColor::fromRgbF(0.2, 0.45, 0.85));
    pal.setColor(QPalette::HighlightedText, grey(1));
    // Setting a role without naming a group covers all groups, so the disabled greys have to come
    // after the general colours or they would be overwritten.
    pal.setColor(QPalette::Disabled, QPalette::ButtonText, grey(0.5));
    pal.setColor(QPalette::Disabled, QPalette::Text, grey(0.5));
    pal.setColor(QPalette::Disabled, QPalette::WindowText, grey(0.5));
    w.setPalette(pal);
}

}  // namespace
}  // namespace whoplays

WhoPlaysView::WhoPlaysView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    forceScheme(*this, Scheme::dark);
    whoplays::darkControls(*this);
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    // The switch reads its state from content_, so content_ has to be current before
    // rolesSwitch_->refresh() is called.
    rolesSwitch_ = new SwitchRow(
        uiText("Окна по ролям"), {},
        {[this] { return content_.rolesOn; }, [this](bool on) { whoplays::setRolesTrigger(model_, on); }});
    rolesSwitch_->setToolTip(uiText("Окна рождаются по ролям инструментов, а не по громкости"));
    column->addWidget(rolesSwitch_);
    list_ = new QWidget;
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(3);
    column->addWidget(list_);
    hint_ = new QLabel;
    hint_->setWordWrap(true);
    hint_->setFont(kitFont(10));
    QPalette pal = hint_->palette();
    pal.setColor(QPalette::WindowText, grey(1, 0.55));
    hint_->setPalette(pal);
    column->addWidget(hint_);

    connect(&model_, &AppModel::soundChanged, this, &WhoPlaysView::refresh);
    connect(&model_, &AppModel::motionChanged, this, &WhoPlaysView::refresh);
    connect(&model_, &AppModel::stemsChanged, this, &WhoPlaysView::refresh);
    // rebuild() works from content_, so that is filled first. There are no earlier rows here, and
    // each new one shows its values at once.
    content_ = whoplays::content(model_, open_);
    rebuild();
}

void WhoPlaysView::paintEvent(QPaintEvent*) {
    // The same dark grey in the window and in pictures of it.
    QPainter(this).fillRect(rect(), grey(0.13));
}

void WhoPlaysView::toggleGroup(InstrumentRole role) {
    // erase() returns 0 for a closed role, which is then opened. Roles stay in open_ even while
    // they have no tracks, so a group that comes back is open again.
    if (!open_.erase(role)) open_.insert(role);
    refresh();
}

void WhoPlaysView::refresh() {
    whoplays::Content next = whoplays::content(model_, open_);
    if (next == content_) return;
    // The shapes are compared before content_ is replaced, while the old content still describes
    // the rows in lines_.
    const bool reshape = !(whoplays::shapeOf(next) == whoplays::shapeOf(content_));
    content_ = std::move(next);
    if (reshape) {
        rebuild();
        return;
    }
    // With equal shapes, lines_ holds one row per item in the order rebuild() adds them:
    // instruments, then each header followed by its tracks if open. Both walks must change
    // together, or data lands in the wrong row.
    size_t at = 0;
    for (const auto& line : content_.instruments) lines_[at++]->show(line);
    for (const auto& g : content_.groups) {
        lines_[at++]->show(g);
        if (g.open)
            for (const auto& t : g.tracks) lines_[at++]->show(t);
    }
    rolesSwitch_->refresh();
    hint_->setText(QString::fromStdString(content_.hint));
}

void WhoPlaysView::rebuild() {
    // A picker's own choice can reshape the list while it is still signalling: old rows go later.
    const std::vector<whoplays::LineWidget*> old = std::move(lines_);
    for (auto* line : old) {
        listLayout_->removeWidget(line);
        // Hidden at once because deletion waits for the event loop. Until then the pointers in
        // `old` stay valid for the searches below.
        line->hide();
        line->deleteLater();
    }
    // A moved-from vector has no promised content, so it is emptied explicitly.
    lines_.clear();
    using whoplays::LineWidget;
    auto toggle = [this](InstrumentRole role) { toggleGroup(role); };
    auto add = [&](LineWidget::Kind kind) {
        auto* line = new LineWidget(kind, model_, toggle);
        listLayout_->addWidget(line);
        lines_.push_back(line);
        return line;
    };
    // A row that was there before eases on from where it stood (a group's chevron turns).
    const auto before = [&](LineWidget::Kind kind, const auto& same) -> const LineWidget* {
        for (const auto* line : old)
            if (line->kind == kind && same(*line)) return line;
        return nullptr;
    };
    for (const auto& value : content_.instruments) {
        auto* line = add(LineWidget::Kind::instrument);
        if (const auto* was = before(LineWidget::Kind::instrument, [&](const LineWidget& w) {
                return w.instrument.instrument == value.instrument;
            }))
            line->carryOn(*was);
        line->show(value);
    }
    for (const auto& g : content_.groups) {
        auto* line = add(LineWidget::Kind::header);
        if (const auto* was =
                before(LineWidget::Kind::header, [&](const LineWidget& w) { return w.group.role == g.role; }))
            line->carryOn(*was);
        line->show(g);
        // Track rows have nothing that eases, so they are made afresh without a look at the old
        // ones.
        if (g.open)
            for (const auto& t : g.tracks) add(LineWidget::Kind::track)->show(t);
    }
    rolesSwitch_->refresh();
    hint_->setText(QString::fromStdString(content_.hint));
    // The inner layout is settled before the outer one, so that adjustSize() works with the height
    // of the new rows and not of those just removed.
    listLayout_->activate();
    list_->updateGeometry();
    layout()->invalidate();
    layout()->activate();
    adjustSize();
}

}  // namespace orvane
