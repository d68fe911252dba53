/*
 * Lays out and paints the control bar and animates its change between the normal, setup and era
 * faces. Free functions turn model values into a row of BarItems; relayout() matches that row
 * against the present slots, keeps the controls that stay and turns those that come or go into
 * ghosts, which the layers paint. A timer calls place() until springs and ghosts are done, and
 * arrange() moves the widgets and has their frames reported. Slot positions are kept relative to
 * the plate's middle, so a plate that changes width keeps its row centred.
 */
#include "app/ui/bar/bar_view.h"

#include <QCursor>
#include <QEvent>
#include <QLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>

#include "app/model/app_model.h"
#include "app/model/optimization_settings.h"
#include "app/ui/bar/bar_buttons.h"
#include "app/ui/bar/bar_canvas.h"
#include "app/ui/bar/bar_chip.h"
#include "app/ui/bar/bar_era_stops.h"
#include "app/ui/bar/bar_file_chips.h"
#include "app/ui/bar/bar_light_module.h"
#include "app/ui/bar/bar_menus.h"
#include "app/ui/bar/bar_popover.h"
#include "app/ui/bar/bar_record.h"
#include "app/ui/bar/bar_source_chips.h"
#include "app/ui/kit/chrome.h"
#include "app/ui/kit/glass.h"
#include "app/ui/kit/kit_paint.h"
#include "app/ui/kit/ui_text.h"
#include "platform/defaults/user_defaults.h"

