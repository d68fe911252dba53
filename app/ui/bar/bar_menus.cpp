/*
 * Opens what the bar's buttons show: menus built from rows, and cards held in popovers. For a
 * menu, buildBarMenu() turns rows into a QMenu painted by BarMenuStyle, and open() places it by
 * its control's reported frame and waits until it closes. For a card, toggleCard() creates a
 * BarPopover on first use, keeps it for later clicks and returns without waiting, so the cleanup
 * comes through onClose. Both paths mark the control active in the shared bar state on opening and
 * clear it, with the pointer, on closing. Both need `anchor`, the widget in whose coordinates the
 * frames are given, and do nothing without it.
 */
#include "app/ui/bar/bar_menus.h"

#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QScreen>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>
#include <cmath>

#include "app/desktop/own_wallpapers.h"
#include "app/model/app_model.h"
#include "app/model/video_picker.h"
#include "app/ui/bar/bar_actions.h"
#include "app/ui/cards/style_card.h"
#include "app/ui/kit/chrome.h"
#include "app/ui/kit/kit_paint.h"
#include "app/ui/kit/symbols.h"
#include "app/ui/kit/ui_text.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"

namespace orvane {

// ---- Menu items and the menus' look

ActionMenuItem::ActionMenuItem(const QString& title, const QString& keyEquivalent, std::function<void()> run,
                               QObject* parent)
    : QAction(title, parent), run(std::move(run)) {
    // PortableText makes the key string parse the same way whatever the platform or language.
    if (!keyEquivalent.isEmpty()) setShortcut(QKeySequence(keyEquivalent, QKeySequence::PortableText));
    connect(this, &QAction::triggered, this, &ActionMenuItem::runAction);
}

void ActionMenuItem::runAction() {
    // Calling an empty std::function would throw, so an item without an action does nothing.
    if (run) run();
}

namespace {

constexpr double kFontPoints = 13;
constexpr double kSubtitlePoints = 11;
constexpr double kHeaderPoints = 11;
constexpr int kRowHeight = 24;
// The title row of 24 plus 14 for the second line.
constexpr int kSubtitleRowHeight = 38;
constexpr int kHeaderHeight = 22;
constexpr int kSeparatorHeight = 9;
// Reserved in every item row, checked or not, so that the titles line up.
constexpr int kCheckColumn = 22;
constexpr int kIconColumn = 22;
constexpr int kSymbolPixels = 16;

// The title and the subtitle travel in the item's text, on two lines; the shortcut after a tab.
struct ItemText {
    QString title;
    QString subtitle;
    QString shortcut;
};

// The tab is looked for first because the shortcut follows both lines: "Save\nAs video\tCtrl+S"
// splits into the title "Save", the subtitle "As video" and the shortcut "Ctrl+S". Missing parts
// stay empty.
ItemText splitText(const QString& text) {
    ItemText t;
    const qsizetype tab = text.indexOf('\t');
    const QString lines = tab < 0 ? text : text.left(tab);
    if (tab >= 0) t.shortcut = text.mid(tab + 1);
    const qsizetype nl = lines.indexOf('\n');
    t.title = nl < 0 ? lines : lines.left(nl);
    if (nl >= 0) t.subtitle = lines.mid(nl + 1);
    return t;
}

Scheme menuScheme(const QWidget* widget) { return schemeOf(widget); }

// The bar's menus drawn on our own terms: a dark plate, a check column, our symbols, a second
// line for subtitles and section headers in small dim capitals of the text.
class BarMenuStyle : public QProxyStyle {
public:
    // Whatever is not overridden below falls through to Fusion, which looks alike on every
    // platform; the proxy takes ownership of it.
    BarMenuStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        switch (metric) {
            // Leaves room for the one-pixel frame that drawPrimitive() draws.
            case PM_MenuPanelWidth:
                return 1;
            case PM_MenuHMargin:
                return 5;
            case PM_MenuVMargin:
                return 5;
            case PM_SmallIconSize:
                return kSymbolPixels;
            default:
                return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element == PE_PanelMenu || element == PE_FrameMenu) {
            const Scheme scheme = menuScheme(widget);
            painter->save();
            painter->fillRect(option->rect, scheme == Scheme::dark ? grey(0.16) : grey(0.97));
            painter->setPen(QPen(Chrome::inkAt(scheme, 0.16), 1));
            // The half-pixel inset puts the one-pixel pen on pixel centres, so the frame stays
            // sharp and inside the rectangle.
            painter->drawRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5));
            painter->restore();
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (element != CE_MenuItem || item == nullptr) {
            // Left unpainted so that the plate below shows through.
            if (element == CE_MenuEmptyArea) return;
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        const Scheme scheme = menuScheme(widget);
        const QRectF r = item->rect;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // QMenu reports plain separators and section headers as the same type; only the text tells
        // them apart.
        if (item->menuItemType == QStyleOptionMenuItem::Separator) {
            if (item->text.isEmpty()) {
                painter->setPen(QPen(Chrome::inkAt(scheme, 0.14), 1));
                // Snaps the line to a pixel centre: a row of 9 starting at 0 has its centre at
                // 4.5, which floors to 4 and gives 4.5.
                const double y = std::floor(r.center().y()) + 0.5;
                painter->drawLine(QPointF(r.left() + 8, y), QPointF(r.right() - 8, y));
            } else {
                painter->setFont(kitFont(kHeaderPoints, KitWeight::semibold));
                painter->setPen(Chrome::dim(scheme, 0.55));
                painter->drawText(r.adjusted(10, 0, -10, 0), Qt::AlignLeft | Qt::AlignBottom, item->text);
            }
            painter->restore();
            return;
        }
        const bool enabled = item->state & State_Enabled;
        // A disabled row is never highlighted, even when the menu selects it.
        const bool selected = enabled && (item->state & State_Selected);
        if (selected) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(QColor::fromRgbF(0.2, 0.42, 0.86));
            painter->drawPath(roundedPath(r.adjusted(1, 0, -1, 0), 5));
        }
        const QColor ink = selected  ? QColor(Qt::white)
                           : enabled ? Chrome::ink(scheme)
                                     : Chrome::inkAt(scheme, 0.3);
        // Centred on kRowHeight rather than on the row's own height, so in a taller row with a
        // subtitle the mark stays level with the title. The icon and the submenu arrow follow the
        // same rule.
        if (item->checked)
            Symbols::paint(*painter, QRectF(r.left() + 6, r.top() + (kRowHeight - 12) / 2.0, 12, 12),
                           "checkmark", ink, Symbols::Weight::semibold);
        double x = r.left() + kCheckColumn;
        // maxIconWidth belongs to the whole menu: once one row has an icon, the others step over
        // the column too and the titles stay aligned.
        if (item->maxIconWidth > 0) {
            if (!item->icon.isNull()) {
                const QRect box(int(x), int(r.top() + (kRowHeight - kSymbolPixels) / 2.0), kSymbolPixels,
                                kSymbolPixels);
                item->icon.paint(painter, box, Qt::AlignCenter, enabled ? QIcon::Normal : QIcon::Disabled);
            }
            x += kIconColumn;
        }
        const ItemText text = splitText(item->text);
        painter->setFont(kitFont(kFontPoints));
        painter->setPen(ink);
        const QRectF titleBox(x, r.top(), r.right() - x - 8, kRowHeight);
        painter->drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, text.title);
        if (!text.subtitle.isEmpty()) {
            painter->setFont(kitFont(kSubtitlePoints));
            painter->setPen(selected ? QColor(255, 255, 255, 200) : Chrome::dim(scheme, 0.55));
            // The second line starts 6 above the end of the title row to sit close to the title:
            // it covers 18 to 32 of the row's 38.
            painter->drawText(
                QRectF(x, r.top() + kRowHeight - 6, r.right() - x - 8, kSubtitleRowHeight - kRowHeight),
                Qt::AlignLeft | Qt::AlignVCenter, text.subtitle);
        }
        if (!text.shortcut.isEmpty()) {
            painter->setFont(kitFont(kFontPoints));
            painter->setPen(selected ? QColor(255, 255, 255, 200) : Chrome::dim(scheme, 0.5));
            painter->drawText(QRectF(r.left(), r.top(), r.width() - 12, kRowHeight),
                              Qt::AlignRight | Qt::AlignVCenter, text.shortcut);
        }
        if (item->menuItemType == QStyleOptionMenuItem::SubMenu)
            Symbols::paint(*painter, QRectF(r.right() - 18, r.top() + (kRowHeight - 10) / 2.0, 10, 10),
                           "chevron.right", ink);
        painter->restore();
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        // The widths below have to follow the columns of drawControl(); a column changed in one
        // place must change in the other, or text gets cut.
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (type != CT_MenuItem || item == nullptr)
            return QProxyStyle::sizeFromContents(type, option, size, widget);
        if (item->menuItemType == QStyleOptionMenuItem::Separator) {
            if (item->text.isEmpty()) return {16, kSeparatorHeight};
            // The 20 is the margin of 10 that drawControl() leaves on each side of a header.
            return {int(textWidth(kitFont(kHeaderPoints, KitWeight::semibold), item->text)) + 20,
                    kHeaderHeight};
        }
        const ItemText text = splitText(item->text);
        // The wider of the two lines decides. A title of 100 without icons gives 22 + 100 + 16 =
        // 138; a shortcut of 30 adds 28 + 30 and makes it 196.
        double width = kCheckColumn + (item->maxIconWidth > 0 ? kIconColumn : 0) +
                       std::max(textWidth(kitFont(kFontPoints), text.title),
                                textWidth(kitFont(kSubtitlePoints), text.subtitle)) +
                       16;
        if (!text.shortcut.isEmpty()) width += 28 + textWidth(kitFont(kFontPoints), text.shortcut);
        if (item->menuItemType == QStyleOptionMenuItem::SubMenu) width += 22;
        return {int(std::ceil(width)), text.subtitle.isEmpty() ? kRowHeight : kSubtitleRowHeight};
    }

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        // Without this hint Qt shows sections as plain separators and their titles are lost.
        if (hint == SH_Menu_SupportsSections) return 1;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

