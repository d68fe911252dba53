/*
 * Turns the program's state into one tray item. Plain functions map the state to menu rows and to
 * a face, and apply() turns that face into pixels, a tooltip and the width asked of the tray.
 * show() brings a take in or clears it, while refresh() rereads the paused and bar state through
 * the closures and stands aside during a take. Clicks go through the face last applied, so what a
 * click does matches what is shown. Pictures stay as drawing closures until a scale and tint are
 * known.
 */
#include "app/ui/bar/status_menu.h"
#include "platform/screens/x_connection.h"

#include <xcb/xcb.h>
#include <xcb/xcb_icccm.h>

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QFontMetricsF>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QSvgRenderer>
#include <QSystemTrayIcon>
#include <QWidget>
#include <cmath>
#include <cstdint>
#include <optional>

#include "app/ui/bar/bar_menus.h"
#include "app/ui/kit/kit_paint.h"
#include "app/ui/kit/symbols.h"
#include "app/ui/kit/ui_text.h"
#include "platform/log/log.h"

namespace orvane {

namespace {

// The mark: a window over a window with the recording dot, black on clear.
constexpr char kMark[] =
    "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='15' viewBox='0 0 20 15'>"
    "<rect x='1' y='1' width='11' height='8' rx='1.6' fill='none' stroke='black' stroke-width='1.7'/>"
    "<rect x='7.5' y='5.5' width='11.5' height='8.5' rx='1.6' fill='black'/>"
    "<circle cx='16.3' cy='2.6' r='2' fill='black'/>"
    "</svg>";

constexpr double kIconHeight = 15;
constexpr double kPillHeight = 22;
// The glyph and its gap take 16 of the 38 points in kPillExtra. The other 22 leave 11 on each
// side, which is half the pill's height, so the content starts where the round ends stop.
constexpr double kGlyph = 10;
constexpr double kMenuGap = 6;
// Outside margins and the glyph with its gap, beside the text.
constexpr double kPillExtra = 27 + 11;
constexpr double kPillMinWidth = 44;
// Beyond this many pixels a side a snapshot is refused.
constexpr double kMaxSnapshotSide = 16384;

// pill() measures with this font and its drawing closure sets it again. Both must use the same
// font or the text no longer fits the width worked out for it.
QFont pillFont() { return kitFont(12.5, KitWeight::semibold); }

// The window an X tray embeds is square; a pill asks it for the pill's width so the tray makes
// room (XEmbed trays follow the size their items ask for) instead of shrinking it to a dot, and
// the square icon asks back for the width the tray first gave. Only the width is asked for,
// straight on the X window: once the tray has taken the window in, Qt still takes it for a
// top-level at its place on the screen, and a resize through Qt sends that place along, which
// moves the icon out of its slot, out of sight and out of reach of clicks. The height stays the
// tray's.
void fitTrayWindow(std::optional<QSizeF> pill) {
    // Null here means there is no X connection to talk to. The loop then sends nothing but still
    // keeps trayWidth in step.
    xcb_connection_t* c = qtXConnection();
    static std::optional<int> trayWidth;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() != QLatin1String("QSystemTrayIconSys")) continue;
        const int height = std::max(1, w->height());
        // Remembered only at the first pill. Later calls during the same take may see the widened
        // window, and storing that width would make the square icon ask for the pill's size.
        if (pill && !trayWidth) trayWidth = w->width();
        // Scales the pill to the tray's height, rounded up and never narrower than a square: a 70
        // by 22 pill in a tray 24 high asks for 70 * 24 / 22 = 76.4, so 77. With no pill and no
        // remembered width there is nothing to give back, and the window is skipped below.
        const std::optional<int> width =
            pill ? std::optional<int>(std::max(height, static_cast<int>(std::ceil(pill->width() * height /
                                                                                   pill->height()))))
                 : trayWidth;
        if (!pill) trayWidth.reset();
        // The created test comes before winId(), which would otherwise make Qt create a native
        // window just to answer.
        if (!width || *width == w->width() || c == nullptr || !w->testAttribute(Qt::WA_WState_Created)) continue;
        const auto id = static_cast<xcb_window_t>(w->winId());
        // Trays read the wish from the size hints, and take the configure request as the cue.
        xcb_size_hints_t hints{};
        // Equal minimum and maximum leave the tray one width to choose, and the current height
        // goes in unchanged.
        xcb_icccm_size_hints_set_min_size(&hints, *width, height);
        xcb_icccm_size_hints_set_max_size(&hints, *width, height);
        xcb_icccm_set_wm_normal_hints(c, id, &hints);
        const std::uint32_t value = static_cast<std::uint32_t>(*width);
        xcb_configure_window(c, id, XCB_CONFIG_WINDOW_WIDTH, &value);
        // Requests wait in the connection's buffer, so without the flush the tray might see the
        // new width only much later.
        xcb_flush(c);
    }
}

