/*
 * Shows the desktop styles as sections of tiles, with a wallpaper row for the current style and
 * its tagline underneath. A snapshot of the model, the own wallpapers and the preview settings is
 * turned by free functions into plain row models, and the widgets are made from those. Model
 * signals, hover and drags all end in one refresh, which compares new rows with the shown ones and
 * updates in place while the blocks keep their shape, or rebuilds them. Clicks travel the other
 * way, through callbacks that may be unset. Animated values and tickers carry the motion between
 * two states.
 */
#include "app/ui/cards/style_card.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPainter>
#include <QResizeEvent>
#include <QThreadPool>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <map>

#include "app/model/app_model.h"
#include "app/ui/cards/style_icons.h"
#include "app/ui/cards/style_pictures.h"
#include "app/ui/kit/accessible.h"
#include "app/ui/kit/kit_label.h"
#include "app/ui/kit/symbols.h"
#include "app/ui/kit/ui_text.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/background_pool.h"
#include "platform/dispatch/main_queue.h"

namespace orvane {

namespace {

// The view need not end in a null character, so it is copied into a string before c_str() is
// taken.
QString lookup(std::string_view s) { return uiText(std::string(s).c_str()); }

// The tile is the picture plus 6 points on both sides: 129 + 12 = 141. The picture ends at 6 + 72
// = 78, which leaves 40 points of the height for the gap, the name and the period line.
constexpr double kStyleTileWidth = 141;
constexpr double kTileHeight = 118;
constexpr QSizeF kStylePicture{129, 72};

}  // namespace

// --- Row models ---

std::vector<DeskStyle> styleCardEras() {
    // The stable partition brings today's style to the front and leaves the others in their own
    // order, so the first tile is fixed without sorting the rest.
    std::vector<DeskStyle> eras = DeskStyle::eras();
    std::stable_partition(eras.begin(), eras.end(),
                          [](const DeskStyle& s) { return s.id == DeskStyle::ID::today; });
    return eras;
}

// A style without a period shows its title alone, so no separator is left hanging.
QString styleHeaderValue(const DeskStyle& style) {
    const std::string period = style.period();
    if (period.empty()) return lookup(style.title);
    return lookup(style.title) + QStringLiteral(" · ") + lookup(period);
}

// The cases are tried in order of urgency: a drag hides a note, and a note hides the count. With
// no drag, no note and no own wallpapers the caption is empty.
WallpaperCaption wallpaperCaption(bool dropLook, std::optional<OwnWallpapers::Note> note, int ownCount) {
    if (dropLook) return {uiText("Отпусти — станут обоями"), false};
    if (note) {
        const bool warns = *note == OwnWallpapers::Note::unreadable || *note == OwnWallpapers::Note::noRoom;
        return {lookup(OwnWallpapers::caption(*note)), warns};
    }
    if (ownCount > 0)
        return {uiText("Свои — %1 из %2", {QString::number(ownCount), QString::number(OwnWallpapers::limit)}),
                false};
    return {};
}

// Flattens the state into what the row shows, without touching a widget, so that two models can be
// compared to see whether anything changed. The preview's wallpaper and note take precedence over
// the real ones.
WallpaperRowModel wallpaperRowModel(const StyleCardState& s) {
    WallpaperRowModel m;
    const DeskStyle& style = DeskStyle::named(s.style);
    m.current = s.preview.wallpaper
                    ? s.preview.wallpaper
                    : (s.wallpaperOf ? s.wallpaperOf(style) : std::optional<WallpaperChoice>());
    const auto words = style.wallpapers();
    const int count = static_cast<int>(words.size());
    for (int i = 0; i < count; ++i) {
        const auto choice = WallpaperChoice::fromWord(words[static_cast<std::size_t>(i)]);
        // A word that does not parse is skipped, but the numbering still counts it: with four
        // words and the second unreadable, the labels say 1/4, 3/4 and 4/4.
        if (!choice) continue;
        m.swatches.push_back({*choice, uiText("Обои %1/%2", {QString::number(i + 1), QString::number(count)}),
                              m.current == choice});
    }
    const int own = static_cast<int>(s.own.size());
    for (int i = 0; i < own; ++i) {
        const QUuid id = s.own[static_cast<std::size_t>(i)].id;
        m.own.push_back({id, uiText("Свои обои, %1 из %2", {QString::number(i + 1), QString::number(own)}),
                         m.current == WallpaperChoice::own(id)});
    }
    // A negative number of imports counts as none, since the value is later cast to an unsigned
    // size.
    m.waiting = std::max(0, s.importing);
    // Own and waiting tiles count together: two own and one waiting stay beside the swatches, one
    // more sends the group to a second line. Without swatches there is nothing to separate from,
    // so the row keeps a single line.
    m.twoLines = !m.swatches.empty() && own + m.waiting > 3;
    m.lead = m.twoLines ? 0 : 8;
    m.dropLook = s.dropping || s.preview.drop;
    const WallpaperCaption caption =
        wallpaperCaption(m.dropLook, s.preview.note ? s.preview.note : s.ownNote, own);
    m.caption = caption.text;
    m.captionWarns = caption.warns;
    return m;
}

// Computes every place in the row's own coordinates, flush with the right end. A width too small
// for the content is raised to the minimum, so the places never overlap; the caller has to apply
// minimumWidth to make room for them.
WallpaperRowPlaces wallpaperRowPlaces(const WallpaperRowModel& m, double width, double textsWidth) {
    constexpr double tileWidth = 62, line = 38, spacing = 4, lineGap = 6, textsGap = 8;
    WallpaperRowPlaces p;
    // The zero case is needed because count is unsigned and count - 1 would wrap. Three tiles take
    // 3 * 62 + 2 * 4 = 194.
    const auto run = [&](std::size_t count) { return count == 0 ? 0.0 : count * tileWidth + (count - 1) * spacing; };
    // The extra one is the add tile, which is always there, so the group is never empty.
    const std::size_t group = m.own.size() + static_cast<std::size_t>(std::max(0, m.waiting)) + 1;
    const double swatches = run(m.swatches.size());
    const double groupWidth = run(group) + m.lead;
    const double firstLine = swatches + (m.twoLines ? 0 : (m.swatches.empty() ? 0 : spacing) + groupWidth);
    // The texts share only the first line, so the second line counts by itself. With texts of 100,
    // three swatches and four own tiles, the first line needs 100 + 8 + 194 = 302 and the group
    // 326, so 326 wins.
    p.minimumWidth = std::max(textsWidth + textsGap + firstLine, m.twoLines ? groupWidth : 0.0);
    width = std::max(width, p.minimumWidth);
    p.height = m.twoLines ? 2 * line + lineGap : line;
    p.texts = QRectF(0, 0, textsWidth, line);
    // Both lines end at the row's right end.
    double x = width - firstLine;
    for (std::size_t i = 0; i < m.swatches.size(); ++i, x += tileWidth + spacing)
        p.swatches.emplace_back(x, 0, tileWidth, line);
    double y = 0;
    if (m.twoLines) {
        x = width - groupWidth;
        y = line + lineGap;
    } else if (m.swatches.empty()) {
        x = width - groupWidth;
    }
    // In the example of three swatches and one own tile x is now width - 136. The lead moves it to
    // width - 128, the own tile takes 62 + 4, and the add tile ends exactly at the right edge.
    x += m.lead;
    for (std::size_t i = 0; i < m.own.size(); ++i, x += tileWidth + spacing) p.own.emplace_back(x, y, tileWidth, line);
    for (int i = 0; i < m.waiting; ++i, x += tileWidth + spacing) p.waiting.emplace_back(x, y, tileWidth, line);
    p.add = QRectF(x, y, tileWidth, line);
    return p;
}

// Turns a state into the whole content of the card. It only reads its input, so a refresh can
// build the next rows and compare them with the shown ones before any widget changes.
StyleCardRows styleCardRows(const StyleCardState& s) {
    StyleCardRows rows;
    const DeskStyle& current = DeskStyle::named(s.style);
    rows.title = StyleCard::noun();
    rows.value = styleHeaderValue(current);
    const std::optional<DeskStyle::ID> applying = s.preview.applying ? s.preview.applying : s.styleApplying;
    auto section = [&](DeskStyle::Group group, const std::vector<DeskStyle>& styles, bool stubs) {
        StyleSectionRows block;
        block.group = group;
        block.title = lookup(DeskStyle::groupTitle(group));
        block.timeMachine = group == DeskStyle::Group::eras;
        for (const DeskStyle& style : styles) {
            StyleTileRow tile;
            tile.style = style;
            tile.stub = stubs;
            // Stubs are neither selected nor lit, even when they carry the id of the current or
            // the hovered style.
            tile.selected = !stubs && style.id == s.style;
            tile.lit = tile.selected || (!stubs && s.hovered == style.id);
            // A selected tile has no hover fill, because it already stands on its own plate;
            // tile.lit still covers both cases for the ink of the name.
            tile.hoverFill = s.hovered == style.id && !tile.selected && !stubs;
            // The style being applied shows an ellipsis in place of its period until the applying
            // id changes; the tile then cross-fades the two texts.
            tile.period = applying == style.id ? QStringLiteral("…") : lookup(style.mark());
            tile.wallpaper = s.wallpaperOf ? s.wallpaperOf(style) : std::nullopt;
            tile.accessibleName = lookup(style.title) + QStringLiteral(", ") + lookup(style.mark());
            tile.hint = lookup(style.tagline);
            block.tiles.push_back(std::move(tile));
        }
        rows.sections.push_back(std::move(block));
    };
    section(DeskStyle::Group::eras, styleCardEras(), false);
    const std::vector<DeskStyle> worlds =
        s.preview.worlds ? *s.preview.worlds : DeskStyle::of(DeskStyle::Group::worlds);
    // Worlds handed in by the preview are shown as stubs. With no worlds the section is left out,
    // which changes the number of sections and so makes a refresh rebuild the card.
    if (!worlds.empty()) section(DeskStyle::Group::worlds, worlds, s.preview.worlds.has_value());
    // The wallpaper row exists only for a style that has wallpapers of its own, so switching
    // between styles with and without them also leads to a rebuild.
    if (!current.wallpapers().empty()) rows.wallpaper = wallpaperRowModel(s);
    rows.tagline = lookup(current.tagline);
    return rows;
}

// Keeps the files whose name has an image extension, in their given order. Nothing is opened:
// "a.png" passes and "a.txt" does not, whatever the files contain, and an unknown extension gives
// the default type and is dropped.
std::vector<std::filesystem::path> droppedPictures(const std::vector<std::filesystem::path>& files) {
    static const QMimeDatabase types;
    std::vector<std::filesystem::path> pictures;
    for (const auto& file : files) {
        const QMimeType type = types.mimeTypeForFile(QString::fromStdString(file.filename().string()),
                                                     QMimeDatabase::MatchExtension);
        if (type.isValid() && !type.isDefault() && type.name().startsWith(QStringLiteral("image/")))
            pictures.push_back(file);
    }
    return pictures;
}

StyleIconsState iconsState(const std::optional<std::filesystem::path>& folder, bool exists, int count) {
    if (!folder) return StyleIconsState::none();
    std::filesystem::path clean = *folder;
    // A path ending in a separator has an empty last component: "/a/icons/" becomes "/a/icons", so
    // that the name shown is "icons".
    if (!clean.has_filename()) clean = clean.parent_path();
    const std::string name = clean.filename().string();
    if (!exists) return StyleIconsState::missing(name);
    return count == 0 ? StyleIconsState::empty(name) : StyleIconsState::folder(name, count);
}

// --- The tile ---

class StyleTile : public KitControl {
public:
    // The fills start at their final values with reset, not with an animation, so a tile made by a
    // rebuild appears in its state at once. The picture is built from row_, which therefore has to
    // be initialised before it.
    StyleTile(StyleCard& card, StyleTileRow row, int tick, bool reduce, QWidget* parent)
        : KitControl(parent),
          card_(card),
          row_(std::move(row)),
          picture_(*this, row_.style, row_.wallpaper, kStylePicture, tick),
          reduce_(reduce) {
        setFixedSize(static_cast<int>(kStyleTileWidth), static_cast<int>(kTileHeight));
        track(hoverFill_);
        track(selectedFill_);
        track(scale_);
        track(periodFade_);
        new MotionTicker(this, [this](double t) { return picture_.moving(t); });
        hoverFill_.reset(row_.hoverFill ? 1 : 0);
        selectedFill_.reset(row_.selected ? 1 : 0);
        speak();
    }

