/*
 * Draws the pictures of the style card and the controls of its wallpaper row. A StylePicture
 * gathers quick changes with a short timer, has a missing backdrop read on a worker, draws on the
 * main thread and fades its first image in; a WallpaperSwatch decodes once, when made, and gets
 * its image through the main queue. Both hand their callbacks a weak token, so an answer that
 * comes after their end is dropped. The buttons change no wallpaper themselves: they call the
 * functions they were given. Animated values are read from the clock at paint time.
 */
#include "app/ui/cards/style_pictures.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QThreadPool>
#include <QTimer>
#include <cmath>

#include "app/desktop/built_in_wallpaper.h"
#include "app/desktop/own_wallpapers.h"
#include "app/ui/bar/bar_menus.h"
#include "app/ui/cards/style_thumbnails.h"
#include "app/ui/kit/accessible.h"
#include "app/ui/kit/kit_label.h"
#include "app/ui/kit/kit_paint.h"
#include "app/ui/kit/rows.h"
#include "app/ui/kit/symbols.h"
#include "app/ui/kit/ui_text.h"
#include "platform/dispatch/background_pool.h"
#include "platform/dispatch/main_queue.h"

namespace orvane {

namespace {

// Leaves 3 points of plate on each side within kTile: (62 - 56) / 2 and (38 - 32) / 2.
constexpr QSizeF kSwatch{56, 32};
// The plate a tile of the row stands on; the kit's plate leaves room for its shadow below.
constexpr QSize kTile{62, 38};
// The tiles fill their frame; the row is as high as they are.
constexpr PlateShape kTileShape{11, false, false};

QRectF centred(const QRectF& rect, QSizeF size) {
    return QRectF(rect.center().x() - size.width() / 2, rect.center().y() - size.height() / 2, size.width(),
                  size.height());
}

}  // namespace

// --- StylePicture ---

StylePicture::StylePicture(QWidget& owner, DeskStyle style, std::optional<WallpaperChoice> wallpaper,
                           QSizeF size, int tick)
    : owner_(owner),
      style_(std::move(style)),
      wallpaper_(std::move(wallpaper)),
      size_(size),
      tick_(tick),
      ticker_(new MotionTicker(&owner, [alive = std::weak_ptr<char>(alive_), this](double now) {
          // The ticker belongs to the owner, which may outlive this picture. The token is tested
          // first, so `this` is not touched after its end.
          return !alive.expired() && moving(now);
      })) {
    schedule();
}

StylePicture::~StylePicture() = default;

std::string StylePicture::key(DeskStyle::ID style, const std::optional<WallpaperChoice>& wallpaper,
                              int tick) {
    std::string k(toString(style));
    k += "-";
    if (wallpaper) k += wallpaper->word();
    k += "-";
    k += std::to_string(tick);
    return k;
}

// Only a changed key asks for a new image; otherwise the shown image and a running wait stay as
// they are. The tick is part of the key, so a new tick redraws even with the same style and
// wallpaper.
void StylePicture::update(DeskStyle style, std::optional<WallpaperChoice> wallpaper, int tick) {
    const std::string before = key();
    style_ = std::move(style);
    wallpaper_ = std::move(wallpaper);
    tick_ = tick;
    if (key() != before) schedule();
}

void StylePicture::schedule() {
    // Kept from the first unanswered request, so further changes do not make the pulse jump back
    // to its start.
    if (!pending_) askedAt_ = motionNow();
    pending_ = true;
    ticker_->kick();
    // A new key restarts the wait; a run whose wait was cut short is not lost, the new one draws.
    wait_ = std::make_unique<QTimer>();
    wait_->setSingleShot(true);
    // The bare `this` is enough here: the timer belongs to this picture and goes with it, which
    // also cancels a pending load.
    QObject::connect(wait_.get(), &QTimer::timeout, [this] { load(); });
    // Changes that follow within 16 ms end in one load: asked at 0 and again at 10, it runs at
    // about 26.
    wait_->start(16);
}

void StylePicture::load() {
    // Covers a call made ahead of the timer, which would otherwise load a second time. Stopped,
    // not destroyed, since this may run inside the timer's own signal.
    if (wait_) wait_->stop();
    // Today's desk shows the desktop's picture, asked on a worker: drawn now with the last
    // answer, and again when a new one is in.
    if (!style_.windowSkin() && !StyleThumbnails::desktopFresh()) {
        StyleThumbnails::refreshDesktop([alive = std::weak_ptr<char>(alive_), this] {
            if (!alive.expired()) draw();
        });
    }
    draw();
}

void StylePicture::draw() {
    const QSizeF pixels(size_.width() * 2, size_.height() * 2);
    // An era's wallpaper is read on a worker: the main thread never waits for its drawing.
    if (!StyleThumbnails::has(style_.id, wallpaper_, pixels)) {
        // With an image at hand, or no reader for this style, control falls through to drawing at
        // once.
        if (StyleThumbnails::Backdrop reader = StyleThumbnails::backdropReader(style_, wallpaper_)) {
            inBackground<std::optional<QImage>>(
                std::move(reader), [alive = std::weak_ptr<char>(alive_), this, asked = key(),
                                    pixels](std::optional<QImage> backdrop) {
                    // The token comes first because key() reads this object. An answer for an
                    // older key is dropped; the change that replaced it has scheduled its own
                    // load.
                    if (alive.expired() || key() != asked) return;
                    show(StyleThumbnails::image(style_, wallpaper_, pixels, backdrop));
                });
            return;
        }
    }
    show(StyleThumbnails::image(style_, wallpaper_, pixels));
}

// Only an image that follows an empty one starts a fade; a later one replaces it without a new
// fade. A null image clears the state, so the next drawn one counts as first again.
void StylePicture::show(const QImage& drawn) {
    const bool first = image_.isNull();
    image_ = drawn;
    pending_ = false;
    if (drawn.isNull()) {
        shown_.reset(0);
    } else if (first) {
        shown_.reset(0);
        // An unseen owner gets no motion, so the image is already there in full when the card
        // comes on screen.
        shown_.set(1, motionNow(), owner_.isVisible() ? Motion(fade(0.15)) : std::nullopt);
    }
    ticker_->kick();
}

void StylePicture::paint(QPainter& p, const QRectF& rect, Scheme scheme, double now) const {
    const QPainterPath shape = roundedPath(rect, 8);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The pulse of a tile whose import is under way says the picture is coming.
    p.fillPath(shape, Chrome::inkAt(scheme, waiting() ? WaitingTile::opacity(now - askedAt_) : 0.07));
    if (!image_.isNull()) {
        p.setClipPath(shape);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setOpacity(std::clamp(shown_.value(now), 0.0, 1.0));
        p.drawImage(rect, image_);
        // The outline below is neither faded nor cut, so opacity and clip are undone first.
        p.setOpacity(1);
        p.setClipping(false);
    }
    p.setPen(QPen(Chrome::inkAt(scheme, 0.08), 1));
    p.setBrush(Qt::NoBrush);
    // Half a point in, the 1-wide line lies wholly inside the box; the radius shrinks with it,
    // from 8 to 7.5.
    p.drawPath(roundedPath(rect.adjusted(0.5, 0.5, -0.5, -0.5), 7.5));
    p.restore();
}

// --- WallpaperSwatch ---

WallpaperSwatch::WallpaperSwatch(QWidget& owner, WallpaperChoice wallpaper, std::filesystem::path folder)
    : wallpaper_(std::move(wallpaper)) {
    // Decoded on a worker; only a swatch that still exists takes the picture.
    runInBackground([alive = std::weak_ptr<char>(alive_), self = this,
                            owner = QPointer<QWidget>(&owner), choice = wallpaper_,
                            folder = std::move(folder)] {
        auto decoded = picture(choice, folder);
        // A picture that cannot be decoded posts nothing, and the swatch keeps its plain tint.
        if (!decoded) return;
        MainQueue::post([alive, self, owner, image = std::move(*decoded)] {
            // The swatch may have gone while the worker decoded; `self` is a bare pointer and is
            // used only after this test.
            if (alive.expired() || !owner) return;
            self->image_ = image;
            owner->update();
        });
    });
}

std::optional<QImage> WallpaperSwatch::picture(const WallpaperChoice& wallpaper,
                                               const std::filesystem::path& folder) {
    if (const auto id = wallpaper.ownId()) return OwnWallpapers::image(*id, kSwatch, 2, folder);
    if (const auto builtIn = wallpaper.builtInWallpaper())
        return BuiltInWallpapers::image(*builtIn, kSwatch, 2);
    return std::nullopt;
}

void WallpaperSwatch::paint(QPainter& p, const QRectF& box, Scheme scheme) const {
    const QPainterPath shape = roundedPath(box, 8);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(shape, Chrome::inkAt(scheme, 0.07));
    if (!image_.isNull()) {
        p.setClipPath(shape);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Filling the box, the overflow cut.
        const double s = std::max(box.width() / image_.width(), box.height() / image_.height());
        // The larger ratio fills the box. A 128 by 64 image in a 56 by 32 box has ratios 0.4375
        // and 0.5, so it is drawn 64 by 32 and loses 4 points at each side.
        p.drawImage(centred(box, QSizeF(image_.width() * s, image_.height() * s)), image_);
    }
    p.restore();
}

// --- WallpaperSwatchButton ---

WallpaperSwatchButton::WallpaperSwatchButton(WallpaperChoice choice, const QString& label, bool on,
                                             std::filesystem::path folder, std::function<void()> choose,
                                             QWidget* parent)
    : PlateButton(kTileShape, 0, parent),
      swatch_(*this, std::move(choice), std::move(folder)),
      choose_(std::move(choose)) {
    setFixedSize(kTile);
    setOn(on);
    setAccessible(*this, label, QAccessible::Button);
    setAccessibleChecked(*this, on);
}

void WallpaperSwatchButton::setChosen(bool on) {
    setOn(on);
    setAccessibleChecked(*this, on);
}

void WallpaperSwatchButton::paintLabel(QPainter& p, const QRectF& rect, const QColor&) {
    swatch_.paint(p, centred(rect, kSwatch), scheme());
}

void WallpaperSwatchButton::activate() {
    if (choose_) choose_();
}

// --- OwnWallpaperTile ---

OwnWallpaperTile::OwnWallpaperTile(QUuid id, bool on, const QString& label, std::filesystem::path folder,
                                   std::function<void()> choose, std::function<void()> remove,
                                   QWidget* parent)
    : PlateButton(kTileShape, 0, parent),
      id_(id),
      swatch_(*this, WallpaperChoice::own(id), std::move(folder)),
      choose_(std::move(choose)),
      remove_action_(std::move(remove)) {
    setFixedSize(kTile);
    setOn(on);
    // The label is the card's own spoken text, used as it is.
    setAccessible(*this, label, QAccessible::Button);
    setAccessibleChecked(*this, on);
    // The corner button shows only under the pointer, so assistive tools get the removal as an
    // action of the tile.
    addAccessibleAction(*this, uiText("Убрать"), [this] { removeAction(); });
    setFocusPolicy(Qt::StrongFocus);
    track(shown_);
    track(presence_);
    track(removeShown_);
    if (parent) {
        // The corner button sits across the tile's corner, so it lives beside the tile.
        auto* button = new PressSign(
            uiText("Убрать"), QSize(16, 16),
            [this](QPainter& p, const QRectF& r, Scheme scheme) {
                p.setOpacity(removeOpacity(now()));
                const QRectF circle = centred(r, QSizeF(16, 16)).adjusted(0.5, 0.5, -0.5, -0.5);
                QPainterPath path;
                path.addEllipse(circle);
                paintShadow(p, path, QColor::fromRgbF(0, 0, 0, 0.3), 1, QPointF(0, 0.5));
                p.fillPath(path, QColor::fromRgbF(0, 0, 0, 0.6));
                p.setPen(QPen(Chrome::inkAt(scheme, 0.25), 0.5));
                p.drawEllipse(circle.adjusted(0.25, 0.25, -0.25, -0.25));
                Symbols::paint(p, centred(r, QSizeF(8, 8)), QStringLiteral("xmark"), Chrome::ink(scheme),
                               Symbols::Weight::semibold);
            },
            [this] { removeAction(); }, parent);
        button->setToolTip(uiText("Убрать"));
        button->setFixedSize(16, 16);
        button->installEventFilter(this);
        remove_ = button;
        setHover(false);
        place();
    }
}

// The parent owns the button, not the tile, so it is deleted by hand. If the parent has already
// deleted it, the QPointer is null and nothing happens.
OwnWallpaperTile::~OwnWallpaperTile() { delete remove_.data(); }

void OwnWallpaperTile::present(bool on, const QString& label) {
    setOn(on);
    setAccessible(*this, label, QAccessible::Button);
    setAccessibleChecked(*this, on);
}

// Tile and button vanish now but are deleted in a later turn, since a removal can start in the
// tile's own key or menu event.
void OwnWallpaperTile::leave() {
    if (remove_) {
        remove_->hide();
        remove_->deleteLater();
    }
    hide();
    deleteLater();
}

std::unique_ptr<QMenu> OwnWallpaperTile::menu() {
    auto menu = std::make_unique<QMenu>();
    useBarMenuLook(*menu);
    menu->addAction(uiText("Убрать"));
    return menu;
}

void OwnWallpaperTile::removeAction() {
    if (remove_action_) remove_action_();
}

void OwnWallpaperTile::paintLabel(QPainter& p, const QRectF& rect, const QColor&) {
    swatch_.paint(p, centred(rect, kSwatch), scheme());
}

void OwnWallpaperTile::activate() {
    if (choose_) choose_();
}

void OwnWallpaperTile::stateChanged() {
    PlateButton::stateChanged();
    // Tile and button count as one hover area: moving onto the corner button must not make it fade
    // away.
    setHover(hovered() || (remove_ && remove_->underMouse()));
}

void OwnWallpaperTile::setHover(bool hover) {
    if (!remove_) return;
    hover_ = hover;
    // Inert at once when the pointer leaves; it fades in and out, and is hidden once faded out.
    remove_->setAttribute(Qt::WA_TransparentForMouseEvents, !hover);
    animate(removeShown_, hover ? 1 : 0, fade(0.15));
    if (hover) remove_->setVisible(true);
    // With no fade to wait for, the button is hidden here; otherwise preparePaint hides it when
    // the fade has ended.
    if (!hover && !removeShown_.moving(now())) remove_->setVisible(false);
    remove_->raise();
    remove_->update();
}

void OwnWallpaperTile::appear(bool reduce) {
    // With reduced motion the tile only fades in; preparePaint skips the scale.
    scales_ = !reduce;
    // The row shows a new tile on its next turn: it moves from now on, seen or not yet.
    presence_.reset(0);
    presence_.set(1, now(), kRowSpring);
    animate(presence_, 1, kRowSpring);
}

void OwnWallpaperTile::preparePaint(QPainter& p, const QRectF& r) {
    const double t = now();
    // The corner button is a sibling: it repaints with the tile while it fades.
    if (remove_) {
        if (removeShown_.moving(t)) {
            remove_->update();
        } else if (!hover_ && remove_->isVisible()) {
            remove_->hide();
        }
    }
    const double in = presence(t);
    if (in >= 1) return;
    p.setOpacity(in);
    // Grows from nine tenths to full size: at presence 0.5 the tile is drawn at 0.95 and half
    // opacity.
    if (scales_) scaleAbout(p, r, 0.9 + 0.1 * in);
}

void OwnWallpaperTile::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        removeAction();
        return;
    }
    PlateButton::keyPressEvent(event);
}