// Renders at one and two pixels per point so that the icon has a sharp pixmap for both densities.
// The palette is read on each call, so a new text colour reaches template pictures at the next
// apply().
QIcon trayIcon(const StatusImage& image) {
    const QColor tint = QApplication::palette().color(QPalette::WindowText);
    QIcon icon;
    for (double scale : {1.0, 2.0}) icon.addPixmap(QPixmap::fromImage(image.render(scale, tint)));
    return icon;
}

StatusImage symbolIcon(const char* name, QSizeF size) {
    StatusImage image;
    image.size = size;
    image.isTemplate = true;
    image.description = QStringLiteral("Orvane");
    // The closure outlives this call, so it holds its own string rather than the caller's pointer.
    const QString symbol = QString::fromLatin1(name);
    image.draw = [symbol](QPainter& p, const QRectF& r) { Symbols::paint(p, r, symbol, Qt::black); };
    return image;
}

}  // namespace

// Sizes round up so that a fractional edge keeps its last pixel: 22 points at 1.25 is 27.5, so 28
// pixels. An empty size, a missing drawing or a failed allocation gives a null image.
QImage StatusImage::render(double scale, const QColor& tint) const {
    const int w = static_cast<int>(std::ceil(size.width() * scale));
    const int h = static_cast<int>(std::ceil(size.height() * scale));
    if (w <= 0 || h <= 0 || !draw) return {};
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull()) return out;
    out.fill(Qt::transparent);
    {
        QPainter p(&out);
        p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                         QPainter::SmoothPixmapTransform);
        p.scale(scale, scale);
        draw(p, QRectF(QPointF(0, 0), size));
        if (isTemplate) {
            // SourceIn keeps the coverage already drawn and replaces its colour, so soft edges and
            // dimmed parts survive the tint. The transform is reset because the filled rectangle
            // is in pixels, not points.
            p.resetTransform();
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(out.rect(), tint);
        }
    }
    // Set only after painting: QPainter applies an image's ratio by itself, which would come on
    // top of p.scale() and draw everything too large.
    out.setDevicePixelRatio(scale);
    return out;
}

// The constructor builds the actions from these rows once, and refresh() later copies back only
// the status title and the two check marks. Any other field that starts to depend on the state
// needs a matching update in refresh().
std::vector<StatusMenu::Row> StatusMenu::rows(bool paused, bool barVisible) {
    using K = Row::Kind;
    return {
        {K::status, paused ? uiText("На паузе: камера выключена") : uiText("Работает"), {}, false, {}},
        {K::separator, {}, {}, true, {}},
        {K::running, uiText("Показывать эффект"), QStringLiteral("Ctrl+Alt+P"), true, !paused},
        {K::bar, uiText("Панель управления"), {}, true, barVisible},
        {K::resetBar, uiText("Вернуть панель на место"), {}, true, {}},
        {K::timeMachine, uiText("Машина времени…"), {}, true, {}},
        {K::settings, uiText("Настройки…"), QStringLiteral("Ctrl+,"), true, {}},
        {K::separator, {}, {}, true, {}},
        // The program's own quit key, the one that works from anywhere.
        {K::quit, uiText("Выйти из Orvane"), QStringLiteral("Ctrl+Alt+Q"), true, {}},
    };
}