QStyle* barMenuStyle() {
    // Lives as long as the application, which deletes it; an application made after that one
    // (tests make one after another) gets a style of its own.
    static QPointer<QStyle> style;
    if (!style) {
        style = new BarMenuStyle;
        // QWidget::setStyle() does not take ownership, so the application is made the owner.
        style->setParent(qApp);
    }
    return style;
}

QIcon symbolIcon(const QString& name, Scheme scheme) {
    // An empty or unknown name gives a null icon, which drawControl() skips while keeping the
    // column.
    if (name.isEmpty() || !Symbols::has(name)) return {};
    // Twice the size, so it stays sharp on a scaled screen.
    QIcon icon(QPixmap::fromImage(Symbols::image(name, kSymbolPixels * 2, Chrome::ink(scheme))));
    // The disabled picture uses the same 0.3 ink as disabled text; otherwise Qt would derive a
    // grey version of its own.
    icon.addPixmap(QPixmap::fromImage(Symbols::image(name, kSymbolPixels * 2, Chrome::inkAt(scheme, 0.3))),
                   QIcon::Disabled);
    return icon;
}

void fill(QMenu& menu, const std::vector<BarMenuRow>& rows) {
    // Applied to each menu, submenus included through the recursion, because a style set on a
    // widget does not pass to its children. It comes before the scheme is read from the menu.
    useBarMenuLook(menu);
    // By default QMenu hides separators that are doubled or at the ends, and that would hide
    // section headers as well.
    menu.setSeparatorsCollapsible(false);
    const Scheme scheme = schemeOf(&menu);
    for (const BarMenuRow& row : rows) {
        switch (row.kind) {
            case BarMenuRow::Kind::header:
                menu.addSection(row.title);
                continue;
            case BarMenuRow::Kind::separator:
                menu.addSeparator();
                continue;
            case BarMenuRow::Kind::submenu: {
                // The parent menu owns the submenu, so the whole tree goes with the top menu.
                auto* sub = new QMenu(row.title, &menu);
                fill(*sub, row.rows);
                QAction* a = menu.addMenu(sub);
                a->setIcon(symbolIcon(row.symbol, scheme));
                continue;
            }
            case BarMenuRow::Kind::item:
                break;
        }
        // The line break is what splitText() later cuts at to find the subtitle.
        const QString text = row.subtitle.isEmpty() ? row.title : row.title + '\n' + row.subtitle;
        QAction* a = nullptr;
        if (row.run) {
            a = new ActionMenuItem(text, row.shortcut, row.run, &menu);
            // setChecked() has no effect on an action that is not checkable, so every row that can
            // run is made checkable and shows a mark only when checked.
            a->setCheckable(true);
            a->setChecked(row.checked);
            // Some platforms hide shortcuts in context menus, and icons in menus, by default; both
            // are switched on explicitly.
            a->setShortcutVisibleInContextMenu(true);
        } else {
            // A row without an action is only text: its shortcut and checked flag are not used.
            a = new QAction(text, &menu);
        }
        a->setEnabled(row.enabled);
        a->setIcon(symbolIcon(row.symbol, scheme));
        a->setIconVisibleInMenu(true);
        menu.addAction(a);
    }
}

}  // namespace