void OwnWallpaperTile::contextMenuEvent(QContextMenuEvent* event) {
    // Removed once the menu's own loop is over, so the tile goes with the event that opened it.
    const std::unique_ptr<QMenu> shown = menu();
    // The menu runs its own event loop, in which the tile may be deleted. A dismissed menu gives
    // null and removes nothing.
    QPointer<OwnWallpaperTile> self(this);
    QAction* chosen = shown->exec(event->globalPos());
    if (self && chosen) removeAction();
}

void OwnWallpaperTile::moveEvent(QMoveEvent* event) {
    PlateButton::moveEvent(event);
    place();
}

void OwnWallpaperTile::place() {
    // Over the plate's top-right corner, 4 points out each way.
    if (remove_) remove_->move(geometry().right() + 1 - 16 + 4 - 1, geometry().top() - 4);
}

// Going from tile to button sends Leave to the one and Enter to the other. Enter therefore counts
// as hover by itself, while on Leave the tile's own state decides. The event is passed on either
// way.
bool OwnWallpaperTile::eventFilter(QObject* watched, QEvent* event) {
    if (watched == remove_ && (event->type() == QEvent::Leave || event->type() == QEvent::Enter))
        setHover(hovered() || event->type() == QEvent::Enter);
    return PlateButton::eventFilter(watched, event);
}