namespace orvane {

using Control = ControlBarState::Control;

namespace {

constexpr double kStackSpacing = 5;  // between the mode buttons, and between the frame buttons
constexpr double kGlowInk = 0.11;
constexpr double kDividerInk = 0.14;
constexpr double kOutlineInk = 0.12;

int modeCount() { return static_cast<int>(ControlBarMenus::modes().size()); }

bool stacked(const BarItem& before, const BarItem& item) {
    return (before.piece == BarPiece::mode && item.piece == BarPiece::mode) ||
           (before.piece == BarPiece::frameFull && item.piece == BarPiece::frameArea);
}

bool contains(const std::vector<BarItem>& row, const BarItem& item) {
    return std::find(row.begin(), row.end(), item) != row.end();
}

// A picture of a control. Drawing a hidden control lets it and its children report frames for a
// moment; their reports are set right again at once.
QPixmap picture(QWidget& control) {
    const QPixmap pixmap = control.grab();
    for (FrameReport* report : control.findChildren<FrameReport*>()) report->refresh();
    return pixmap;
}

bool opaqueBarInEffect() {
    return OptimizationSettings::current().inEffect(OptimizationSettings::Item::opaqueBar);
}

}  // namespace

// An empty setup or eras means the face follows the model; a value forces it, which width() uses
// to measure a face the model may not be in.
BarFaceInput barFaceInput(const AppModel& model, std::optional<bool> setup, std::optional<bool> eras) {
    return {model.mode(), model.paused(), model.recordSetup(), model.eraLine(), model.eraFirst(), setup,
            eras};
}

// A forced setup value, true or false, with eras left open counts as no era line whatever the
// model says, since the caller has named the face.
bool barErasShown(const BarFaceInput& in) {
    if (in.eras) return *in.eras;
    return in.setup ? false : in.eraLine;
}

// Checked in order of rank: a forced era face rules the setup out, then a forced setup value
// counts, then the model's era line hides the setup, and recordSetup is read last. With eras
// forced to false and setup left open, eraLine is skipped and recordSetup decides.
bool barInSetup(const BarFaceInput& in) {
    if (in.eras == true) return false;
    if (in.setup) return *in.setup;
    if (!in.eras && in.eraLine) return false;
    return in.recordSetup;
}

int barShown(const BarFaceInput& in) {
    if (barErasShown(in)) return 2;
    return barInSetup(in) ? 1 : 0;
}

// The order of the calls is the order on the bar from left to right. Piece and id together
// identify an item across layouts, since relayout() finds old slots by equality, so a pair may
// occur only once in a row.
std::vector<BarItem> barRow(const BarFaceInput& in, int modeCount) {
    std::vector<BarItem> row;
    const auto add = [&row](BarPiece piece, int id = 0) { row.push_back({piece, id}); };
    const auto divider = [&add](int id) { add(BarPiece::divider, id); };

    if (barErasShown(in)) {
        add(in.eraFirst ? BarPiece::skip : BarPiece::close);
        divider(BarDivider::afterClose);
        add(BarPiece::eraStops);
        divider(BarDivider::beforeChoose);
        add(BarPiece::choose);
        return row;
    }

    const bool setup = barInSetup(in);
    add(BarPiece::close);
    divider(BarDivider::afterClose);
    if (setup) {
        add(BarPiece::stage);
        add(BarPiece::light);
    } else {
        add(BarPiece::source);
        if (in.mode != AppMode::preview) add(BarPiece::style);
    }
    divider(BarDivider::beforeModes);
    if (setup) {
        add(BarPiece::frameFull);
        add(BarPiece::frameArea);
        divider(BarDivider::beforeTakeChips);
        add(BarPiece::file);
        add(BarPiece::soundCard);
    } else {
        for (int i = 0; i < modeCount; ++i) add(BarPiece::mode, i);
        const bool running = !in.paused;
        if (in.mode == AppMode::glyphs && running) {
            // Each kind of tail has its own divider id, so after a mode change the new divider is
            // not taken for the old one moved elsewhere. barTransition() recognises the range tail
            // + 1 to tail + 5, and a further id needs that range widened.
            divider(BarDivider::tail + 1);
            add(BarPiece::ink);
        }
        if (in.mode == AppMode::collage && running) {
            divider(BarDivider::tail + 2);
            add(BarPiece::stickers);
        }
        if (in.mode == AppMode::preview && running) {
            divider(BarDivider::tail + 3);
            add(BarPiece::effect);
            add(BarPiece::clap);
        }
        if (in.mode == AppMode::sound && running) {
            divider(BarDivider::tail + 4);
            add(BarPiece::who);
        }
        // Unlike the extras above, the preset chip does not depend on running: a paused glyphs row
        // has no ink button but still has its preset.
        if (in.mode != AppMode::sound && in.mode != AppMode::collage) {
            divider(BarDivider::tail + 5);
            add(BarPiece::preset);
        }
    }
    divider(BarDivider::beforeRecord);
    add(BarPiece::record);
    if (!setup) {
        divider(BarDivider::beforeSettings);
        add(BarPiece::settings);
    }
    return row;
}

// An empty result does not mean no animation: ghostLook() and ghostDone() then use the plain fade.
// The two numbers after the look are the delays for entering and leaving, in that order.
std::optional<Morph::Transition> barTransition(const BarItem& item, int modeCount) {
    // Left-hand controls come in from the right, right-hand ones from the left.
    const Morph::Look fromRight{0, 0.92, 3, 10};
    const Morph::Look fromLeft{0, 0.92, 3, -10};
    switch (item.piece) {
        case BarPiece::source:
        case BarPiece::stage:
        case BarPiece::style:
            return Morph::Transition{fromRight, 0.07, 0};
        case BarPiece::light:
            return Morph::Transition{fromRight, 0.05, 0};
        case BarPiece::mode: {
            // The mode buttons spread out from the middle of their stack.
            const double c = item.id - (modeCount - 1) / 2.0;
            const bool outer = std::abs(c) > 1;
            return Morph::Transition{{0, 0.7, 6, -40 * c}, outer ? 0.10 : 0.07, outer ? 0 : 0.02};
        }
        case BarPiece::frameFull:
        case BarPiece::frameArea:
            return Morph::fromTake(frameButtonMorph(item.piece == BarPiece::frameFull));
        case BarPiece::choose:
            return Morph::fromTake(chooseSlotMorph());
        case BarPiece::file:
            return Morph::Transition{fromLeft, 0.09, 0.02};
        case BarPiece::soundCard:
        case BarPiece::settings:
            return Morph::Transition{fromLeft, 0.12, 0};
        case BarPiece::ink:
        case BarPiece::stickers:
        case BarPiece::effect:
        case BarPiece::clap:
        case BarPiece::who:
        case BarPiece::preset:
            return Morph::Transition{fromLeft, 0.09, 0};
        case BarPiece::divider:
            if (item.id > BarDivider::tail && item.id <= BarDivider::tail + 5)
                return Morph::Transition{fromLeft, 0.09, 0};
            if (item.id == BarDivider::beforeSettings) return Morph::Transition{fromLeft, 0.12, 0};
            return std::nullopt;
        case BarPiece::close:
        case BarPiece::skip:
        case BarPiece::record:
        case BarPiece::eraStops:
            return std::nullopt;
    }
    return std::nullopt;
}

double barDividerPadding(int step) { return step == 0 ? 8 : 6; }

// A layer of the plate that draws and takes no clicks.
class ControlBarView::Layer : public QWidget {
public:
    explicit Layer(ControlBarView& view) : QWidget(&view), view_(view) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    ControlBarView& view_;
};

// Under the controls: the hover glow and the dividers, clipped to the plate.
class ControlBarView::GlowLayer : public Layer {
public:
    using Layer::Layer;

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double radius = view_.state_.size().radius;
        // Clipping to a rounded path costs more than a plain rectangle, so it is set up only when
        // the area to repaint reaches a corner.
        if (touchesCorners(event->rect(), rect(), radius)) p.setClipPath(roundedPath(QRectF(rect()), radius));
        p.setPen(Qt::NoPen);
        const Scheme scheme = schemeOf(this);
        const ControlBarState::Drawn& drawn = view_.state_.drawn();
        if (drawn.opacity > 0 && !drawn.rect.isEmpty()) {
            // The glow is given in the bar space; the plate may stand anywhere in it.
            const QPointF origin = barFrameOf(view_).topLeft();
            p.setBrush(Chrome::inkAt(scheme, drawn.opacity * kGlowInk));
            fillInBands(p, roundedPath(drawn.rect.translated(-origin), drawn.radius));
        }
        const double now = view_.now();
        const auto divider = [&](const QRectF& slot, const Morph::Look& look) {
            const double pad = barDividerPadding(view_.state_.size().step);
            const QRectF line(slot.x() + pad + look.x, slot.y() + 2, 1, std::max(0.0, slot.height() - 4));
            p.setBrush(Chrome::inkAt(scheme, kDividerInk * std::clamp(look.opacity, 0.0, 1.0)));
            p.drawRect(line);
        };
        for (const Slot& slot : view_.slots_) {
            if (slot.item.piece != BarPiece::divider) continue;
            const auto ghost = std::find_if(view_.ghosts_.begin(), view_.ghosts_.end(), [&](const Ghost& g) {
                return g.entering && g.item == slot.item;
            });
            divider(view_.slotRect(slot, now),
                    ghost == view_.ghosts_.end() ? Morph::Look{} : view_.ghostLook(*ghost, now));
        }
        // Leaving dividers have no slot any more and are drawn from the rectangle stored in their
        // ghost. It counts x from the plate's middle, so half the present width is added back.
        for (const Ghost& ghost : view_.ghosts_) {
            if (ghost.item.piece != BarPiece::divider || ghost.entering) continue;
            divider(ghost.rect.translated(width() / 2.0, 0), view_.ghostLook(ghost, now));
        }
    }
};