void useBarMenuLook(QMenu& menu) {
    menu.setStyle(barMenuStyle());
    chromeScheme(menu);
}

// The returned pointer owns the menu, so a parent passed in has to outlive it; otherwise both
// would delete it.
std::unique_ptr<QMenu> buildBarMenu(const std::vector<BarMenuRow>& rows, QWidget* parent) {
    auto menu = std::make_unique<QMenu>(parent);
    fill(*menu, rows);
    return menu;
}

// The menu goes 6 below the control, or 6 above it when the room below is less than the menu plus
// 12. For a frame from 10 to 58 and a menu of 200, room of 300 gives 58 + 6 = 64, while room of
// 180 gives 10 - 6 - 200 = -196. Unknown room counts as enough.
double barMenuY(const QRectF& frame, double menuHeight, std::optional<double> roomBelow) {
    if (roomBelow && *roomBelow < menuHeight + 12) return frame.top() - 6 - menuHeight;
    return frame.bottom() + 6;
}

// ---- The menus object

const std::vector<ControlBarMenus::ModeChoice>& ControlBarMenus::modes() {
    // Ties each mode to its bar control, title, symbol and hint. The table is built at the first
    // call, so the texts are looked up once and kept.
    static const std::vector<ModeChoice> table = {
        {AppMode::motion, Control::windows, uiText("Окна"), "macwindow.on.rectangle",
         uiText("Окна появляются там, где ты двигаешься")},
        {AppMode::sound, Control::sound, uiText("Окна + звук"), "ear",
         uiText("Окна появляются под звук: голос, музыку, хлопки. В тишине — только глаза и рот")},
        {AppMode::glyphs, Control::glyphs, uiText("Символы"), "character.textbox",
         uiText("Картинка символами прямо на рабочем столе")},
        {AppMode::collage, Control::collage, uiText("Коллаж"), "photo.stack",
         uiText("Ты и стикеры прямо на рабочем столе")},
    };
    return table;
}