// --- WaitingTile ---

WaitingTile::WaitingTile(QWidget* parent)
    : QWidget(parent), ticker_(new MotionTicker(this, [this](double) { return isVisible(); })) {
    setFixedSize(kTile);
    setAttribute(Qt::WA_TranslucentBackground);
}

// A cycle lasts 1.4 s: 0.11 at the start, 0.085 at 0.35, 0.06 at 0.7, then back up. The test is
// written as a negation so that NaN also gives the resting 0.11.
double WaitingTile::opacity(double t) {
    if (!(t > 0)) return 0.11;
    // An ease-in-out there and back, forever.
    const double phase = std::fmod(t, 1.4);
    const double there = phase <= 0.7 ? phase / 0.7 : (1.4 - phase) / 0.7;
    const double eased = there < 0.5 ? 2 * there * there : 1 - std::pow(-2 * there + 2, 2) / 2;
    return 0.11 - 0.05 * eased;
}

void WaitingTile::showEvent(QShowEvent*) {
    // Set at the first show only, so hiding and showing the tile does not restart the pulse. The
    // ticker stops while the tile is hidden and needs a new kick.
    if (since_ < 0) since_ = motionNow();
    ticker_->kick();
}

void WaitingTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double t = since_ < 0 ? 0 : motionNow() - since_;
    p.fillPath(roundedPath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 11),
               Chrome::inkAt(schemeOf(this), opacity(t)));
}