// Over the controls: the controls on their way in or out, and the plate's outline.
class ControlBarView::OverLayer : public Layer {
public:
    using Layer::Layer;

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double radius = view_.state_.size().radius;
        const double now = view_.now();
        p.save();
        if (!view_.ghosts_.empty() && touchesCorners(event->rect(), rect(), radius))
            p.setClipPath(roundedPath(QRectF(rect()), radius));
        for (const Ghost& ghost : view_.ghosts_) {
            if (ghost.item.piece == BarPiece::divider) continue;
            QRectF at = ghost.rect.translated(width() / 2.0, 0);
            if (ghost.entering) {
                // An entering ghost follows its slot, which may itself be sliding to a new place
                // while the ghost fades in. The part shifts the picture to its spot inside a
                // control drawn in pieces.
                for (const Slot& slot : view_.slots_) {
                    if (!(slot.item == ghost.item)) continue;
                    at = view_.slotRect(slot, now);
                    if (ghost.part) at = QRectF(at.topLeft() + ghost.part->topLeft(), ghost.part->size());
                }
            }
            Morph::paint(p, ghost.picture, at, view_.ghostLook(ghost, now));
        }
        p.restore();
        const double outline = currentGlassLook() == GlassLook::system ? 0 : kOutlineInk;
        if (outline > 0 && !touchesCorners(event->rect(), rect(), radius)) {
            fillStraightOutline(p, event->rect(), rect(), Chrome::inkAt(schemeOf(this), outline));
        } else if (outline > 0) {
            p.setPen(QPen(Chrome::inkAt(schemeOf(this), outline), 1));
            p.setBrush(Qt::NoBrush);
            // A pen 1 point wide straddles its path, so the path is moved in by half a point to
            // keep the whole line inside the widget; the radius shrinks by the same amount to stay
            // concentric.
            p.drawPath(
                roundedPath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), std::max(0.0, radius - 0.5)));
        }
    }
};

ControlBarView::ControlBarView(AppModel& model, ControlBarState& state, ControlBarMenus* menus,
                               ControlBarActions actions, std::function<void()> close,
                               std::function<void()> resized, std::optional<bool> setup,
                               std::optional<bool> eras, QWidget* parent)
    : QWidget(parent),
      model_(model),
      state_(state),
      menus_(menus),
      actions_(std::move(actions)),
      close_(std::move(close)),
      resized_(std::move(resized)),
      setup_(setup),
      eras_(eras) {
    setObjectName(QStringLiteral("controlBarView"));
    const double radius = state_.size().radius;
    if (currentGlassLook() == GlassLook::system) {
        // The platform's glass tells whether it reads dark; cards shown from the bar follow.
        backing_ = new BarHandle(this);
        if (live()) {
            reportsGlass(*backing_, [s = QPointer<ControlBarState>(&state_)](bool dark) {
                if (!s || s->glassDark() == dark) return;
                s->setGlassDark(dark);
                BarPopover::barGlass(dark);
            });
        }
    } else {
        backing_ = new BarGlass(radius, false, this);
    }
    // Siblings stack in the order they are made: backing, glow, then the controls from make(),
    // which raises over_ above them again each time. The glow therefore lies beneath the controls
    // and the ghosts above.
    glow_ = new GlowLayer(*this);
    over_ = new OverLayer(*this);
    setOpaquePlate(opaqueBarInEffect());

    ticker_.setTimerType(Qt::PreciseTimer);
    ticker_.setInterval(16);
    connect(&ticker_, &QTimer::timeout, this, &ControlBarView::tick);

    connect(&model_, &AppModel::modeChanged, this, &ControlBarView::modelChanged);
    connect(&model_, &AppModel::pausedChanged, this, &ControlBarView::modelChanged);
    connect(&model_, &AppModel::eraFirstChanged, this, &ControlBarView::modelChanged);
    // morph() goes first: it updates the state's flags and refreshes the buttons, and
    // modelChanged() then lays out the new row and takes its pictures with those in place.
    connect(&model_, &AppModel::recordSetupChanged, this, [this](bool setupNow) {
        morph(setupNow);
        modelChanged();
    });
    connect(&model_, &AppModel::eraLineChanged, this, [this] {
        morph(model_.recordSetup());
        modelChanged();
    });
    connect(&state_, &ControlBarState::sizeChanged, this, [this] {
        relayout(Change::jump);
        glow_->update();
    });
    connect(&state_, &ControlBarState::drawnChanged, this, &ControlBarView::glowMoved);

    relayout(Change::jump);
}