    const StyleTileRow& row() const { return row_; }
    StylePicture& picture() { return picture_; }
    const StylePicture& picture() const { return picture_; }

    // Moves the tile to a new row without replacing the widget. The selection and period are
    // compared with the old row first, because after the move at the end of these checks the old
    // values are gone.
    void setRow(StyleTileRow row, int tick) {
        picture_.update(row.style, row.wallpaper, tick);
        const bool selectionChanged = row.selected != row_.selected;
        // The period line and its "…" cross-fade.
        if (row.period != row_.period) {
            oldPeriod_ = row_.period;
            periodFade_.reset(0);
            animate(periodFade_, 1, fade(0.15));
        }
        row_ = std::move(row);
        animate(hoverFill_, row_.hoverFill ? 1 : 0, Chrome::spring);
        // With reduced motion a change of selection is a short fade. The spring remains for the
        // case where the selection stayed the same.
        animate(selectedFill_, row_.selected ? 1 : 0,
                selectionChanged && reduce_ ? Motion(fade(0.15)) : Motion(Chrome::spring));
        speak();
        update();
    }

protected:
    // Reports hover to the card, which may come straight back here through setRow. On leaving, the
    // card's hover is cleared only if it still names this tile; otherwise a late leave would wipe
    // out the neighbour that the pointer has already entered.
    void stateChanged() override {
        if (hovered())
            card_.setHovered(row_.style.id);
        else if (card_.hovered_ == row_.style.id)
            card_.setHovered(std::nullopt);
        animate(scale_, pressed() ? 0.97 : 1, Chrome::spring);
    }

