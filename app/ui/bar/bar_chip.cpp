/*
 * Works out how a button of the bar looks at the bar's current step, draws it, and keeps the
 * state's map of control frames in line with the widgets on screen. A ChipLook is computed afresh
 * from the content and the state whenever it is needed, and sizing, painting and the cross-fade
 * read the same one, so they agree on widths and texts. Signals of the state lead back to a
 * repaint or a refresh. Frames travel the other way: a FrameReport filters the events of its view
 * and the view's ancestors and writes the result into the state. The space has to be marked before
 * frames are reported, or they are measured in the window until the next refresh.
 */
#include "app/ui/bar/bar_chip.h"

#include <QEvent>
#include <QPainter>
#include <QSet>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <utility>

#include "app/ui/kit/accessible.h"
#include "app/ui/kit/kit_paint.h"
#include "app/ui/kit/symbols.h"

namespace orvane {

namespace {

using Control = ControlBarState::Control;

constexpr double iconTitleSpacing = 7;
const QString kLabelDot = QStringLiteral(" · ");

// Declared ahead because labelWidth and drawTitle use it before its definition.
QFont chipFont(const ChipLook& look);

// A parted label's name with its dot, and its word.
std::pair<QString, QString> parts(const QString& text) {
    // The split is at the last dot, so a name may itself hold one: "A · B · C" gives "A · B · "
    // and "C". Without a dot the lead is empty and the whole text is the word.
    const qsizetype at = text.lastIndexOf(kLabelDot);
    if (at < 0) return {{}, text};
    return {text.left(at + kLabelDot.size()), text.mid(at + kLabelDot.size())};
}

// A parted label is measured in two fonts, as drawTitle draws it, because the word's medium weight
// has a width of its own.
double labelWidth(const ChipLook& look, const QString& text) {
    if (!look.parted) return textWidth(chipFont(look), text);
    const auto [lead, word] = parts(text);
    return textWidth(chipFont(look), lead) + textWidth(kitFont(look.fontSize, KitWeight::medium), word);
}

// Draws a whole title at `x`, its parts in their own colours and weights when parted; `fade`
// scales every colour's opacity.
void drawTitle(QPainter& p, const ChipLook& look, Scheme scheme, double x, double y, double lineH,
               const QString& text, const QColor& tint, double fade) {
    const QFont font = chipFont(look);
    const auto pen = [&](const QColor& c) { p.setPen(withOpacity(c, fade)); };
    if (!look.parted) {
        p.setFont(font);
        pen(tint);
        // The rectangle is 1 wider than the measured text. The parted branch below does the same,
        // but moves x by the bare measure, so the extra point never shows as a gap between parts.
        drawTextLine(p, QRectF(x, y, textWidth(font, text) + 1, lineH), Qt::AlignLeft | Qt::AlignVCenter, text);
        return;
    }
    const auto [lead, word] = parts(text);
    // The lead ends with the separator, so taking its length off leaves the bare name, which is
    // drawn apart from the dot in its own colour.
    const qsizetype dot = lead.size() - kLabelDot.size();
    const QString name = lead.left(dot);
    // The name keeps the secondary ink whether the chip is lit or not; the dot is 0.3 of the
    // chip's own ink, so it dims with the chip.
    const double lit = look.lit ? 1.0 : 0.62;
    p.setFont(font);
    pen(Chrome::sub(scheme));
    drawTextLine(p, QRectF(x, y, textWidth(font, name) + 1, lineH), Qt::AlignLeft | Qt::AlignVCenter, name);
    x += textWidth(font, name);
    pen(Chrome::inkAt(scheme, 0.3 * lit));
    drawTextLine(p, QRectF(x, y, textWidth(font, kLabelDot) + 1, lineH), Qt::AlignLeft | Qt::AlignVCenter, kLabelDot);
    x += textWidth(font, kLabelDot);
    const QFont medium = kitFont(look.fontSize, KitWeight::medium);
    p.setFont(medium);
    pen(tint);
    drawTextLine(p, QRectF(x, y, textWidth(medium, word) + 1, lineH), Qt::AlignLeft | Qt::AlignVCenter, word);
}

// The widgets named as the bar space. A set, not a property: frames and the glow ask up through
// their ancestors on every move and frame, and a property is found by name among all of a widget's.
QSet<const QWidget*>& barSpaces() {
    // The set holds bare addresses used as keys; markBarSpace takes an address out again when its
    // widget is destroyed.
    static QSet<const QWidget*> spaces;
    return spaces;
}

QFont chipFont(const ChipLook& look) { return kitFont(look.fontSize, KitWeight::regular); }

double titleExtent(const ChipLook& look) {
    switch (look.title) {
        case ChipLook::Title::none:
            return 0;
        case ChipLook::Title::whole:
            return std::ceil(labelWidth(look, look.text));
        case ChipLook::Title::cut:
            return look.titleWidth;
    }
    return 0;
}

// The nearest ancestor named as the bar space, else the window.
QWidget* barSpaceOf(QWidget& view) {
    // The walk starts at the parent, so a view that is itself marked is still measured in
    // something around it. A view without a parent gets itself back from window().
    for (QWidget* w = view.parentWidget(); w; w = w->parentWidget()) {
        if (isBarSpace(w)) return w;
    }
    return view.window();
}

}  // namespace

ChipLook chipLook(const ChipContent& content, const ControlBarState& state) {
    const ControlBarState::Metrics& size = state.size();
    ChipLook look;
    look.lit = state.lit() == content.control;
    look.padding = size.step == 0 ? 14 : 11;
    look.height = size.tall;
    look.fontSize = size.font;
    look.tooltip = content.hint.value_or(content.title);
    // No width for this control at the current step means there is no room for a title: the look
    // stays at none with an empty text, and the chip shows its icon alone. The tooltip is set
    // before this and remains.
    if (const auto width = size.title(content.control)) {
        // For a chip with a list of titles the step's width only tells that there is room; the
        // number itself is not used. The list counts just by being non-empty.
        if (!content.titles.empty()) {
            look.title = ChipLook::Title::whole;
            look.text = content.label.value_or(content.title);
            look.parted = content.label && content.label->contains(kLabelDot);
        } else {
            look.title = ChipLook::Title::cut;
            look.text = content.title;
            look.titleWidth = *width;
            // The frame grows to the widest kept title, whichever title is shown now: a step width
            // of 90 and a kept title measuring 96.3 give 97. The font size must already be set in
            // the look, since the measuring font comes from it.
            for (const QString& kept : content.keptWhole)
                look.titleWidth = std::max(look.titleWidth, std::ceil(textWidth(chipFont(look), kept)));
        }
    }
    return look;
}

ChipIcon ChipIcon::symbol(const QString& name, double points) {
    // The name is captured by value, as the icon's paint function outlives this call.
    return {QSizeF(points, points), [name](QPainter& p, const QRectF& box, const QColor& tint) {
                Symbols::paint(p, box, name, tint, Symbols::Weight::regular);
            }};
}

ControlChip::ControlChip(ControlBarState& state, ChipContent content, ChipIcon icon,
                         std::function<void()> open, QWidget* parent)
    : KitControl(parent),
      state_(&state),
      content_(std::move(content)),
      icon_(std::move(icon)),
      open_(std::move(open)) {
    track(change_);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::TabFocus);
    // Only a change of the lit control repaints; the pointer moves far more often than that.
    auto relight = [this, lit = std::make_shared<bool>(false)] {
        const bool now = state_ && state_->lit() == content_.control;
        if (now == *lit) return;
        *lit = now;
        update();
    };
    // The three connections hold copies of the lambda, but the copies share one remembered flag
    // through the pointer, so a change announced by two signals repaints once.
    connect(&state, &ControlBarState::pointerChanged, this, relight);
    connect(&state, &ControlBarState::activeChanged, this, relight);
    connect(&state, &ControlBarState::morphingChanged, this, relight);
    // A new step can change the height, the padding, the font and whether there is a title, so it
    // needs the full refresh and not just a repaint.
    connect(&state, &ControlBarState::sizeChanged, this, [this] { refresh(); });
    // The chip is not visible yet, so this writes no frame; the Show event does that later.
    report(*this, content_.control, state, true);
    refresh();
}

