/*
 * Builds the two bar chips for what a recording will contain: a text-only file chip painted here
 * and a sound chip made from the shared ControlChip. Both read the model's record settings and
 * rebuild their text when the model signals a change. A click does not open a card itself: it sets
 * or clears the active control in the shared ControlBarState, and a ChipPopover tied to that state
 * and control holds the card. The small text functions at the top keep titles, icons and tooltips
 * apart from the widgets.
 */
#include "app/ui/bar/bar_file_chips.h"

#include <QPainter>
#include <cmath>
#include <memory>

#include "app/model/app_model.h"
#include "app/ui/bar/bar_popover.h"
#include "app/ui/bar/bar_source_chips.h"
#include "app/ui/cards/record_file_card.h"
#include "app/ui/cards/record_file_label.h"
#include "app/ui/cards/record_sound_card.h"
#include "app/ui/kit/accessible.h"
#include "app/ui/kit/chrome.h"
#include "app/ui/kit/kit_paint.h"
#include "app/ui/kit/ui_text.h"

namespace orvane {

namespace {

using Control = ControlBarState::Control;
using Sound = RecordSettings::Sound;
constexpr double kFileChipDot = 6;
const QColor kOrange(255, 149, 0);

// A click on the control that is already active clears it, and a click while another control is
// active replaces that one, so at most one card is active. A null state, as from a cleared
// QPointer, makes the click do nothing.
void toggle(ControlBarState* state, Control control) {
    if (!state) return;
    // The explicit optional is needed because std::nullopt and a bare Control have no common type
    // for the conditional.
    state->setActive(state->active() == control ? std::nullopt : std::optional<Control>(control));
}

}  // namespace

QString fileChipText(Size pixels, std::int64_t fps) {
    return FileLabel::shortText(pixels) + QStringLiteral(" · ") + QString::number(fps);
}

QString fileChipHint(bool heavy) {
    return heavy ? uiText("Тяжело для этого компьютера — выбери 30 FPS или «Соцсети»")
                 : uiText("Файл: качество и кадров в секунду");
}

QString soundChipTitle(Sound sound) {
    // Only `both` has its own wording here, while soundChipHint() uses title() for each choice, so
    // a change of wording may touch both places.
    return sound == Sound::both ? uiText("Звук + микрофон") : uiText(title(sound).c_str());
}

QString soundChipIcon(Sound sound) {
    switch (sound) {
        case Sound::none:
            return QStringLiteral("waveform.slash");
        case Sound::system:
            return QStringLiteral("waveform");
        case Sound::microphone:
            return QStringLiteral("mic");
        case Sound::both:
            return QStringLiteral("waveform.badge.mic");
    }
    // Reached only by a value outside the enum; leaving out a default case lets the compiler warn
    // when a new choice has no icon.
    return QStringLiteral("waveform");
}

QString soundChipHint(Sound sound) {
    return uiText("Звук: %1 — что попадёт в файл", {uiText(title(sound).c_str())});
}

ChipContent soundChipContent(Sound sound) {
    ChipContent c;
    c.control = Control::soundCard;
    c.title = soundChipTitle(sound);
    // All four titles travel with the current one, so a new Sound value has to be added to this
    // list too.
    for (const Sound s : {Sound::none, Sound::system, Sound::microphone, Sound::both})
        c.titles.push_back(soundChipTitle(s));
    c.hint = soundChipHint(sound);
    return c;
}

// ---- File chip

FileChip::FileChip(ControlBarState& state, AppModel& model, QWidget* parent)
    : KitControl(parent), state_(&state), model_(model) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::TabFocus);
    // Each of these signals can change the text, the weight or the height, so refresh() reads
    // everything again and ignores the signal's arguments.
    connect(&model, &AppModel::recordSettingsChanged, this, [this] { refresh(); });
    connect(&model, &AppModel::takeShapeChanged, this, [this] { refresh(); });
    connect(&model, &AppModel::recordSetupScreenChanged, this, [this] { refresh(); });
    connect(&state, &ControlBarState::sizeChanged, this, [this] { refresh(); });
    // Only a change of the lit control repaints; the pointer moves far more often than that.
    auto relight = [this, was = std::make_shared<bool>(false)] {
        // `was` is shared because each connect() copies the lambda: all three copies must compare
        // with the same last value, or one of them would judge by a stale one.
        if (lit() == *was) return;
        *was = lit();
        update();
    };
    connect(&state, &ControlBarState::activeChanged, this, relight);
    connect(&state, &ControlBarState::pointerChanged, this, relight);
    connect(&state, &ControlBarState::morphingChanged, this, relight);
    report(*this, Control::file, state, true);
    refresh();
}