    void activate() override {
        // A click on the chosen era changes nothing; a stub is never chosen.
        if (row_.selected) return;
        if (card_.actions_.choose) card_.actions_.choose(row_.style.id);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double t = now();
        const Scheme s = scheme();
        const QRectF r(0, 0, kStyleTileWidth, kTileHeight);
        scaleAbout(p, r, scale_.value(t));
        // The plate stops a point short of the usual inset at the bottom, where the shadow,
        // shifted down by one point, needs room.
        const QPainterPath plate = roundedPath(r.adjusted(0.5, 0.5, -0.5, -1.5), 14);
        if (const double h = hoverFill_.value(t); h > 0.001) p.fillPath(plate, Chrome::inkAt(s, 0.11 * h));
        if (const double sel = selectedFill_.value(t); sel > 0.001) {
            // The value follows a spring and may run past 1, so it is clamped before it is used as
            // an opacity.
            p.setOpacity(std::clamp(sel, 0.0, 1.0));
            paintShadow(p, plate, Chrome::selectedShadow(s), 2, QPointF(0, 1));
            p.fillPath(plate, Chrome::selected(s));
            p.setOpacity(1);
        }
        picture_.paint(p, QRectF(QPointF(6, 6), kStylePicture), s, t);

        // The bold form's width is kept for the name, so choosing an era moves nothing.
        const QString name = lookup(row_.style.shortName);
        const QColor ink = row_.lit ? Chrome::ink(s) : Chrome::dim(s, 0.62);
        const QFont nameFont = kitFont(13, row_.selected ? KitWeight::semibold : KitWeight::medium);
        // The text starts at x = 8 and is 141 - 16 = 125 wide, two points further in than the
        // picture on both sides. The name begins at 6 + 72 + 6 = 84.
        const double x = 6 + 2, width = kStyleTileWidth - 12 - 4;
        const double nameTop = 6 + kStylePicture.height() + 6;
        // The height is taken from the semibold font even for an unselected tile, so the period
        // line below keeps its place when the selection changes.
        const double nameHeight = lineHeight(kitFont(13, KitWeight::semibold));
        p.setFont(nameFont);
        p.setPen(ink);
        p.drawText(QRectF(x, nameTop, width, nameHeight),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
        const QFont periodFont = kitFont(11, KitWeight::medium);
        p.setFont(periodFont);
        const QRectF periodBox(x, nameTop + nameHeight + 1, width, lineHeight(periodFont));
        // During the cross-fade both texts are drawn in the same box: at 0.25 the old one has
        // opacity 0.75 and the new one 0.25. At 1 the old text is no longer drawn.
        const double shown = std::clamp(periodFade_.value(t), 0.0, 1.0);
        p.setPen(Chrome::sub(s));
        if (shown < 1) {
            p.setOpacity(1 - shown);
            p.drawText(periodBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, oldPeriod_);
        }
        p.setOpacity(shown);
        p.drawText(periodBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, row_.period);
        p.setOpacity(1);
    }

private:
    void speak() {
        setAccessible(*this, row_.accessibleName, QAccessible::Button);
        setAccessibleDescription(row_.hint);
        // An unselected tile passes no checked state at all, rather than "not checked".
        setAccessibleChecked(*this, row_.selected ? std::optional<bool>(true) : std::nullopt);
    }

    StyleCard& card_;
    StyleTileRow row_;
    StylePicture picture_;
    bool reduce_;
    AnimatedValue hoverFill_;
    AnimatedValue selectedFill_;
    AnimatedValue scale_{1};
    AnimatedValue periodFade_{1};
    QString oldPeriod_;
};

namespace {

// "Машина времени ›": the way into the era browser.
class TimeMachineButton : public PlateButton {
public:
    TimeMachineButton(std::function<void()> open, QWidget* parent)
        : PlateButton(PlateShape{7, false}, 0, parent),
          open_(std::move(open)),
          title_(uiText("Машина времени")) {
        // The width must match paintLabel: the title, a gap of 3, the 9-point chevron and 8 points
        // of inset on both sides. A title 80 wide gives 108, and one point is added against
        // rounding.
        const double w = textWidth(kitFont(11, KitWeight::medium), title_) + 3 + 9 + 16;
        setFixedSize(static_cast<int>(std::ceil(w)) + 1, 22 + 2);
        setAccessible(*this, title_, QAccessible::Button);
    }

protected:
    void paintLabel(QPainter& p, const QRectF& r, const QColor& colour) override {
        const QFont font = kitFont(11, KitWeight::medium);
        const double w = textWidth(font, title_);
        p.setFont(font);
        p.setPen(colour);
        const QRectF inner = r.adjusted(8, 0, -8, 0);
        // The box is a point wider than the measured title, so that rounding does not cut the last
        // letter.
        p.drawText(QRectF(inner.left(), r.top(), w + 1, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   title_);
        Symbols::paint(p, QRectF(inner.left() + w + 3, r.center().y() - 4.5, 9, 9),
                       QStringLiteral("chevron.right"), colour, Symbols::Weight::semibold);
    }
    void activate() override {
        if (open_) open_();
    }

private:
    std::function<void()> open_;
    QString title_;
};

}  // namespace

// --- The wallpaper row ---

namespace {

// The tint behind the wallpaper row while files are dragged over it; it reaches past the row,
// 8 points each side and 4 above and below, so it lives beside the row in the card.
class DropTint : public QWidget {
public:
    // lower() puts the tint behind the siblings that exist at that moment, and mouse events pass
    // through it to what lies under the pointer.
    explicit DropTint(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        ticker_ = new MotionTicker(this, [this](double now) { return shown_.moving(now); });
        lower();
    }
    // The geometry is set on each call, but the animation starts only when `on` flips, so moving
    // the row during a drag does not restart the fade. A row at (14, 200) sized 400 by 38 gives a
    // tint at (6, 196) sized 416 by 46.
    void follow(const QRect& row, bool on) {
        setGeometry(row.adjusted(-8, -4, 8, 4));
        if (on != on_) {
            on_ = on;
            // The tint eases in and out; a card not on screen shows it at once.
            shown_.set(on ? 1 : 0, motionNow(), isVisible() ? Motion(fade(0.15)) : std::nullopt);
            ticker_->kick();
        }
    }
    double shown(double now) const { return std::clamp(shown_.value(now), 0.0, 1.0); }

protected:
    void paintEvent(QPaintEvent*) override {
        const double t = shown(motionNow());
        if (t <= 0) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(roundedPath(QRectF(rect()), 10), Chrome::inkAt(schemeOf(this), 0.11 * t));
    }

private:
    bool on_ = false;
    AnimatedValue shown_;
    MotionTicker* ticker_;
};

// The picture of an own tile that has left the row, fading and shrinking where it stood.
class LeavingTile : public QWidget {
public:
    LeavingTile(const QPixmap& picture, const QRect& where, bool reduce, QWidget* parent)
        : QWidget(parent), picture_(picture), scales_(!reduce) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(where);
        shown_.reset(1);
        shown_.set(0, motionNow(), OwnWallpaperTile::kRowSpring);
        // The widget owns its own end: once the fade is over the ticker's callback schedules the
        // deletion and returns false to stop. Nobody else needs to keep a pointer to it.
        ticker_ = new MotionTicker(this, [this](double now) {
            if (shown_.moving(now)) return true;
            deleteLater();
            return false;
        });
        show();
        raise();
        ticker_->kick();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const double t = std::clamp(shown_.value(motionNow()), 0.0, 1.0);
        if (t <= 0) return;
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setOpacity(t);
        // The scale follows the opacity: full size at 1, 0.95 at one half and 0.9 when it
        // vanishes. With reduced motion the picture only fades.
        if (scales_) scaleAbout(p, QRectF(rect()), 0.9 + 0.1 * t);
        p.drawPixmap(rect(), picture_);
    }

private:
    QPixmap picture_;
    bool scales_;
    AnimatedValue shown_;
    MotionTicker* ticker_;
};

}  // namespace

// The wallpaper controls of the card, placed by hand instead of by a layout so that they can
// glide. present() matches the widgets to a model, lay() gives them their targets, and the ticker
// calls step() until the glides rest. Clicks and drops are passed to the card, which comes back
// with a new model.
class StyleWallpaperRow : public QWidget {
public:
    // The tint is handed over as a plain QWidget and cast without a check, so the caller must pass
    // a DropTint. It belongs to the card, hence the guarded pointer.
    StyleWallpaperRow(StyleCard& card, QWidget& tint, QWidget* parent)
        : QWidget(parent), card_(card), tint_(static_cast<DropTint*>(&tint)) {
        setAcceptDrops(true);
        setAttribute(Qt::WA_TranslucentBackground);
        texts_ = new QWidget(this);
        texts_->setMaximumHeight(38);
        auto* lines = new QVBoxLayout(texts_);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(1);
        lines->addStretch(1);
        lines->addWidget(new KitLabel(uiText("Обои"), 13, KitWeight::medium));
        caption_ = new WallpaperCaptionLabel(texts_);
        lines->addWidget(caption_);
        lines->addStretch(1);
        add_ = new AddWallpaperTile(
            false,
            [this] {
                if (card_.actions_.chooseWallpapers) card_.actions_.chooseWallpapers();
            },
            this);
        ticker_ = new MotionTicker(
            this, [this](double now) { return gliding(now); }, [this](double now) { step(now); });
    }