// A take outranks the paused state: with one present, `paused` changes nothing. The click is
// chosen together with the icon, so the two can't disagree.
StatusMenu::Face StatusMenu::face(const std::optional<Take>& take, bool paused) {
    if (!take)
        return paused ? Face{Face::Icon::paused, 0, uiText("Orvane — на паузе"), Click::openMenu}
                      : Face{Face::Icon::running, 0, uiText("Orvane — работает"), Click::openMenu};
    if (take->kind == Take::Kind::recording)
        return {Face::Icon::recording, take->seconds, uiText("Остановить запись (Ctrl+Alt+R)"),
                Click::stopRecording};
    return {Face::Icon::countdown, take->seconds, uiText("Отменить запись"), Click::cancelCountdown};
}

bool trayHostRuns() { return QSystemTrayIcon::isSystemTrayAvailable(); }

StatusMenu::StatusMenu(Actions actions)
    : item_(std::make_unique<QSystemTrayIcon>()),
      actions_(std::move(actions)),
      menu_(std::make_unique<QMenu>()) {
    using K = Row::Kind;
    // Drawn like the bar's menus, not in the desktop's default style beside them.
    useBarMenuLook(*menu_);
    // The arguments only give starting values, as refresh() below sets the real ones. The menu
    // owns the actions, and the member pointers just refer to them.
    for (const Row& row : rows(false, false)) {
        if (row.kind == K::separator) {
            menu_->addSeparator();
            continue;
        }
        QAction* action = menu_->addAction(row.title);
        action->setEnabled(row.enabled);
        // Having a value is what makes a row checkable, even when that value is false.
        action->setCheckable(row.checked.has_value());
        if (!row.shortcut.isEmpty()) action->setShortcut(QKeySequence(row.shortcut));
        switch (row.kind) {
            case K::status:
                status_ = action;
                break;
            case K::running:
                running_ = action;
                connect(action, &QAction::triggered, this, [this] { toggleRunning(); });
                break;
            case K::bar:
                bar_ = action;
                connect(action, &QAction::triggered, this, [this] { toggleBar(); });
                break;
            case K::resetBar:
                resetBar_ = action;
                connect(action, &QAction::triggered, this, [this] { resetBarPlace(); });
                break;
            case K::timeMachine:
                timeMachine_ = action;
                connect(action, &QAction::triggered, this, [this] { openTimeMachine(); });
                break;
            case K::settings:
                settings_ = action;
                connect(action, &QAction::triggered, this, [this] { openSettings(); });
                break;
            case K::quit:
                // Queued, so quitting starts from the event loop and not from inside the menu's
                // own signal.
                connect(action, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
                break;
            case K::separator:
                break;
        }
    }
    // The check marks follow the state just before the menu opens.
    connect(menu_.get(), &QMenu::aboutToShow, this, [this] { refresh(); });
    // During a take the item has no menu, so a right click is passed on and acts like a left one.
    connect(item_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A right click on an item with a menu opens it by itself; a double click has already
        // been one click.
        if (reason == QSystemTrayIcon::Trigger || (reason == QSystemTrayIcon::Context && take_)) click();
    });
    item_->setContextMenu(menu_.get());
    // Gives the item its icon and tooltip before show() puts it in the tray.
    refresh();
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        static bool said = false;
        if (!said && Log::enabled()) Log::print("status menu: no system tray");
        said = true;
    }
    // Shown even without a tray: a tray that starts later takes the item in.
    item_->show();
}

StatusMenu::~StatusMenu() {
    // The item lets go of the menu before the menu goes.
    item_->setContextMenu(nullptr);
    // Members are destroyed in reverse order of declaration, which would take menu_ before item_.
    // The explicit reset turns that round.
    item_.reset();
}