ControlBarView::~ControlBarView() = default;

// Builds a whole throwaway bar on a state of its own and asks for its size, so the live bar's
// state is not written. The state is declared before the view and thus destroyed after it, as the
// view and its controls hold references to it.
double ControlBarView::width(AppModel& model, ControlBarMenus* menus, int step, bool setup, bool eras) {
    ControlBarState state;
    ControlBarState::Metrics size = state.size();
    size.step = step;
    state.setSize(size);
    // The copy's controls read the face they stand in, as the live bar's do once it morphed.
    const BarFaceInput in = barFaceInput(model, setup, eras);
    state.setupShown = barInSetup(in);
    state.erasShown = barErasShown(in);
    ControlBarView view(model, state, menus, {}, {}, {}, setup, eras);
    return view.sizeHint().width();
}

BarFaceInput ControlBarView::faceInput() const { return barFaceInput(model_, setup_, eras_); }

QWidget* ControlBarView::widgetOf(const BarItem& item) const {
    const auto it = widgets_.find(item);
    return it == widgets_.end() ? nullptr : it->second;
}

// Gives the place the item is heading for, not where it stands during a motion: it uses the
// position's target and the ideal plate size. Dividers come out with height 0, the height
// itemSize() gives them.
std::optional<QRectF> ControlBarView::placeOf(const BarItem& item) const {
    const QSizeF ideal = idealSize();
    for (const Slot& slot : slots_) {
        if (!(slot.item == item)) continue;
        const double h = slot.size.height();
        const double pad = state_.size().padding;
        return QRectF(ideal.width() / 2 + slot.x.target(), pad + (rowHeight() - h) / 2, slot.size.width(), h);
    }
    return std::nullopt;
}

// The cast yields null when the backing is the platform's glass, which is then left as it is. Only
// a live bar passes the dark reading on to the state and the cards.
void ControlBarView::setOpaquePlate(bool opaque) {
    opaque_ = opaque;
    if (auto* glass = qobject_cast<BarGlass*>(backing_)) glass->setOpaque(opaque);
    if (opaque) {
        // The grey plate is dark whatever lies behind it.
        forceScheme(*this, Scheme::dark);
        if (live()) {
            state_.setGlassDark(true);
            BarPopover::barGlass(true);
        }
    }
    update();
}

double ControlBarView::now() const { return clock_ ? *clock_ : motionNow(); }

// Sets the view's clock by hand. From then on now() returns this value instead of the running time
// and relayout() no longer starts the ticker, so motions go on only with further calls here.
void ControlBarView::advance(double now) {
    clock_ = now;
    place(now);
}