QString FileChip::text() const {
    return fileChipText(FileLabel::pixels(model_), model_.recordSettings().fps);
}
bool FileChip::heavy() const { return FileLabel::heavy(model_); }
bool FileChip::lit() const { return state_ && state_->lit() == Control::file; }

QSize FileChip::sizeHint() const {
    const double font = state_ ? state_->size().font : 13.5;
    // A missing state falls back to 14, the same padding as step 0; every other step uses 11.
    const double pad = state_ && state_->size().step != 0 ? 11 : 14;
    const double tall = state_ ? state_->size().tall : 48;
    const QFont f = kitFont(font);
    // Rounded up so that a fraction of a pixel never cuts the text: 80.3 of text at step 0 gives
    // 80.3 + 28 = 108.3, so 109.
    return QSize(static_cast<int>(std::ceil(textWidth(f, text()) + 2 * pad)), static_cast<int>(tall));
}

void FileChip::refresh() {
    setToolTip(fileChipHint(heavy()));
    setAccessible(*this, text(), QAccessible::Button);
    // Only the height is fixed here; updateGeometry() then tells the layout that the preferred
    // width may have changed with the text.
    setFixedHeight(sizeHint().height());
    updateGeometry();
    update();
}

void FileChip::activate() { toggle(state_, Control::file); }

void FileChip::paintEvent(QPaintEvent*) {
    const Scheme s = scheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const double font = state_ ? state_->size().font : 13.5;
    const QFont f = kitFont(font);
    p.setFont(f);
    p.setPen(lit() ? Chrome::ink(s) : Chrome::dim(s, 0.62));
    const QString t = text();
    const double w = textWidth(f, t);
    const double lineH = lineHeight(f);
    // Centres the text by its measured width; the extra pixel keeps rounding from clipping the
    // last glyph.
    const QRectF box((width() - w) / 2, (height() - lineH) / 2, w + 1, lineH);
    drawTextLine(p, box, Qt::AlignLeft | Qt::AlignVCenter, t);
    // The warning dot is always there; only its opacity changes, so the size stays.
    const QRectF dot(box.left() + w - kFileChipDot / 2 + 4, box.top() - kFileChipDot / 2 - 5 + 3,
                     kFileChipDot, kFileChipDot);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(kOrange, heavy() ? 1 : 0));
    p.drawEllipse(dot);
}

FileChip* fileChip(ControlBarState& state, AppModel& model, QWidget* parent) {
    auto* c = new FileChip(state, model, parent);
    // The card builder holds the model by reference, so the model has to outlive the popover.
    new ChipPopover(*c, state, Control::file,
                    [&model](BarPopover::Close) { return cardPlate(new FileCard(model)); });
    return c;
}

ControlChip* soundChip(ControlBarState& state, AppModel& model, QWidget* parent) {
    const Sound sound = model.recordSettings().sound;
    // The click handler holds a QPointer, so a click after the state is gone reaches toggle() as
    // null and is ignored.
    QPointer<ControlBarState> s(&state);
    auto* c = new ControlChip(
        state, soundChipContent(sound), ChipIcon::symbol(soundChipIcon(sound), state.size().icon),
        [s] { toggle(s, Control::soundCard); }, parent);
    QPointer<ControlChip> self(c);
    // The chip is the connection's context, so Qt drops the connection when the chip is destroyed.
    QObject::connect(&model, &AppModel::recordSettingsChanged, c, [self, &state](const RecordSettings& r) {
        if (!self) return;
        self->setContent(soundChipContent(r.sound));
        // The icon size is read again at each change because the bar's step may differ from the
        // one the chip was built at.
        self->setIcon(ChipIcon::symbol(soundChipIcon(r.sound), state.size().icon));
    });
    new ChipPopover(*c, state, Control::soundCard,
                    [&model](BarPopover::Close) { return cardPlate(new SoundCard(model)); });
    return c;
}

}  // namespace orvane