// A missing closure counts as not paused.
bool StatusMenu::paused() const { return actions_.isPaused && actions_.isPaused(); }

// A missing closure counts as a hidden bar, so toggleBar() then asks for it to be shown.
bool StatusMenu::barVisible() const { return actions_.isBarVisible && actions_.isBarVisible(); }

bool StatusMenu::menuAttached() const { return item_->contextMenu() == menu_.get(); }

// The one place that changes face_ and image_, so the accessors, the tray and click() agree. The
// picture has to be chosen first, since both the icon and the width asked of the tray come from
// image_.
void StatusMenu::apply(const Face& face) {
    face_ = face;
    switch (face.icon) {
        case Face::Icon::running:
            image_ = runningIcon();
            break;
        case Face::Icon::paused:
            image_ = pausedIcon();
            break;
        case Face::Icon::countdown:
            image_ = countdownIcon(face.seconds);
            break;
        case Face::Icon::recording:
            image_ = recordingIcon(face.seconds);
            break;
    }
    item_->setIcon(trayIcon(image_));
    // Only the two take faces are wider than a square. Passing none for the others gives the tray
    // its first width back.
    fitTrayWindow(face.icon == Face::Icon::countdown || face.icon == Face::Icon::recording
                      ? std::optional<QSizeF>(image_.size)
                      : std::nullopt);
    item_->setToolTip(face.tooltip);
}

void StatusMenu::refresh() {
    // Tests whether a value is present, not the number. Without it, opening the menu or switching
    // the pause would draw the mark over a running take's pill.
    if (recording_) return;
    const bool p = paused();
    apply(face(std::nullopt, p));
    for (const Row& row : rows(p, barVisible())) {
        if (row.kind == Row::Kind::status) status_->setText(row.title);
        if (row.kind == Row::Kind::running) running_->setChecked(row.checked.value_or(false));
        if (row.kind == Row::Kind::bar) bar_->setChecked(row.checked.value_or(false));
    }
}

void StatusMenu::show(const std::optional<Take>& take) {
    if (take) {
        // Callers may repeat the same take freely; only a new kind or a new second redraws the
        // icon.
        if (take_ == take) return;
        take_ = take;
        // Just a flag that a take is shown, set for a countdown as well. The seconds live in
        // take_.
        recording_ = 0;
        // Without its menu a click on the item reaches `click()`, which acts on the take.
        item_->setContextMenu(nullptr);
        // A menu opened before the take began would otherwise stay on screen, detached from the
        // item.
        menu_->hide();
        apply(face(take, paused()));
        return;
    }
    // Clearing when no take is shown does nothing, so repeated calls leave the icon alone.
    if (!take_) return;
    take_.reset();
    // Must be cleared before refresh(), which returns early while it holds a value and would leave
    // the pill in the tray.
    recording_.reset();
    item_->setContextMenu(menu_.get());
    refresh();
}

void StatusMenu::click() {
    switch (face_.click) {
        case Click::stopRecording:
            stopRecording();
            return;
        case Click::cancelCountdown:
            cancelCountdown();
            return;
        case Click::openMenu:
            break;
    }
    // The tray may not know where its item is, and then the menu opens at the pointer. QRect's
    // bottom is its last row inside: an item at y 0 and 24 high has its bottom at 23, so one more
    // starts the menu just below it.
    const QRect at = item_->geometry();
    menu_->popup(at.isValid() ? at.bottomLeft() + QPoint(0, 1) : QCursor::pos());
}

// Qt flips the check mark before this runs. refresh() sets it again from the real state, so a
// refused or missing setPaused puts the mark back; setChecked() doesn't emit triggered, so there
// is no loop.
void StatusMenu::toggleRunning() {
    if (actions_.setPaused) actions_.setPaused(!paused());
    refresh();
}