// Makes each control once and keeps it in widgets_ even after it leaves the row, so a return to an
// earlier face finds the same widget with its connections. Dividers have no widget; the glow layer
// draws them.
QWidget* ControlBarView::make(const BarItem& item) {
    if (item.piece == BarPiece::divider) return nullptr;
    if (QWidget* made = widgetOf(item)) return made;
    AppModel& model = model_;
    ControlBarState& state = state_;
    ControlBarMenus* menus = menus_.data();
    const QPointer<ControlBarMenus> m(menus);
    QWidget* w = nullptr;
    switch (item.piece) {
        case BarPiece::close:
            w = new CloseButton(model, state, [this] {
                if (close_) close_();
            });
            break;
        case BarPiece::skip:
            w = new SkipButton(model, state);
            break;
        case BarPiece::source:
            w = sourceChip(state, model, menus);
            break;
        case BarPiece::stage:
            w = stageChip(state, model, menus);
            break;
        case BarPiece::light:
            w = new LightModule(state, model, menus, UserDefaults::standard());
            break;
        case BarPiece::style:
            w = styleChip(state, model, menus);
            break;
        case BarPiece::mode:
            // The id is an index into modes(); barRow() hands out 0 to modeCount - 1, and at()
            // would throw for anything beyond.
            w = modeButton(ControlBarMenus::modes().at(static_cast<size_t>(item.id)), model, state, menus);
            break;
        case BarPiece::frameFull:
        case BarPiece::frameArea:
            w = new FrameButton(item.piece == BarPiece::frameFull, model, state);
            break;
        case BarPiece::ink:
            w = inkButton(model, state, menus);
            break;
        case BarPiece::stickers:
            w = chip(state, Control::stickers, QStringLiteral("face.smiling"), uiText("Стикеры"),
                     uiText("Какие стикеры и картинки летают вокруг"), [m] {
                         if (m) m->stickers();
                     });
            break;
        case BarPiece::effect: {
            auto* c = chip(state, Control::effect, QStringLiteral("camera.filters"), effectTitle(model),
                           std::nullopt, [m] {
                               if (m) m->effect();
                           });
            QObject::connect(&model, &AppModel::motionChanged, c, [c, &model] {
                // Starts from the chip's present content and replaces the title alone, so the
                // other fields stay as they were.
                ChipContent content = c->content();
                if (content.title == effectTitle(model)) return;
                content.title = effectTitle(model);
                c->setContent(content);
            });
            w = c;
            break;
        }
        case BarPiece::clap:
            w = clapButton(model, state);
            break;
        case BarPiece::who:
            w = chip(state, Control::who, QStringLiteral("person.2.wave.2"), uiText("Кто играет"),
                     uiText("Кто играет: инструмент → роль → вид"), [mp = QPointer<AppModel>(&model)] {
                         if (mp) emit mp->onToggleWhoPlays();
                     });
            break;
        case BarPiece::preset: {
            auto* c = chip(state, Control::preset, QStringLiteral("lasso.badge.sparkles"), presetTitle(model),
                           std::nullopt, [m] {
                               if (m) m->preset();
                           });
            const auto retitle = [c, &model] {
                ChipContent content = c->content();
                if (content.title == presetTitle(model)) return;
                content.title = presetTitle(model);
                c->setContent(content);
            };
            QObject::connect(&model.presets(), &PresetStore::selectedNameChanged, c, retitle);
            QObject::connect(&model.presets(), &PresetStore::presetsChanged, c, retitle);
            w = c;
            break;
        }
        case BarPiece::file:
            w = fileChip(state, model);
            break;
        case BarPiece::soundCard:
            w = soundChip(state, model);
            break;
        case BarPiece::record:
            w = new RecordSlot(model, state, actions_);
            break;
        case BarPiece::settings:
            w = settingsButton(state, menus);
            break;
        case BarPiece::eraStops:
            w = new EraStops(model, state);
            break;
        case BarPiece::choose:
            w = new ChooseSlot(model, state);
            break;
        case BarPiece::divider:
            break;
    }
    if (w == nullptr) return nullptr;
    w->setParent(this);
    // A child that is not explicitly hidden would appear together with its parent. relayout() or
    // place() shows it once its turn has come.
    w->hide();
    widgets_[item] = w;
    over_->raise();
    return w;
}

QSizeF ControlBarView::itemSize(const BarItem& item) const {
    // The line of 1 point plus padding on both sides: 17 wide at step 0 and 13 at the other steps.
    // The height of 0 keeps dividers from counting in rowHeight().
    if (item.piece == BarPiece::divider) return {1 + 2 * barDividerPadding(state_.size().step), 0};
    QWidget* w = widgetOf(item);
    return w ? QSizeF(w->sizeHint()) : QSizeF();
}

double ControlBarView::rowHeight() const {
    double tallest = 0;
    for (const BarItem& item : row_) tallest = std::max(tallest, itemSize(item).height());
    return tallest > 0 ? tallest : state_.size().tall;
}

QSizeF ControlBarView::idealSize() const {
    double w = 0;
    // The widths and stack gaps have to be added up as relayout() does, or the row would not sit
    // in the middle of the plate.
    for (size_t i = 0; i < row_.size(); ++i) {
        if (i > 0 && stacked(row_[i - 1], row_[i])) w += kStackSpacing;
        w += itemSize(row_[i]).width();
    }
    const double pad = state_.size().padding;
    return {w + 2 * pad, rowHeight() + 2 * pad};
}

QSize ControlBarView::sizeHint() const {
    const QSizeF s = idealSize();
    return {static_cast<int>(std::ceil(s.width())), static_cast<int>(std::ceil(s.height()))};
}

void ControlBarView::modelChanged() {
    const int shown = barShown(faceInput());
    relayout(shown != shown_ && live() ? Change::face : Change::jump);
}