ControlBarMenus::ControlBarMenus(AppModel& model, ControlBarActions actions, QObject* parent)
    : QObject(parent), model_(model), actions_(std::move(actions)) {
    // The recent videos are fetched each time the camera menu is opened, not when this object is
    // made.
    cameraWorld = [] { return CameraMenuWorld{SourceChoice::recentVideos(), [] { return pickVideo(); }}; };
    // exec() returns only once the menu has closed. open() destroys the menu and clears the active
    // control right after this call, so a replacement has to wait as well.
    popUp = [](QMenu& menu, QPoint at) { menu.exec(at); };
}

ControlBarMenus::~ControlBarMenus() {
    // A popover that closes as it goes must not reach back into this object.
    for (auto* p : {lightPopover_.get(), stylePopover_.get(), stickerPopover_.get()})
        if (p) p->onClose = nullptr;
}

void ControlBarMenus::camera() {
    if (!anchor) return;
    open(cameraMenuRows(model_, actions_, cameraWorld ? cameraWorld() : CameraMenuWorld{}), Control::camera);
}

void ControlBarMenus::effect() {
    if (anchor) open(effectMenuRows(model_, actions_), Control::effect);
}

void ControlBarMenus::preset() {
    if (anchor) open(presetMenuRows(model_), Control::preset);
}

void ControlBarMenus::settings() {
    if (anchor) open(settingsMenuRows(model_, actions_), Control::settings);
}

void ControlBarMenus::ink() {
    if (anchor) open(inkMenuRows(model_), Control::ink);
}

void ControlBarMenus::toggle(AppMode mode) {
    // Choosing another mode, or the current one while paused, sets the mode and resumes; only a
    // click on the mode that is already running pauses it.
    if (model_.mode() != mode || isPaused(actions_)) {
        model_.setMode(mode);
        resume(actions_);
        return;
    }
    setPaused(actions_, true);
}