void StatusMenu::toggleBar() {
    // Worked out before either route runs, so the closure and the signal carry the same wish.
    const bool visible = !barVisible();
    if (actions_.setBarVisible)
        actions_.setBarVisible(visible);
    else
        emit barVisibleRequested(visible);
    refresh();
}

void StatusMenu::resetBarPlace() {
    if (actions_.resetBarPlace)
        actions_.resetBarPlace();
    else
        emit barPlaceResetRequested();
}

void StatusMenu::openTimeMachine() {
    if (actions_.openTimeMachine)
        actions_.openTimeMachine();
    else
        emit timeMachineRequested();
}

void StatusMenu::openSettings() {
    if (actions_.openSettings) actions_.openSettings();
}

// Leaves the face as it is: the pill stays until show() is called with another take or with none.
void StatusMenu::stopRecording() {
    if (actions_.stopRecording) actions_.stopRecording();
}

void StatusMenu::cancelCountdown() {
    if (actions_.cancelCountdown) actions_.cancelCountdown();
}

// Parsed once, on first use, and a failure is remembered too. The renderer is shared because
// std::function needs a copyable closure, so every copy of the picture draws with the same one.
const std::optional<StatusImage>& StatusMenu::mark() {
    static const std::optional<StatusImage> made = []() -> std::optional<StatusImage> {
        auto svg = std::make_shared<QSvgRenderer>(QByteArray(kMark));
        if (!svg->isValid() || svg->defaultSize().isEmpty()) return std::nullopt;
        StatusImage image;
        image.size = QSizeF(svg->defaultSize());
        image.isTemplate = true;
        image.description = QStringLiteral("Orvane");
        image.draw = [svg](QPainter& p, const QRectF& r) { svg->render(&p, r); };
        return image;
    }();
    return made;
}

// Keeps the proportions and rounds the width: 40 by 20 becomes 40 * 15 / 20 = 30 by 15. The
// negated comparison also turns away a height that is not a number, which gets the 15 by 15 square
// like a missing mark.
QSizeF StatusMenu::iconSize(const std::optional<QSizeF>& markSize) {
    if (!markSize || !(markSize->height() > 0)) return {kIconHeight, kIconHeight};
    return {std::round(markSize->width() * kIconHeight / markSize->height()), kIconHeight};
}

StatusImage StatusMenu::runningIcon(const std::optional<StatusImage>& mark) {
    if (!mark) return symbolIcon("person.fill.viewfinder", iconSize(std::nullopt));
    StatusImage image = *mark;
    image.size = iconSize(mark->size);
    image.description = QStringLiteral("Orvane");
    return image;
}

// Dims the mark by opacity rather than by colour, because the tint in render() replaces colours
// but keeps coverage. Without a mark there is nothing to dim, and a different symbol tells the
// states apart.
StatusImage StatusMenu::pausedIcon(const std::optional<StatusImage>& mark) {
    if (!mark) return symbolIcon("person.crop.square.fill", iconSize(std::nullopt));
    StatusImage image = runningIcon(mark);
    image.draw = [draw = mark->draw](QPainter& p, const QRectF& r) {
        p.save();
        p.setOpacity(0.45);
        draw(p, r);
        p.restore();
    };
    return image;
}

const StatusImage& StatusMenu::runningIcon() {
    static const StatusImage made = runningIcon(mark());
    return made;
}

const StatusImage& StatusMenu::pausedIcon() {
    static const StatusImage made = pausedIcon(mark());
    return made;
}