// Rebuilds the row for the present model. The old slots are needed to picture what leaves and to
// start the sliding controls from where they stand, so slots_ is replaced only after the new list
// is complete. The time is read once so that everything starts at the same instant.
void ControlBarView::relayout(Change change) {
    const double t = now();
    const bool reduce = ReducedMotion::isOn();
    const BarFaceInput in = faceInput();
    std::vector<BarItem> row = barRow(in, modeCount());
    shown_ = barShown(in);
    // Only a face change animates what comes and goes, and only on screen.
    const bool animated = change == Change::face && isVisible();
    // The static width() of this class hides QWidget's, hence the qualified call.
    const double half = QWidget::width() / 2.0;

    // A control that turns back before it arrived stops being a ghost.
    std::erase_if(ghosts_, [&](const Ghost& g) { return g.entering != contains(row, g.item); });
    for (const Slot& slot : slots_) {
        if (contains(row, slot.item)) continue;
        // The ghost is made before the widget is hidden, because addGhosts() takes a picture of a
        // leaving control only while it is visible.
        if (animated) addGhosts(slot.item, slot.widget, slotRect(slot, t).translated(-half, 0), false, t);
        if (slot.widget) slot.widget->hide();
    }

    row_ = row;
    for (const BarItem& item : row_) make(item);
    const QSizeF ideal = idealSize();
    const Motion motion = change == Change::face    ? Morph::faceMotion(reduce)
                          : change == Change::words ? (reduce ? Motion{} : Motion{Chrome::spring})
                                                    : Motion{};
    std::vector<Slot> next;
    // x counts from the plate's middle: an ideal width of 400 with padding 8 starts the row at
    // -192.
    double x = -ideal.width() / 2 + state_.size().padding;
    for (size_t i = 0; i < row_.size(); ++i) {
        const BarItem& item = row_[i];
        if (i > 0 && stacked(row_[i - 1], item)) x += kStackSpacing;
        const QSizeF size = itemSize(item);
        Slot slot;
        slot.item = item;
        slot.widget = widgetOf(item);
        slot.size =
            QSize(static_cast<int>(std::lround(size.width())), static_cast<int>(std::lround(size.height())));
        const auto old =
            std::find_if(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.item == item; });
        const bool entering = old == slots_.end();
        if (entering) {
            // A newcomer is given its place at once and only its look is animated; a control that
            // stays keeps its present motion and is given a new target.
            slot.x.reset(x);
        } else {
            slot.x = old->x;
            slot.x.set(x, t, motion);
        }
        // A control still on its way in from an earlier relayout stays hidden here; place() shows
        // it when its ghost is done.
        const bool ghosted = std::any_of(ghosts_.begin(), ghosts_.end(),
                                         [&](const Ghost& g) { return g.entering && g.item == item; });
        if (entering && animated) {
            if (slot.widget) {
                // The widget stays hidden while its ghost comes in, but gets its final size now so
                // that the picture is taken at that size.
                slot.widget->hide();
                slot.widget->resize(slot.size);
            }
            addGhosts(item, slot.widget, QRectF(QPointF(), QSizeF(slot.size)), true, t);
        } else if (slot.widget && !ghosted) {
            slot.widget->show();
        }
        next.push_back(std::move(slot));
        x += size.width();
    }
    // No slots means this is the first layout, and the plate then takes its width at once instead
    // of growing to it.
    if (slots_.empty())
        plateWidth_.reset(ideal.width());
    else
        plateWidth_.set(ideal.width(), t, motion);
    slots_ = std::move(next);

    const QSize size = sizeHint();
    // lastSize_ is empty on the first layout, so the callback is not run from the constructor.
    if (lastSize_ && *lastSize_ != size && resized_) resized_();
    lastSize_ = size;
    updateGeometry();
    place(t);
    if (moving() && !clock_) ticker_.start();
}

// Records what is to be drawn for a control that comes or goes. For a leaving one rect is relative
// to the plate's middle; for an entering one its corner is (0, 0), as the over layer takes the
// place from the slot. Era stops get one ghost each, with their own offsets and delays, while
// other items get a single one.
void ControlBarView::addGhosts(const BarItem& item, QWidget* widget, const QRectF& rect, bool entering,
                               double t) {
    const auto add = [&](QPixmap picture, QRectF at, std::optional<QRectF> part,
                         std::optional<Morph::Transition> transition) {
        Ghost g;
        g.item = item;
        g.widget = widget;
        g.picture = std::move(picture);
        g.rect = at;
        g.part = part;
        g.entering = entering;
        g.transition = transition;
        g.start = t;
        ghosts_.push_back(std::move(g));
    };
    auto* stops = qobject_cast<EraStops*>(widget);
    if (stops && !stops->stops().empty()) {
        // The stops gather from the middle of their row and leave from its ends.
        if (QLayout* layout = stops->layout()) layout->activate();
        const int count = static_cast<int>(stops->stops().size());
        for (int i = 0; i < count; ++i) {
            EraStop* stop = stops->stops()[static_cast<size_t>(i)];
            const EraStopMotion m = eraStopMotion(i, count, stops->stopWidth());
            const QRectF part(stop->geometry());
            add(entering || stops->isVisible() ? picture(*stop) : QPixmap(), part.translated(rect.topLeft()),
                part, Morph::Transition{{0, 0.7, 6, m.x}, m.enterDelay, m.leaveDelay});
        }
        if (!entering || !stops->isVisible()) {
            for (FrameReport* report : stops->findChildren<FrameReport*>()) report->refresh();
        }
        return;
    }
    QPixmap pixmap;
    // A control that leaves before it has arrived is still hidden; it gets an empty picture, as
    // there was no widget on screen to fade.
    if (widget && (entering || widget->isVisible())) pixmap = picture(*widget);
    add(pixmap, rect, std::nullopt, barTransition(item, modeCount()));
}