void ControlChip::setContent(ChipContent content) {
    const ChipLook before = look();
    // The control is fixed for life: the frame report was created with it and would go on writing
    // the old entry if the content named another.
    content.control = content_.control;
    content_ = std::move(content);
    const ChipLook after = look();
    // Only a change from one whole title to another fades. Cut titles and chips without a title
    // switch at once.
    if (before.title == ChipLook::Title::whole && after.title == ChipLook::Title::whole &&
        before.text != after.text) {
        // A change in the middle of a fade starts over from 0 with the latest text fading out; the
        // one before it is dropped.
        fadingTitle_ = before.text;
        change_.reset(0);
        animate(change_, 1, Chrome::spring);
    }
    refresh();
}

void ControlChip::setIcon(ChipIcon icon) {
    icon_ = std::move(icon);
    // The icon affects the width hint but not the height, so the layout is asked again and the
    // rest of refresh is not needed.
    updateGeometry();
    update();
}

void ControlChip::refresh() {
    const ChipLook l = look();
    setToolTip(l.tooltip);
    // The accessible name comes from the content, not the look, so it stays when the bar is too
    // short to show the title.
    setAccessible(*this, content_.label.value_or(content_.title), QAccessible::Button);
    setFixedHeight(static_cast<int>(std::ceil(l.height)));
    updateGeometry();
    update();
}