    const WallpaperRowModel& model() const { return model_; }
    // Gives the animated position, which may be fractional, not the rounded one of the widget. A
    // control that has left the row has no glide and gives no value.
    std::optional<QPointF> place(const QWidget* control, double now) const {
        const auto found = glides_.find(control);
        if (found == glides_.end()) return std::nullopt;
        return QPointF(found->second.x.value(now), found->second.y.value(now));
    }
    const std::vector<WallpaperSwatchButton*>& swatches() const { return swatches_; }

    // Brings the row to `model` in place. A control that goes may be the one whose click
    // brought the change: it is hidden now and deleted once that event is over.
    void present(const WallpaperRowModel& model) {
        // This comes before the early return, because the row may have moved while its model
        // stayed the same.
        if (tint_) tint_->follow(geometry(), model.dropLook);
        if (built_ && model == model_) return;
        // Own tiles come and go with their transition: once the row has been seen. A change of
        // the own list moves everything else in the row to its new place on the same spring.
        const bool seen = built_ && isVisible();
        const auto ids = [](const std::vector<OwnWallpaperRow>& own) {
            std::vector<QUuid> out;
            for (const OwnWallpaperRow& o : own) out.push_back(o.id);
            return out;
        };
        // Only the ids are compared: a new selection or label moves nothing, while an added,
        // removed or reordered own tile does. With reduced motion the controls jump to their
        // places.
        const bool glide = seen && !card_.reduce_ && ids(model.own) != ids(model_.own);
        const std::filesystem::path folder = card_.own_ ? card_.own_->folder() : std::filesystem::path();

        // Looks at everything but the chosen mark, which setChosen can change in place. It pairs
        // swatches_ with the old model by index, so model_ may be replaced only after this check.
        const auto sameSwatches = [&] {
            if (model.swatches.size() != swatches_.size()) return false;
            for (std::size_t i = 0; i < swatches_.size(); ++i)
                if (model.swatches[i].choice != model_.swatches[i].choice ||
                    model.swatches[i].label != model_.swatches[i].label)
                    return false;
            return true;
        };
        if (built_ && sameSwatches()) {
            for (std::size_t i = 0; i < swatches_.size(); ++i) swatches_[i]->setChosen(model.swatches[i].on);
        } else {
            for (WallpaperSwatchButton* swatch : swatches_) retire(swatch);
            swatches_.clear();
            for (const WallpaperSwatchRow& swatch : model.swatches)
                swatches_.push_back(new WallpaperSwatchButton(
                    swatch.choice, swatch.label, swatch.on, folder,
                    [this, c = swatch.choice] { card_.choose(c); }, this));
        }

        std::vector<OwnWallpaperTile*> tiles;
        // Own tiles are matched by id, so one that stays keeps its widget and any motion under
        // way, even if its position in the list changes.
        for (OwnWallpaperTile* tile : own_) {
            const bool stays = std::any_of(model.own.begin(), model.own.end(),
                                           [&](const OwnWallpaperRow& o) { return o.id == tile->id(); });
            if (stays) continue;
            if (seen && tile->isVisible())
                new LeavingTile(tile->grab(), tile->geometry(), card_.reduce_, this);
            // The glide goes before the tile does: glides_ holds raw pointers, and step() would
            // otherwise go on moving a tile that is leaving.
            glides_.erase(tile);
            tile->leave();
        }
        for (const OwnWallpaperRow& own : model.own) {
            const auto found = std::find_if(own_.begin(), own_.end(),
                                            [&](OwnWallpaperTile* tile) { return tile->id() == own.id; });
            if (found != own_.end()) {
                (*found)->present(own.on, own.label);
                // The new list is built in the model's order, because lay() pairs tiles and places
                // by index.
                tiles.push_back(*found);
                continue;
            }
            auto* tile = new OwnWallpaperTile(
                own.id, own.on, own.label, folder,
                [this, id = own.id] { card_.choose(WallpaperChoice::own(id)); },
                [this, id = own.id] {
                    if (card_.actions_.removeWallpaper) card_.actions_.removeWallpaper(id);
                },
                this);
            if (seen) tile->appear(card_.reduce_);
            tiles.push_back(tile);
        }
        own_ = std::move(tiles);

        // Waiting tiles are interchangeable, so only the number matters: going from three to one
        // retires the last two and leaves the first where it is.
        while (waiting_.size() > static_cast<std::size_t>(model.waiting)) {
            retire(waiting_.back());
            waiting_.pop_back();
        }
        while (waiting_.size() < static_cast<std::size_t>(model.waiting)) waiting_.push_back(new WaitingTile(this));

        add_->setDropLook(model.dropLook);
        caption_->present(model.caption, model.captionWarns);
        // The model is stored before laying out, since lay() reads model_ and not the argument.
        model_ = model;
        built_ = true;
        lay(glide);
    }

protected:
    // The tint is the row's sibling, so it does not move along with the row by itself.
    void moveEvent(QMoveEvent*) override {
        if (tint_) tint_->follow(geometry(), model_.dropLook);
    }
    // Only a new width calls for a new layout. lay() sets the row's height itself, and reacting to
    // that would start the layout over for nothing.
    void resizeEvent(QResizeEvent* event) override {
        if (tint_) tint_->follow(geometry(), model_.dropLook);
        // A glide under way goes on to the places of the new width.
        if (built_ && event->size().width() != event->oldSize().width()) lay(gliding(motionNow()));
    }
    // A drag without URLs is left unaccepted, and the drop look stays off.
    void dragEnterEvent(QDragEnterEvent* event) override {
        if (!event->mimeData()->hasUrls()) return;
        event->acceptProposedAction();
        card_.setDropping(true);
    }
    void dragLeaveEvent(QDragLeaveEvent*) override { card_.setDropping(false); }
    void dropEvent(QDropEvent* event) override {
        std::vector<std::filesystem::path> files;
        for (const QUrl& url : event->mimeData()->urls())
            if (url.isLocalFile()) files.emplace_back(url.toLocalFile().toStdString());
        // The drop look is ended before the files are judged, so it goes away even when the drop
        // is refused. No leave event follows a drop.
        card_.setDropping(false);
        if (card_.drop(files)) event->acceptProposedAction();
    }

private:
    // Takes a control out of the row while its own event may still be running. The glide entry is
    // erased first, so no later step reaches the widget once it has been deleted.
    void retire(QWidget* w) {
        glides_.erase(w);
        w->hide();
        w->deleteLater();
    }