// --- AddWallpaperTile ---

AddWallpaperTile::AddWallpaperTile(bool dropLook, std::function<void()> add, QWidget* parent)
    : PlateButton(kTileShape, 0.07, parent), dropLook_(dropLook), add_(std::move(add)) {
    track(swap_);
    setFixedSize(kTile);
    setOn(dropLook);
    setToolTip(uiText("Добавить свои обои — или перетащи картинку сюда"));
    setAccessible(*this, uiText("Добавить обои"), QAccessible::Button);
}

QString AddWallpaperTile::symbol() const {
    return dropLook_ ? QStringLiteral("arrow.down") : QStringLiteral("plus");
}

void AddWallpaperTile::setDropLook(bool dropLook) {
    if (dropLook == dropLook_) return;
    // The new symbol replaces the old one in place (at once while the tile is not seen).
    previous_ = symbol();
    // Changed only after previous_ has taken the old symbol, since symbol() answers from this
    // flag.
    dropLook_ = dropLook;
    swap_.reset(0);
    animate(swap_, 1, Chrome::spring);
    setOn(dropLook);
    update();
}

std::optional<QString> AddWallpaperTile::swappingFrom(double now) const {
    // previous_ stays filled after the swap; reaching 1, or passing it on the spring's overshoot,
    // is what ends the old symbol.
    if (previous_.isEmpty() || swap_.value(now) >= 1) return std::nullopt;
    return previous_;
}