// Prepares the state for a new face; the row itself changes in the modelChanged() that follows.
// Clearing the active control closes a card tied to it, and the morphing flag keeps the glow at
// opacity 0 as its target until the timer, set to the length of the morph, clears it.
void ControlBarView::morph(bool to) {
    if (!live()) return;
    state_.setupShown = to;
    state_.erasShown = model_.eraLine();
    state_.setActive(std::nullopt);
    state_.setMorphing(true);
    if (state_.onMorph) state_.onMorph();
    refreshFaceControls();
    if (resized_) resized_();
    const int ms = static_cast<int>(std::lround(Morph::endSeconds(ReducedMotion::isOn()) * 1000));
    QTimer::singleShot(ms, this, [this] {
        state_.setMorphing(false);
        // Hover and glow are worked out again for the new row.
        QWidget* space = parentWidget() ? parentWidget() : this;
        const QPointF at = space->mapFromGlobal(QCursor::pos());
        // Taking the pointer away first makes the next call count as an arrival, so the anchor is
        // chosen afresh and the change is announced even when the mouse has not moved.
        state_.pointer(std::nullopt);
        if (ControlBarState::contains(state_.barFrame(), at)) state_.pointer(at);
    });
}

// setupShown and erasShown have no signal, so the controls with a refresh() are told by hand.
// Hidden controls are in widgets_ too and are refreshed along with the visible ones.
void ControlBarView::refreshFaceControls() {
    for (const auto& [item, w] : widgets_) {
        if (auto* c = qobject_cast<CloseButton*>(w)) c->refresh();
        if (auto* c = qobject_cast<SkipButton*>(w)) c->refresh();
        if (auto* c = qobject_cast<RecordSlot*>(w)) c->refresh();
        if (auto* c = qobject_cast<FrameButton*>(w)) c->refresh();
        if (auto* c = qobject_cast<ChooseSlot*>(w)) c->refresh();
        if (auto* c = qobject_cast<EraStops*>(w))
            for (EraStop* stop : c->stops()) stop->refresh();
    }
}

QRectF ControlBarView::slotRect(const Slot& slot, double now) const {
    const double pad = state_.size().padding;
    // Before the first place() the stored height is 0 and the row is measured instead. Controls
    // are centred in the row's height, dividers fill it.
    const double row = placedRowHeight_ > 0 ? placedRowHeight_ : rowHeight();
    const double h = slot.item.piece == BarPiece::divider ? row : slot.size.height();
    return {QWidget::width() / 2.0 + slot.x.value(now), pad + (row - h) / 2, double(slot.size.width()), h};
}

// united() with a null rectangle returns the other one, so a glow that comes up or goes out
// repaints just the one place. The margin of 2 covers edges softened by antialiasing.
void ControlBarView::glowMoved() {
    const ControlBarState::Drawn& drawn = state_.drawn();
    QRectF now;
    if (drawn.opacity > 0 && !drawn.rect.isEmpty()) now = drawn.rect.translated(-barFrameOf(*this).topLeft());
    // Only the glow's old and new places are painted again: the plate and the controls elsewhere
    // stay as they are, which keeps a flying glow cheap.
    const QRectF dirty = glowDrawn_.united(now);
    glowDrawn_ = now;
    if (!dirty.isEmpty()) glow_->update(dirty.toAlignedRect().adjusted(-2, -2, 2, 2));
}

Morph::Look ControlBarView::ghostLook(const Ghost& ghost, double now) const {
    const bool reduce = ReducedMotion::isOn();
    const double t = now - ghost.start;
    if (ghost.transition) return Morph::at(*ghost.transition, ghost.entering, reduce, t);
    return Morph::Look{Morph::fadeAt(ghost.entering, reduce, t)};
}

bool ControlBarView::ghostDone(const Ghost& ghost, double now) const {
    const bool reduce = ReducedMotion::isOn();
    const double t = now - ghost.start;
    if (ghost.transition) return Morph::done(*ghost.transition, ghost.entering, reduce, t);
    return Morph::fadeDone(ghost.entering, reduce, t);
}

bool ControlBarView::moving() const {
    const double t = now();
    if (!ghosts_.empty() || plateWidth_.moving(t)) return true;
    return std::any_of(slots_.begin(), slots_.end(), [t](const Slot& s) { return s.x.moving(t); });
}