// The text is measured once here and the result captured, so the layout is the same at every
// scale. The picture is not a template, so its colours survive render().
StatusImage StatusMenu::pill(const std::optional<QString>& symbol, const QString& text, const QColor& color,
                             const QColor& ink) {
    const QFontMetricsF metrics(pillFont());
    const double tw = metrics.horizontalAdvance(text);
    const double th = metrics.height();
    StatusImage image;
    // A text 30 wide gives 30 + 38 = 68. One 5 wide gives 43 and is raised to 44.
    image.size = QSizeF(std::max(std::ceil(tw + kPillExtra), kPillMinWidth), kPillHeight);
    image.draw = [symbol, text, color, ink, tw, th](QPainter& p, const QRectF& r) {
        const double W = r.width();
        const double H = r.height();
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRoundedRect(r, H / 2, H / 2);
        // Centres glyph, gap and text as one group: in the 68 wide pill, (68 - 10 - 6 - 30) / 2
        // puts the glyph at 11.
        const double x = r.left() + std::round((W - kGlyph - kMenuGap - tw) / 2);
        const QRectF glyph(x, r.top() + (H - kGlyph) / 2, kGlyph, kGlyph);
        if (symbol && Symbols::has(*symbol)) {
            // Symbols get 1.5 more on each side, a box of 13 instead of 10.
            Symbols::paint(p, glyph.adjusted(-1.5, -1.5, 1.5, 1.5), *symbol, ink, Symbols::Weight::semibold);
        } else {
            p.setBrush(ink);
            p.drawRoundedRect(glyph, 2.5, 2.5);
        }
        // The text's box stands as far from the bottom as the rounded offset says.
        const double fromBottom = std::round((H - th) / 2);
        p.setFont(pillFont());
        p.setPen(ink);
        // With a text height of 15 the offset is 3.5 rounded to 4, so the box starts 3 below the
        // top. The spare point of width doesn't move the text, which is aligned left.
        p.drawText(QRectF(x + kGlyph + kMenuGap, r.top() + H - fromBottom - th, tw + 1, th),
                   Qt::AlignLeft | Qt::AlignVCenter, text);
        p.restore();
    };
    return image;
}

// Negative input counts as zero. 75 gives "1:15" and 3725 gives "62:05", as there is no hours
// field.
QString StatusMenu::recordingText(int seconds) {
    seconds = std::max(seconds, 0);
    return QString::asprintf("%d:%02d", seconds / 60, seconds % 60);
}

StatusImage StatusMenu::recordingIcon(int seconds) {
    StatusImage image = pill(std::nullopt, recordingText(seconds), systemRed(), Qt::white);
    image.description = uiText("Остановить запись");
    return image;
}

StatusImage StatusMenu::countdownIcon(int seconds) {
    StatusImage image = pill(QStringLiteral("timer"), QString::number(seconds), systemYellow(),
                             QColor::fromRgbF(0.1, 0.1, 0.1));
    image.description = uiText("Отменить запись");
    return image;
}

std::optional<QImage> StatusMenu::snapshot(const StatusImage& image, double scale) {
    const double w = image.size.width() * scale;
    const double h = image.size.height() * scale;
    // Checked while still floating point, since casting an infinite or huge value to int is
    // undefined. A 68 wide pill at scale 300 would need 20400 pixels and is refused.
    if (!std::isfinite(w) || !std::isfinite(h) || w < 1 || h < 1 || w > kMaxSnapshotSide ||
        h > kMaxSnapshotSide || !image.draw)
        return std::nullopt;
    // The cast cuts fractions while render() rounds up: 45 points at 1.5 give 67 pixels here and
    // 68 there. The copy below is one to one, so the surplus column falls off the edge instead of
    // squeezing the picture.
    QImage out(static_cast<int>(w), static_cast<int>(h), QImage::Format_ARGB32);
    if (out.isNull()) return std::nullopt;
    out.fill(QColor::fromRgbF(0.2, 0.2, 0.2));
    {
        QPainter p(&out);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // A template is drawn as a dark status bar shows it: light.
        const QImage pixels = image.render(scale, Qt::white);
        p.drawImage(QRectF(0, 0, w, h), pixels, QRectF(0, 0, w, h));
    }
    out.setDevicePixelRatio(scale);
    return out;
}

const QColor& StatusMenu::systemRed() {
    static const QColor c(255, 59, 48);
    return c;
}

const QColor& StatusMenu::systemYellow() {
    static const QColor c(255, 204, 0);
    return c;
}

}  // namespace orvane