QString ControlChip::shownTitle() const {
    const ChipLook l = look();
    if (l.title != ChipLook::Title::cut) return l.title == ChipLook::Title::whole ? l.text : QString();
    return elidedText(chipFont(l), l.text, Qt::ElideMiddle, l.titleWidth);
}

// With a padding of 14, an icon 20 wide and a whole title 62 wide this is 2 * 14 + 20 + 7 + 62 =
// 117. The spacing counts only when there is a title.
QSize ControlChip::sizeHint() const {
    const ChipLook l = look();
    double width = 2 * l.padding + icon_.size.width();
    if (l.title != ChipLook::Title::none) width += iconTitleSpacing + titleExtent(l);
    return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(l.height)));
}

void ControlChip::activate() {
    if (open_) open_();
}

void ControlChip::paintEvent(QPaintEvent*) {
    const ChipLook l = look();
    const Scheme s = scheme();
    const QColor tint = l.lit ? Chrome::ink(s) : Chrome::dim(s, 0.62);

    const double title = l.title == ChipLook::Title::none ? 0 : iconTitleSpacing + titleExtent(l);
    const double content = icon_.size.width() + title;
    // Icon and title are centred as one block of the widths sizeHint uses: in a chip 117 wide the
    // block of 89 starts at 14, which is the padding. A wider chip shares the surplus between both
    // sides.
    double x = (width() - content) / 2;
    const double midY = height() / 2.0;

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    if (icon_.paint) {
        const QRectF box(x, midY - icon_.size.height() / 2, icon_.size.width(), icon_.size.height());
        icon_.paint(p, box, tint);
    }
    if (l.title == ChipLook::Title::none) return;

    x += icon_.size.width() + iconTitleSpacing;
    const QFont font = chipFont(l);
    p.setFont(font);
    const double lineH = lineHeight(font);
    const double top = midY - lineH / 2;
    // The value rests at 1, and during a fade it runs from 0 to 1: the old title is drawn at 1 -
    // shown and the new one over it at shown. The clamps keep the opacity in range if the spring
    // passes its end.
    const double shown = change_.value(now());
    if (shown < 1 && !fadingTitle_.isEmpty()) drawTitle(p, l, s, x, top, lineH, fadingTitle_, tint, 1 - shown);
    if (l.title == ChipLook::Title::whole) {
        drawTitle(p, l, s, x, top, lineH, shownTitle(), tint, std::clamp(shown, 0.0, 1.0));
        return;
    }
    p.setFont(font);
    p.setPen(withOpacity(tint, std::clamp(shown, 0.0, 1.0)));
    drawTextLine(p, QRectF(x, top, titleExtent(l), lineH), Qt::AlignLeft | Qt::AlignVCenter, shownTitle());
}

ControlChip* chip(ControlBarState& state, Control control, const QString& title, std::vector<QString> titles,
                  std::optional<QString> label, std::optional<QString> hint, std::function<void()> open,
                  ChipIcon icon, QWidget* parent) {
    ChipContent content;
    content.control = control;
    content.title = title;
    content.titles = std::move(titles);
    content.label = std::move(label);
    content.hint = std::move(hint);
    return new ControlChip(state, std::move(content), std::move(icon), std::move(open), parent);
}

ControlChip* chip(ControlBarState& state, Control control, const QString& icon, const QString& title,
                  std::optional<QString> hint, std::function<void()> open, QWidget* parent) {
    // The empty list makes this a chip with a cut title. The icon's size is read once, here;
    // another size later has to come through setIcon.
    return chip(state, control, title, {}, std::nullopt, std::move(hint), std::move(open),
                ChipIcon::symbol(icon, state.size().icon), parent);
}