    // Puts the row's controls at their places: the own group follows the swatches on the first
    // line, or stands on a second line under its right end. The controls stay; only their places
    // change. With `glide` every control already in the row moves there on the row's spring, new
    // ones start there.
    void lay(bool glide) {
        const double now = motionNow();
        // The texts get the width they ask for at this moment, so a longer caption raises the
        // row's minimum width.
        const WallpaperRowPlaces places = wallpaperRowPlaces(model_, width(), texts_->sizeHint().width());
        setMinimumWidth(static_cast<int>(std::ceil(places.minimumWidth)));
        setFixedHeight(static_cast<int>(places.height));
        std::vector<std::pair<QWidget*, QRectF>> shown{{texts_, places.texts}};
        for (std::size_t i = 0; i < swatches_.size() && i < places.swatches.size(); ++i)
            shown.emplace_back(swatches_[i], places.swatches[i]);
        for (std::size_t i = 0; i < own_.size() && i < places.own.size(); ++i) shown.emplace_back(own_[i], places.own[i]);
        for (std::size_t i = 0; i < waiting_.size() && i < places.waiting.size(); ++i)
            shown.emplace_back(waiting_[i], places.waiting[i]);
        shown.emplace_back(add_, places.add);
        // Building a fresh map keeps entries just for the controls now in the row. The transparent
        // comparison lets place() look up a pointer to a const widget.
        std::map<QWidget*, Glide, std::less<>> kept;
        for (const auto& [w, place] : shown) {
            auto found = glides_.find(w);
            Glide g = found != glides_.end() ? found->second : Glide();
            // A control without a glide is placed outright even when the others move; otherwise it
            // would fly in from the zero position of a new Glide.
            if (found == glides_.end() || !glide) {
                g.x.reset(place.x());
                g.y.reset(place.y());
            } else {
                g.x.set(place.x(), now, OwnWallpaperTile::kRowSpring);
                g.y.set(place.y(), now, OwnWallpaperTile::kRowSpring);
            }
            kept.emplace(w, g);
            w->resize(place.size().toSize());
        }
        glides_ = std::move(kept);
        // The controls are moved before they are shown, so a new one does not appear at the corner
        // first.
        step(now);
        for (const auto& entry : shown) entry.first->show();
        ticker_->kick();
    }