void AddWallpaperTile::paintLabel(QPainter& p, const QRectF& rect, const QColor& colour) {
    const QRectF box = centred(rect, QSizeF(14, 14));
    const auto draw = [&](const QString& name, double opacity, double scale) {
        if (opacity <= 0) return;
        p.save();
        scaleAbout(p, box, scale);
        p.setOpacity(p.opacity() * opacity);
        Symbols::paint(p, box, name, colour, Symbols::Weight::medium);
        p.restore();
    };
    const double t = now();
    if (const auto old = swappingFrom(t)) {
        const SymbolSwap swap = symbolSwap(swap_.value(t), ReducedMotion::isOn());
        draw(*old, swap.oldOpacity, swap.oldScale);
        draw(symbol(), swap.newOpacity, swap.newScale);
    } else {
        draw(symbol(), 1, 1);
    }
}

void AddWallpaperTile::activate() {
    if (add_) add_();
}

// --- WallpaperCaptionLabel ---

WallpaperCaptionLabel::WallpaperCaptionLabel(QWidget* parent)
    : QWidget(parent), ticker_(new MotionTicker(this, [this](double now) { return step(now); })) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessible(*this, {}, QAccessible::StaticText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Hidden until there is text, so an empty caption takes no line in the layout.
    hide();
}