bool isBarSpace(const QWidget* widget) { return barSpaces().contains(widget); }

void markBarSpace(QWidget& widget) {
    // A second call for the same widget stops here, so the destroyed signal is connected once.
    if (barSpaces().contains(&widget)) return;
    barSpaces().insert(&widget);
    // Without this a later widget created at the same address would pass for a bar space. The
    // pointer serves only as a key and is not followed, as the widget is already being destroyed.
    QObject::connect(&widget, &QObject::destroyed, [w = &widget] { barSpaces().remove(w); });
}

QRectF barFrameOf(QWidget& view) {
    QWidget* space = barSpaceOf(view);
    // This is a view that is its own window with no space above it; its frame starts at the
    // origin. Otherwise the offsets up to the space add up: a view at (10, 4) in a container at
    // (100, 0) is reported at (110, 4).
    if (space == &view) return QRectF(QPointF(), view.size());
    return QRectF(view.mapTo(space, QPoint(0, 0)), view.size());
}

// The view is the parent of the report, so the report is deleted with it and the plain pointer to
// the view stays valid while events arrive.
FrameReport::FrameReport(QWidget& view, Control control, ControlBarState& state, bool condition)
    : QObject(&view), view_(&view), control_(control), state_(&state), condition_(condition) {
    view.installEventFilter(this);
    watchAncestors();
    refresh();
}

// This runs while the view is being destroyed; remove uses the state and the written frame and
// leaves the view alone.
FrameReport::~FrameReport() { remove(); }

void FrameReport::setCondition(bool condition) {
    if (condition == condition_) return;
    condition_ = condition;
    refresh();
}

// A container that moves carries the view along without a move event for the view, so the
// ancestors below the space are watched too. The space itself is left out, since its own position
// does not change frames inside it. The old filters go first, so former ancestors no longer cause
// refreshes.
void FrameReport::watchAncestors() {
    for (const auto& a : ancestors_) {
        if (a) a->removeEventFilter(this);
    }
    ancestors_.clear();
    QWidget* space = barSpaceOf(*view_);
    for (QWidget* w = view_->parentWidget(); w && w != space; w = w->parentWidget()) {
        w->installEventFilter(this);
        ancestors_.emplace_back(w);
    }
}

void FrameReport::remove() {
    if (!state_ || !written_) return;
    // Another view may have taken over the control's entry since; leave that one alone.
    const auto it = state_->frames.find(control_);
    if (it != state_->frames.end() && it->second == *written_) state_->frames.erase(it);
    written_.reset();
}

void FrameReport::refresh() {
    if (!state_) return;
    // isVisible is also false while an ancestor is hidden, so the entry exists only for a view
    // that is really shown.
    if (!condition_ || !view_->isVisible()) {
        remove();
        return;
    }
    const QRectF frame = barFrameOf(*view_);
    state_->frames[control_] = frame;
    // Kept so that remove can tell its own entry from one another view wrote for the same control.
    written_ = frame;
}

bool FrameReport::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        // The view or a watched ancestor got a new parent, so the chain above may differ and even
        // the space may be another one. The ancestors are collected anew before the frame is
        // measured.
        case QEvent::ParentChange:
            watchAncestors();
            refresh();
            break;
        case QEvent::Show:
        case QEvent::Move:
        case QEvent::Resize:
            refresh();
            break;
        case QEvent::Hide:
            // Hiding an ancestor sends the view a Hide of its own, so the ancestors' Hide events
            // need no handling.
            if (watched == view_) remove();
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

FrameReport* report(QWidget& view, Control control, ControlBarState& state, bool condition) {
    return new FrameReport(view, control, state, condition);
}

Binding<bool> card(ControlBarState& state, Control control) {
    // The binding may outlive the state: reading then gives false and writing does nothing.
    QPointer<ControlBarState> s(&state);
    return {[s, control] { return s && s->active() == control; },
            [s, control](bool open) {
                if (!s) return;
                if (open) {
                    // Opening replaces whichever control was active. If the card of A writes false
                    // after B has become active, the check below leaves B open.
                    s->setActive(control);
                } else if (s->active() == control) {
                    s->setActive(std::nullopt);
                }
            }};
}

void cardScheme(QWidget& view, bool dark, GlassLook look) {
    // The other looks return before any scheme is forced.
    if (look != GlassLook::system) return;
    forceScheme(view, dark ? Scheme::dark : Scheme::light);
}

}  // namespace orvane