void ControlBarMenus::open(const std::vector<BarMenuRow>& rows, Control control) {
    QPointer<QWidget> view = anchor;
    if (!view) return;
    std::unique_ptr<QMenu> menu = buildBarMenu(rows);
    // Stays empty when the control has reported no frame; the menu then opens at the anchor's left
    // edge, 6 below its top.
    QRectF frame;
    if (state) {
        if (const auto it = state->frames.find(control); it != state->frames.end()) frame = it->second;
        // Has to come before popUp(), which does not return while the menu is open.
        state->setActive(control);
    }
    const double height = menu->sizeHint().height();
    std::optional<double> roomBelow;
    // Without a screen or a visible window the room stays unknown, and barMenuY() then places the
    // menu below.
    if (QScreen* screen = view->screen(); screen && view->window()->isVisible()) {
        const double bottom = view->mapToGlobal(frame.bottomLeft()).y();
        // QRect::bottom() is the last row inside the rectangle, so 1 is added to get the edge: an
        // area of 1080 rows from 0 has bottom 1079, and a frame ending at 1000 leaves 80.
        roomBelow = screen->availableGeometry().bottom() + 1 - bottom;
    }
    const QPointF at(frame.left(), barMenuY(frame, height, roomBelow));
    popUp(*menu, view->mapToGlobal(at.toPoint()));
    // The menu has closed, chosen or not: the glow leaves the control.
    if (state) {
        state->setActive(std::nullopt);
        // The popup held the mouse while it was open, so the stored position may be out of date
        // and would light the wrong control.
        if (state->pointer()) state->pointer(std::nullopt);
    }
}

void ControlBarMenus::light() {
    // release() hands the card over as the raw pointer that a card builder returns.
    toggleCard(
        lightPopover_, [this](BarPopover::Close) { return lightCardHost(model_).release(); }, Control::light);
}

void ControlBarMenus::style() {
    toggleCard(
        stylePopover_,
        [this](BarPopover::Close close) {
            // Works on a copy, so wrapping the time machine action leaves actions_ as it was; the
            // original action is captured by value.
            StyleCardActions styleActions = actions_.style;
            // The time machine covers the screen: the card gets out of its way first.
            styleActions.openTimeMachine = [close, open = actions_.style.openTimeMachine] {
                close();
                call(open);
            };
            return new StyleCard(model_, std::move(styleActions), StyleCardPreview{}, OwnWallpapers::shared(),
                                 UserDefaults::standard());
        },
        Control::style);
}

void ControlBarMenus::stickers() {
    // Without a card builder the request goes out as a signal for someone else to answer.
    if (!stickerCard) {
        if (anchor) emit stickerPickerRequested();
        return;
    }
    toggleCard(stickerPopover_, stickerCard, Control::stickers);
}

void ControlBarMenus::toggleCard(std::unique_ptr<BarPopover>& popover, const BarPopover::CardBuilder& card,
                                 Control control) {
    if (!anchor) return;
    // The popover is made on the first opening and kept, so the builder passed then stays in use
    // and later ones are ignored.
    if (!popover) {
        popover = std::make_unique<BarPopover>(card);
        // The callback can outlive this object's interest in it, so it checks a QPointer before
        // calling back.
        QPointer<ControlBarMenus> self(this);
        popover->onClose = [self] {
            if (self) self->cardClosed();
        };
    }
    QRectF frame;
    bool dark = true;
    if (state) {
        if (const auto it = state->frames.find(control); it != state->frames.end()) frame = it->second;
        dark = state->glassDark();
    }
    // The control becomes active only when toggle() reports true; clearing it is left to
    // cardClosed().
    if (popover->toggle(frame, anchor, dark) && state) state->setActive(control);
}

void ControlBarMenus::closeCards() {
    // A card that has not been opened yet has no popover and is skipped; the others are closed but
    // kept for the next opening.
    for (const auto* popover : {&lightPopover_, &stylePopover_, &stickerPopover_})
        if (*popover) (*popover)->close();
}

void ControlBarMenus::cardClosed() {
    if (!state) return;
    state->setActive(std::nullopt);
    if (state->pointer()) state->pointer(std::nullopt);
}

// ---- Opening a card by name

const std::vector<std::string>& barCardNames() {
    // These names are repeated in noCardLine() and in the branches of openCard(), so a new card
    // has to be added in all three.
    static const std::vector<std::string> names = {"light", "style", "stickers", "stage"};
    return names;
}

std::string noCardLine(std::string_view name) {
    return "open-card: no card " + std::string(name) + " (light, style, stickers, stage)";
}

// The result tells whether the name is known, not whether a card opened: "light" with null menus
// still returns true. The stage card has no method in the menus object and is opened by making its
// control active.
bool openCard(std::string_view name, ControlBarMenus* menus, ControlBarState* state) {
    if (name == "light") {
        if (menus) menus->light();
    } else if (name == "style") {
        if (menus) menus->style();
    } else if (name == "stickers") {
        if (menus) menus->stickers();
    } else if (name == "stage") {
        if (state) state->setActive(ControlBarState::Control::stage);
    } else {
        if (Log::enabled()) Log::print(noCardLine(name));
        return false;
    }
    return true;
}

}  // namespace orvane