void ControlBarView::place(double now) {
    const double pad = state_.size().padding;
    // Stored because slotRect() runs for each slot in every frame, and rowHeight() asks the row's
    // controls for their size hints.
    placedRowHeight_ = rowHeight();
    const QSize size(static_cast<int>(std::lround(plateWidth_.value(now))),
                     static_cast<int>(std::ceil(placedRowHeight_ + 2 * pad)));
    if (auto* root = qobject_cast<ControlBarRoot*>(parentWidget()))
        root->placeBar(size);
    else if (size != this->size())
        resize(size);
    // Shown after the erase is complete, since the test below has to see which ghosts of the same
    // control remain.
    std::vector<QWidget*> arrived;
    std::erase_if(ghosts_, [&](const Ghost& g) {
        if (!ghostDone(g, now)) return false;
        if (g.entering && g.widget) arrived.push_back(g.widget);
        return true;
    });
    for (QWidget* w : arrived) {
        // A control drawn in parts shows once its last part arrived.
        if (std::none_of(ghosts_.begin(), ghosts_.end(),
                         [w](const Ghost& g) { return g.entering && g.widget == w; }))
            w->show();
    }
    arrange(now);
}

void ControlBarView::arrange(double now) {
    std::vector<QRectF> places;
    places.reserve(slots_.size());
    for (const Slot& slot : slots_) {
        const QRectF r = slotRect(slot, now);
        places.push_back(r);
        if (!slot.widget) continue;
        // The position is rounded but the size is taken whole from the slot, so a sliding control
        // does not change by a pixel in width as it moves.
        slot.widget->setGeometry(QRect(
            QPoint(static_cast<int>(std::lround(r.x())), static_cast<int>(std::lround(r.y()))), slot.size));
    }
    // The layers draw the dividers and the controls on their way in or out: they are painted again
    // when a place changed or a morph is under way (and once after it), not when a control that
    // turned lit asked for a layout that changed nothing: that control repaints itself.
    const bool ghosts = !ghosts_.empty();
    if (places != arranged_ || ghosts || ghostsDrawn_) {
        glow_->update();
        over_->update();
    }
    arranged_ = std::move(places);
    ghostsDrawn_ = ghosts;
    moved();
}

void ControlBarView::moved() {
    // Controls made before the bar stood in its root do not see the bar move: their frames are
    // written again here, in the bar space.
    for (FrameReport* report : findChildren<FrameReport*>()) report->refresh();
    writeBarFrame();
}

void ControlBarView::tick() {
    place(now());
    if (!moving()) ticker_.stop();
}

void ControlBarView::writeBarFrame() {
    if (!live()) return;
    // A layout its canvas has let go of (replaced, waiting to be deleted) no longer speaks for the bar.
    if (auto* root = qobject_cast<ControlBarRoot*>(parentWidget())) {
        if (auto* canvas = qobject_cast<BarCanvas*>(root->parentWidget());
            canvas && canvas->hosting() != root)
            return;
    }
    const QRectF frame = barFrameOf(*this);
    if (frame != state_.barFrame()) state_.setBarFrame(frame);
}

bool ControlBarView::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    switch (event->type()) {
        case QEvent::LayoutRequest:
            // A control's size changed: in the setup the chips' widths spring.
            relayout(barInSetup(faceInput()) ? Change::words : Change::jump);
            break;
        case QEvent::Move:
        case QEvent::Show:
        case QEvent::ParentChange:
            moved();
            break;
        default:
            break;
    }
    return handled;
}

// Slots are relative to the middle, so a new width moves the controls. It calls arrange() and not
// place(), which would set the size again from within the resize.
void ControlBarView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const QRect all(QPoint(), event->size());
    backing_->setGeometry(all);
    glow_->setGeometry(all);
    over_->setGeometry(all);
    backing_->lower();
    over_->raise();
    arrange(now());
}

ControlBarRoot::ControlBarRoot(ControlBarView* bar, ControlBarState& state, QWidget* parent)
    : QWidget(parent), bar_(bar), state_(state) {
    setObjectName(QStringLiteral("controlBarRoot"));
    // Marked before the bar is put in: setParent() sends the bar a ParentChange event, upon which
    // moved() writes frames in the bar space.
    markBarSpace(*this);
    barSize_ = bar->size();
    bar->setParent(this);
    placeBar(bar->sizeHint());
    bar->show();
}

// Centres the bar sideways and puts it kBand below the top. With a root 800 wide and a bar of 500,
// x is 150; a bar wider than the root gets a negative x and sticks out on both sides.
void ControlBarRoot::placeBar(QSize size) {
    barSize_ = size;
    const QRect at((width() - size.width()) / 2, kBand, size.width(), size.height());
    if (bar_->geometry() != at) bar_->setGeometry(at);
}

QSize ControlBarRoot::sizeHint() const { return bar_->sizeHint() + QSize(0, kBand); }

void ControlBarRoot::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Uses the size last given to placeBar(), not the hint, so a resize of the root in the middle
    // of a motion leaves the bar's animated width alone.
    placeBar(barSize_);
}

}  // namespace orvane