    // The controls where their glides are at `now`.
    void step(double now) {
        // Widgets sit on whole pixels, so the animated position is rounded here and the exact
        // value stays in the glide.
        for (const auto& [w, g] : glides_)
            w->move(static_cast<int>(std::lround(g.x.value(now))), static_cast<int>(std::lround(g.y.value(now))));
    }
    bool gliding(double now) const {
        return std::any_of(glides_.begin(), glides_.end(),
                           [now](const auto& entry) { return entry.second.x.moving(now) || entry.second.y.moving(now); });
    }

    struct Glide {
        AnimatedValue x{0};
        AnimatedValue y{0};
    };

    StyleCard& card_;
    QPointer<DropTint> tint_;
    QWidget* texts_;
    WallpaperCaptionLabel* caption_;
    std::vector<WallpaperSwatchButton*> swatches_;
    std::vector<OwnWallpaperTile*> own_;
    std::vector<WaitingTile*> waiting_;
    AddWallpaperTile* add_;
    WallpaperRowModel model_;
    bool built_ = false;
    // The keys are not owned. Whoever removes a control must erase its entry in the same step.
    std::map<QWidget*, Glide, std::less<>> glides_;
    MotionTicker* ticker_;
};

// --- The card ---

QString StyleCard::noun() { return uiText("Стиль"); }

// The blocks are built before the signals are connected, so the first refresh finds a header and
// rows to compare with. Reduced motion is read once here and handed to the tiles, so a later
// change of the setting does not reach this card.
StyleCard::StyleCard(AppModel& model, StyleCardActions actions, StyleCardPreview preview, OwnWallpapers& own,
                     std::shared_ptr<const UserDefaults> defaults, QWidget* parent)
    : QWidget(parent),
      model_(model),
      actions_(std::move(actions)),
      preview_(std::move(preview)),
      own_(&own),
      defaults_(std::move(defaults)),
      reduce_(ReducedMotion::isOn()) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedWidth(static_cast<int>(cardWidth));
    setAccessible(*this, noun(), QAccessible::Grouping);
    chromeScheme(*this);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(14, 14, 14, 14);
    column_->setSpacing(12);
    rebuild();
    connect(&model_, &AppModel::styleChanged, this, [this] { refresh(); });
    connect(&model_, &AppModel::styleApplyingChanged, this, [this] { refresh(); });
    connect(&model_, &AppModel::eraWallpapersChanged, this, [this] { refresh(); });
    connect(&own, &OwnWallpapers::itemsChanged, this, [this] { refresh(); });
    connect(&own, &OwnWallpapers::noteChanged, this, [this] { refresh(); });
    connect(&own, &OwnWallpapers::importingChanged, this, [this] { refresh(); });
}

StyleCard::~StyleCard() = default;

// Collects a snapshot of everything the rows depend on; what influences the look has to pass
// through here, or a refresh will not notice it. Without the own wallpapers their fields keep the
// defaults.
StyleCardState StyleCard::state() const {
    StyleCardState s;
    s.style = model_.style();
    s.styleApplying = model_.styleApplying();
    s.preview = preview_;
    const auto defaults = defaults_;
    const std::filesystem::path folder = own_ ? own_->folder() : WallpaperChoice::ownFolder();
    // The lambda holds copies of the settings pointer and the folder, not the card, so the state
    // can be used independently of the card's lifetime.
    s.wallpaperOf = [defaults, folder](const DeskStyle& style) -> std::optional<WallpaperChoice> {
        if (!defaults) return std::nullopt;
        const auto word = style.wallpaper(*defaults, [&folder](std::string_view id) {
            const auto uuid = WallpaperChoice::parseId(id);
            // An own wallpaper counts only while its file is in the folder. A word that is not an
            // id is refused the same way.
            return uuid && WallpaperChoice::own(*uuid).exists(folder);
        });
        return word ? WallpaperChoice::fromWord(*word) : std::nullopt;
    };
    if (own_) {
        s.own = own_->items();
        s.importing = own_->importing();
        s.ownNote = own_->note();
    }
    s.hovered = hovered_;
    s.dropping = dropping_;
    return s;
}

void StyleCard::rebuild() {
    // A block that goes may hold the control whose click changed the style: the blocks are
    // hidden now and deleted once that event is over. Hiding one under the pointer tells its
    // tile the pointer left, which must not reach blocks half taken down.
    std::vector<QWidget*> old;
    // takeAt hands over the layout item, which must be deleted here; the widget inside remains a
    // child of the card and is dealt with below.
    while (QLayoutItem* item = column_->takeAt(0)) {
        if (QWidget* w = item->widget()) old.push_back(w);
        delete item;
    }
    // The tint is not in the layout, so the loop above does not find it and it has to be added by
    // hand.
    if (tint_) old.push_back(tint_);
    tiles_.clear();
    wallpaperRow_ = nullptr;
    tint_ = nullptr;
    header_ = nullptr;
    tagline_ = nullptr;
    // Hiding a hovered tile calls setHovered(), which clears hovered_ and asks for a refresh. The
    // flag stops that refresh, but the cleared hover remains.
    rebuilding_ = true;
    for (QWidget* w : old) {
        w->hide();
        w->deleteLater();
    }
    rebuilding_ = false;
    // The rows are computed after the old blocks are hidden, so that they reflect a hover cleared
    // on the way.
    rows_ = styleCardRows(state());
    header_ = new CardHeader(rows_.title, rows_.value, this);
    column_->addWidget(header_);
    for (const StyleSectionRows& block : rows_.sections) {
        auto* section = new QWidget(this);
        auto* stack = new QVBoxLayout(section);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(8);
        auto* head = new QWidget(section);
        head->setFixedHeight(24);
        auto* headLine = new QHBoxLayout(head);
        headLine->setContentsMargins(0, 0, 0, 0);
        headLine->setSpacing(8);
        headLine->addWidget(new KitLabel(block.title, 11, KitWeight::semibold, KitLabel::Tone::sub()));
        headLine->addStretch(1);
        if (block.timeMachine)
            headLine->addWidget(new TimeMachineButton(
                [this] {
                    if (actions_.openTimeMachine) actions_.openTimeMachine();
                },
                head));
        stack->addWidget(head);
        auto* grid = new QWidget(section);
        setAccessible(*grid, block.title, QAccessible::Grouping);
        auto* cells = new QGridLayout(grid);
        cells->setContentsMargins(0, 0, 0, 0);
        cells->setHorizontalSpacing(8);
        cells->setVerticalSpacing(8);
        cells->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        int i = 0;
        for (const StyleTileRow& row : block.tiles) {
            tiles_.push_back(new StyleTile(*this, row, wallpaperTick_, reduce_, grid));
            // Tiles fill rows of four: index 5 lands in row 1, column 1. Four tiles with their
            // gaps take 4 * 141 + 3 * 8 = 588 points.
            cells->addWidget(tiles_.back(), i / 4, i % 4);
            ++i;
        }
        stack->addWidget(grid);
        column_->addWidget(section);
    }
    if (rows_.wallpaper) {
        column_->addWidget(new CardDivider(this));
        // The tint comes first because the row's constructor takes it. The first present() runs
        // while the row is neither built nor visible, so its controls take their places without
        // transitions.
        tint_ = new DropTint(this);
        wallpaperRow_ = new StyleWallpaperRow(*this, *tint_, this);
        wallpaperRow_->present(*rows_.wallpaper);
        column_->addWidget(wallpaperRow_);
    }
    column_->addWidget(new CardDivider(this));
    tagline_ = new KitLabel(rows_.tagline, 11, KitWeight::medium, KitLabel::Tone::sub());
    column_->addWidget(tagline_);
    // The new blocks are shown outright, on screen or not: a layout shows a child of a shown
    // card only on a later turn, and one made while the card is on its way off screen would
    // otherwise stay hidden when the card comes back.
    for (int i = 0; i < column_->count(); ++i)
        if (QWidget* w = column_->itemAt(i)->widget()) w->show();
    if (tint_) tint_->show();
    update();
}

// Brings the card up to date with the state, and is cheap to call when nothing changed, because
// equal rows end it early. It does nothing during a rebuild, when the header and the tiles are
// being replaced.
void StyleCard::refresh() {
    if (rebuilding_ || !header_) return;
    StyleCardRows next = styleCardRows(state());
    if (next == rows_) return;
    // Tiles and the wallpaper row change in place; another set of blocks is built anew.
    const bool sameShape = next.sections.size() == rows_.sections.size() &&
                           next.wallpaper.has_value() == rows_.wallpaper.has_value() &&
                           std::equal(next.sections.begin(), next.sections.end(), rows_.sections.begin(),
                                      [](const StyleSectionRows& a, const StyleSectionRows& b) {
                                          return a.tiles.size() == b.tiles.size();
                                      });
    // Returning here matters: rebuild() has computed its own rows, and tiles_ now holds new
    // widgets.
    if (!sameShape) {
        rebuild();
        return;
    }
    rows_ = std::move(next);
    header_->setValue(rows_.value);
    // tiles_ is one flat list across the sections, in the order rebuild() filled it: with six
    // tiles in the first section, the second begins at index 6. The number of tiles per section
    // was checked above, so the pairing holds.
    std::size_t k = 0;
    for (const StyleSectionRows& block : rows_.sections)
        for (const StyleTileRow& row : block.tiles)
            if (k < tiles_.size()) tiles_[k++]->setRow(row, wallpaperTick_);
    if (rows_.wallpaper && wallpaperRow_) wallpaperRow_->present(*rows_.wallpaper);
    tagline_->setText(rows_.tagline);
}

std::optional<QPointF> StyleCard::wallpaperPlace(const QWidget* control, double now) const {
    return wallpaperRow_ ? wallpaperRow_->place(control, now) : std::nullopt;
}

void StyleCard::loadPictures() {
    for (StyleTile* tile : tiles_) tile->picture().load();
}

// Waits for the style tiles and the swatches of the wallpaper row. The own tiles are not part of
// the answer.
bool StyleCard::picturesReady() const {
    for (const StyleTile* tile : tiles_)
        if (tile->picture().image().isNull()) return false;
    if (wallpaperRow_)
        for (const WallpaperSwatchButton* swatch : wallpaperRow_->swatches())
            if (swatch->swatch().image().isNull()) return false;
    return true;
}

// Works out the state of the icons folder. The missing folder is settled at once, while counting
// the files goes to the background; until the count arrives icons_ keeps its earlier value.
void StyleCard::readIcons() {
    const auto folder = styleIconsFolder();
    if (preview_.icons || !folder) {
        icons_ = StyleIconsState::none();
        return;
    }
    std::error_code error;
    // On an error this form of exists() returns false instead of throwing, so a folder that cannot
    // be examined is reported as missing.
    if (!std::filesystem::exists(*folder, error)) {
        icons_ = iconsState(folder, false, 0);
        return;
    }
    runInBackground([alive = std::weak_ptr<char>(alive_), self = this, folder = *folder] {
        const int count = styleIconsCount(folder);
        MainQueue::post([alive, self, folder, count] {
            // The check runs on the main thread, where the card lives, so the card cannot go away
            // between the check and the assignment. The background part uses only its copy of the
            // folder.
            if (alive.expired()) return;
            self->icons_ = iconsState(folder, true, count);
        });
    });
}

void StyleCard::choose(const WallpaperChoice& choice) {
    const StyleCardState s = state();
    const auto current = wallpaperRowModel(s).current;
    // Choosing what is already shown does nothing, and a preview's wallpaper counts as shown.
    if (current == choice) return;
    if (actions_.setWallpaper) actions_.setWallpaper(choice);
    // The tick is raised before the refresh, so the rows set there already carry the new value to
    // their pictures.
    ++wallpaperTick_;
    refresh();
    // The refresh returns early when the rows came out equal, and then no tile has heard of the
    // new tick, so it is passed on here as well.
    for (StyleTile* tile : tiles_)
        tile->picture().update(tile->row().style, tile->row().wallpaper, wallpaperTick_);
}

// The answer tells whether there were files to take, not whether a picture was among them: a
// single text file gives true and adds nothing.
bool StyleCard::drop(const std::vector<std::filesystem::path>& files) {
    if (files.empty()) return false;
    const auto pictures = droppedPictures(files);
    if (!pictures.empty() && actions_.addWallpapers) actions_.addWallpapers(pictures);
    return true;
}

// hovered_ is set before the refresh because state() reads it. The comparison ends repeated
// reports from the same tile.
void StyleCard::setHovered(std::optional<DeskStyle::ID> id) {
    if (hovered_ == id) return;
    hovered_ = id;
    refresh();
}

void StyleCard::setDropping(bool dropping) {
    if (dropping_ == dropping) return;
    dropping_ = dropping;
    refresh();
}

void StyleCard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // What changed while the card was away (a wallpaper set by an import, say) shows at once.
    refresh();
    // The folder is read again on each show, so changes to it made while the card was hidden are
    // picked up.
    readIcons();
}

const std::vector<DeskStyle>& StyleCard::sampleWorlds() {
    static const std::vector<DeskStyle> worlds = [] {
        // The title serves as the short name too; fields not set here keep the defaults of
        // DeskStyle.
        auto world = [](DeskStyle::ID id, const char* title, const char* tagline, const char* tag,
                        const char* icon, WindowSkin::Name skin) {
            DeskStyle s;
            s.id = id;
            s.title = title;
            s.shortName = title;
            s.tagline = tagline;
            s.group = DeskStyle::Group::worlds;
            s.branch = DeskStyle::Branch::taskbar;
            s.tag = tag;
            s.icon = icon;
            s.skin = skin;
            return s;
        };
        using ID = DeskStyle::ID;
        using N = WindowSkin::Name;
        return std::vector<DeskStyle>{
            world(ID::office98, "Бесовский", "Красные рамки, часы стоят на 03:33", "ад", "flame",
                  N::ninetyEight),
            world(ID::noughties, "Подвал", "Две панели, терминал и чужой конфиг", "linux", "terminal",
                  N::twoThousandOne),
            world(ID::glass2007, "Кринж", "Блёстки, Comic и радуга", "y2k", "sparkles", N::glass)};
    }();
    return worlds;
}

}  // namespace orvane
