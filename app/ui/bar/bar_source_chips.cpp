/*
 * Builds the source, stage and style chips of the control bar and works out their titles, hints
 * and icons. Small functions turn the model's present source, style and record settings into text,
 * and a lambda on each chip calls them again when a model signal fires. Clicks go to the bar's
 * menus, except on the stage chip, which toggles the active control in ControlBarState. A
 * ChipPopover listens to that state and opens or closes the stage card to match, so the state and
 * not the click decides what is shown.
 */
#include "app/ui/bar/bar_source_chips.h"

#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QRegularExpression>
#include <QTimer>
#include <QWidget>
#include <map>

#include "app/model/app_model.h"
#include "app/model/desk_style.h"
#include "app/model/record_settings.h"
#include "app/ui/bar/bar_menus.h"
#include "app/ui/cards/record_stage_card.h"
#include "app/ui/kit/symbols.h"
#include "app/ui/kit/ui_text.h"

namespace orvane {

namespace {

using Control = ControlBarState::Control;
const QString kDot = QStringLiteral(" · ");

// Finds the listed camera whose id equals the source's text. The result points into the caller's
// vector and must not outlive it. Null means either that the source is no camera or that its id is
// not in the list.
const CameraInfo* cameraOf(const SourceChoice& source, const std::vector<CameraInfo>& cameras) {
    if (source.kind() != SourceChoice::Kind::camera) return nullptr;
    for (const CameraInfo& c : cameras)
        if (c.id == source.text()) return &c;
    return nullptr;
}

QString stageTitle(RecordSettings::Stage stage, const DeskStyle& style) {
    return modelText(title(stage, style.skin.has_value()));
}

QString stageChipTitle(RecordSettings::Stage stage, const DeskStyle& style) {
    return modelText(style.shortName) + kDot + stageTitle(stage, style).toLower();
}

constexpr RecordSettings::Stage kStages[] = {RecordSettings::Stage::desktop, RecordSettings::Stage::tidy,
                                             RecordSettings::Stage::backdrop, RecordSettings::Stage::alpha};

}  // namespace

QString sourceIcon(bool paused, const SourceChoice& source) {
    if (paused) return QStringLiteral("video.slash.fill");
    switch (source.kind()) {
        case SourceChoice::Kind::camera:
            return QStringLiteral("video.circle.fill");
        case SourceChoice::Kind::video:
            return QStringLiteral("film");
        case SourceChoice::Kind::test:
            return QStringLiteral("checkerboard.rectangle");
    }
    return QStringLiteral("video.circle.fill");
}

// The pattern asks for white space before the word, so "USB Camera" becomes "USB" while a bare
// "Camera" does not match and stays whole. A name such as " Camera" would be trimmed to nothing
// and falls back to the original.
QString trimCameraWord(const QString& name) {
    static const QRegularExpression word(
        QStringLiteral("\\s+(Camera|Камера)$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    QString trimmed = name;
    trimmed.replace(word, QString());
    return trimmed.isEmpty() ? name : trimmed;
}

// A pause outranks the source, so a paused bar shows the off text even for a video or the test
// picture. A camera whose id is not in the list gets the generic word.
QString sourceTitle(bool paused, const SourceChoice& source, const std::vector<CameraInfo>& cameras) {
    if (paused) return uiText("Камера выключена");
    switch (source.kind()) {
        case SourceChoice::Kind::video:
            return QFileInfo(modelText(source.text())).fileName();
        case SourceChoice::Kind::test:
            return uiText("Тестовая картинка");
        case SourceChoice::Kind::camera:
            break;
    }
    if (const CameraInfo* c = cameraOf(source, cameras)) return trimCameraWord(modelText(c->name));
    return uiText("Камера");
}

QString sourceHint(bool paused, const SourceChoice& source, const std::vector<CameraInfo>& cameras) {
    if (!paused)
        if (const CameraInfo* c = cameraOf(source, cameras)) return modelText(c->name);
    return sourceTitle(paused, source, cameras);
}

ChipContent stageChipContent(const AppModel& model) {
    const DeskStyle& style = DeskStyle::named(model.style());
    const RecordSettings::Stage stage = model.recordSettings().stage;
    ChipContent c;
    c.control = Control::stage;
    c.title = stageChipTitle(stage, style);
    // Pairs every style with every entry of kStages, so three styles would give 3 × 4 = 12 titles.
    // They come from the same function as the title shown, which keeps the spelling identical.
    for (const DeskStyle& s : DeskStyle::all())
        for (const RecordSettings::Stage st : kStages) c.titles.push_back(stageChipTitle(st, s));
    c.label = c.title;
    c.hint = uiText("В файле: сколько стола попадёт в дубль — %1", {stageTitle(stage, style)});
    return c;
}

ChipContent styleChipContent(const AppModel& model) {
    const DeskStyle& style = DeskStyle::named(model.style());
    ChipContent c;
    c.control = Control::style;
    c.title = modelText(style.shortName);
    for (const DeskStyle& s : DeskStyle::all()) c.titles.push_back(modelText(s.shortName));
    c.hint = uiText("Стиль: окна и стол, всегда на экране — %1", {modelText(style.title)});
    return c;
}

QString styleIcon(const AppModel& model) {
    const QString name = modelText(DeskStyle::named(model.style()).icon);
    if (Symbols::has(name)) return name;
    // Our symbols have no drawing of these yet; the nearest ones keep the chip from going blank.
    static const std::map<QString, QString> nearest{{"pc", "desktopcomputer"},
                                                    {"opticaldisc", "record.circle"},
                                                    {"mediastick", "rectangle.portrait"},
                                                    {"macwindow", "macwindow.on.rectangle"}};
    const auto it = nearest.find(name);
    return it != nearest.end() ? it->second : name;
}

// ---- Card popover that follows the active control

ChipPopover::ChipPopover(QWidget& chip, ControlBarState& state, Control control, BarPopover::CardBuilder card)
    : QObject(&chip), chip_(chip), state_(&state), control_(control), card_(std::move(card)) {
    connect(&state, &ControlBarState::activeChanged, this, &ChipPopover::sync);
    // Run once by hand, since the control may already be active when the popover is made and no
    // signal would tell of it.
    sync();
}

ChipPopover::~ChipPopover() {
    if (!popover_) return;
    // The callback goes first: closing with it still set would clear the active control in the
    // state merely because the chip is being deleted.
    popover_->onClose = nullptr;
    popover_->close();
}

BarPopover& ChipPopover::popover() {
    if (!popover_) {
        popover_ = std::make_unique<BarPopover>(card_);
        QPointer<ChipPopover> self(this);
        popover_->onClose = [self] {
            if (self && self->state_) orvane::card(*self->state_, self->control_)(false);
        };
    }
    return *popover_;
}

// Brings the card in line with the state and does nothing when the two already agree. The closing
// branch tests popover_ directly instead of calling popover(), which would build a card just to
// close it.
void ChipPopover::sync() {
    if (!state_) return;
    const bool open = orvane::card(*state_, control_)();
    if (open && !popover().isShown()) {
        // A click on the chip right after an outside click closed the card does not reopen it.
        if (!popover().toggle(QRectF(chip_.rect()), &chip_, state_->glassDark()))
            orvane::card(*state_, control_)(false);
    } else if (!open && popover_ && popover_->isShown()) {
        popover_->close();
    }
}

// ---- The chips

namespace {

// A click on the control that is already active clears it, a click on another one makes that one
// active. The guarded pointer turns a click after the state is gone into nothing.
std::function<void()> toggleActive(ControlBarState& state, Control control) {
    QPointer<ControlBarState> s(&state);
    return [s, control] {
        if (!s) return;
        s->setActive(s->active() == control ? std::nullopt : std::optional<Control>(control));
    };
}

}  // namespace

ControlChip* sourceChip(ControlBarState& state, AppModel& model, ControlBarMenus* menus, QWidget* parent) {
    QPointer<ControlBarMenus> m(menus);
    const auto title = [&model] { return sourceTitle(model.paused(), model.source(), model.cameras()); };
    const auto hint = [&model] { return sourceHint(model.paused(), model.source(), model.cameras()); };
    auto* c = chip(
        state, Control::camera, sourceIcon(model.paused(), model.source()), title(), hint(),
        [m] {
            if (m) m->camera();
        },
        parent);
    QPointer<ControlChip> self(c);
    auto refresh = [self, &model, &state, title, hint] {
        if (!self) return;
        ChipContent content;
        content.control = Control::camera;
        content.title = title();
        content.hint = hint();
        // These are the fixed phrases sourceTitle() can return, and the wording here has to follow
        // it; names of cameras and files are left out.
        content.keptWhole = {uiText("Камера выключена"), uiText("Тестовая картинка"), uiText("Камера")};
        self->setContent(std::move(content));
        self->setIcon(ChipIcon::symbol(sourceIcon(model.paused(), model.source()), state.size().icon));
    };
    // chip() was given the title, hint and icon but not keptWhole, so the first refresh supplies
    // it.
    refresh();
    QObject::connect(&model, &AppModel::pausedChanged, c, refresh);
    QObject::connect(&model, &AppModel::sourceChanged, c, refresh);
    QObject::connect(&model, &AppModel::camerasChanged, c, refresh);
    return c;
}

ControlChip* stageChip(ControlBarState& state, AppModel& model, ControlBarMenus* menus, QWidget* parent) {
    ChipContent content = stageChipContent(model);
    auto* c = new ControlChip(state, content, ChipIcon::symbol(styleIcon(model), state.size().icon),
                              toggleActive(state, Control::stage), parent);
    QPointer<ControlChip> self(c);
    auto refresh = [self, &model, &state] {
        if (!self) return;
        self->setContent(stageChipContent(model));
        self->setIcon(ChipIcon::symbol(styleIcon(model), state.size().icon));
    };
    QObject::connect(&model, &AppModel::styleChanged, c, refresh);
    QObject::connect(&model, &AppModel::recordSettingsChanged, c, refresh);

    QPointer<ControlBarState> s(&state);
    QPointer<AppModel> mp(&model);
    QPointer<ControlBarMenus> m(menus);
    // The stage card's way to the style card: leave the setup, then open the style card under
    // the normal bar's style chip once that bar is back.
    auto changeStyle = [s, mp, m] {
        if (s) s->setActive(std::nullopt);
        if (mp) emit mp->onSetupCancel();
        // The timer has no context object, so it fires even when this chip has been deleted by
        // then; that is why the menus are held by a guarded pointer.
        QTimer::singleShot(kStyleCardAfterMs, [m] {
            if (m) m->style();
        });
    };
    // The popover is a child of the chip and is deleted with it, so the pointer need not be kept.
    // The builder runs later, when the popover asks for its card, so the model captured by
    // reference has to be alive then.
    new ChipPopover(*c, state, Control::stage, [&model, changeStyle](BarPopover::Close) {
        return cardPlate(new StageCard(model, changeStyle));
    });
    return c;
}

ControlChip* styleChip(ControlBarState& state, AppModel& model, ControlBarMenus* menus, QWidget* parent) {
    QPointer<ControlBarMenus> m(menus);
    auto* c = new ControlChip(
        state, styleChipContent(model), ChipIcon::symbol(styleIcon(model), state.size().icon),
        [m] {
            if (m) m->style();
        },
        parent);
    // Greyed out and inert while the take is set up.
    auto* grey = new QGraphicsOpacityEffect(c);
    c->setGraphicsEffect(grey);
    // The effect is switched on only during the setup; a disabled effect lets the chip paint
    // directly rather than through an offscreen picture at opacity 1.0.
    const auto setup = [c, grey](bool on) {
        c->setEnabled(!on);
        grey->setOpacity(on ? 0.4 : 1.0);
        grey->setEnabled(on);
    };
    setup(model.recordSetup());
    QPointer<ControlChip> self(c);
    QObject::connect(&model, &AppModel::styleChanged, c, [self, &model, &state] {
        if (!self) return;
        self->setContent(styleChipContent(model));
        self->setIcon(ChipIcon::symbol(styleIcon(model), state.size().icon));
    });
    QObject::connect(&model, &AppModel::recordSetupChanged, c, setup);
    return c;
}

}  // namespace orvane