void WallpaperCaptionLabel::present(const QString& text, bool warns) {
    // first_ lets an initial empty text through, which would otherwise match the empty start
    // value.
    if (!first_ && text == text_ && warns == warns_) return;
    const double now = motionNow();
    // Seen when the row it sits in is on screen; a card not yet shown starts in its end state.
    const bool seen = !first_ && parentWidget() && parentWidget()->isVisible();
    // Keeps the better seen text as the one to fade out. If B is replaced by C at 0.3 of its fade,
    // A stays the old text and B is dropped; at 0.7, B becomes the old one.
    if (progress(now) >= 0.5 || old_.isEmpty()) {
        old_ = text_;
        oldWarns_ = warns_;
    }
    text_ = text;
    warns_ = warns;
    first_ = false;
    setAccessible(*this, text_, QAccessible::StaticText);
    if (seen) {
        shown_.reset(0);
        shown_.set(1, now, fade(kFade));
        show();
    } else {
        shown_.reset(1);
        old_.clear();
    }
    updateGeometry();
    step(now);
    ticker_->kick();
}

bool WallpaperCaptionLabel::step(double now) {
    const bool moving = shown_.moving(now);
    // A caption that has faded out gives its line back.
    if (!moving && text_.isEmpty() && !isHidden()) hide();
    if (!moving && !text_.isEmpty() && isHidden()) show();
    return moving;
}

QSize WallpaperCaptionLabel::sizeHint() const {
    const QFont font = kitFont(11, KitWeight::medium);
    // Both texts share the space while they cross over, so the longer one sets the width.
    const double width = std::max(textWidth(font, text_), textWidth(font, old_));
    return QSize(static_cast<int>(std::ceil(width)) + 1, static_cast<int>(std::ceil(lineHeight(font))));
}

void WallpaperCaptionLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(kitFont(11, KitWeight::medium));
    const Scheme scheme = schemeOf(this);
    const auto colour = [&](bool warns) {
        return toneColour(warns ? KitLabel::Tone::warning() : KitLabel::Tone::sub(), scheme);
    };
    const double t = progress(motionNow());
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    // The two opacities add up to 1, each text in its own tone: at 0.25 the old one has 0.75 and
    // the new one 0.25.
    if (t < 1 && !old_.isEmpty()) {
        p.setPen(withOpacity(colour(oldWarns_), 1 - t));
        drawTextLine(p, rect(), flags, old_);
    }
    if (!text_.isEmpty()) {
        p.setPen(withOpacity(colour(warns_), t));
        drawTextLine(p, rect(), flags, text_);
    }
}

}  // namespace orvane
