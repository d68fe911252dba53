/*
 * Draws and edits which stage a take shows: four picture tiles, a row of backdrop dots and a line
 * that calls for a change of style. stageCardView works out titles, hints and choices from
 * settings, style, light and own pictures, and StageCard::refresh() spreads them over the
 * controls. A click writes the model through edit(), and the signals of the model and the picture
 * store lead back to refresh(). Pictures load in the background: the wallpaper after each show
 * event, an own picture when its dot is made.
 */
#include "app/ui/cards/record_stage_card.h"

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/desktop/own_wallpapers.h"
#include "app/desktop/wallpaper.h"
#include "app/model/app_model.h"
#include "app/model/app_screen.h"
#include "app/recording/recorder.h"
#include "app/ui/cards/record_file_label.h"
#include "app/ui/kit/accessible.h"
#include "app/ui/kit/kit_label.h"
#include "app/ui/kit/ui_text.h"
#include "platform/dispatch/background_pool.h"
#include "platform/screens/root_pixmap.h"
#include "platform/screens/screens.h"

namespace orvane {

namespace {

using Stage = RecordSettings::Stage;
// This order is the tiles' order on screen. StageCard builds its tiles from it and stageCardView
// its values, which lets refresh() pair the two by index.
constexpr Stage kStageChoices[] = {Stage::desktop, Stage::tidy, Stage::backdrop, Stage::alpha};
constexpr int kTileWidth = 80;
constexpr int kTileGap = 6;
// 4 × 80 for the tiles, 3 × 6 for the gaps and 2 × 14 for the margins make 366.
constexpr int kCardWidth = 4 * kTileWidth + 3 * kTileGap + 2 * 14;

// Draws `picture` filling `rect` with its aspect kept, cropped by the painter's clip.
void drawFilling(QPainter& p, const QImage& picture, const QRectF& rect) {
    // A null picture has no width or height, and the scale below divides by both.
    if (picture.isNull()) return;
    // The larger ratio covers the whole rect. A 1600 × 900 picture in 84 × 44 takes 84 / 1600 =
    // 0.0525 over 44 / 900, becomes 84 × 47.25 and loses about 1.6 points at the top and at the
    // bottom.
    const double scale = std::max(rect.width() / picture.width(), rect.height() / picture.height());
    const QSizeF size(picture.width() * scale, picture.height() * scale);
    p.drawImage(QRectF(rect.center() - QPointF(size.width() / 2, size.height() / 2), size), picture);
}

// A round colour dot of the backdrop row.
void paintColourDot(QPainter& p, const QRectF& r, const QColor& fill, bool chosen, Scheme scheme) {
    const QRectF circle = r.adjusted(2, 2, -2, -2);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(circle);
    const double line = chosen ? 2 : 1;
    p.setPen(QPen(Chrome::inkAt(scheme, chosen ? 1 : 0.15), line));
    p.setBrush(Qt::NoBrush);
    // A pen paints half its width to each side of the path. Moving the path in by half a line
    // keeps the ring within the dot, whether it is 1 or 2 wide.
    p.drawEllipse(circle.adjusted(line / 2, line / 2, -line / 2, -line / 2));
}

}  // namespace

void StageDrawing::paint(QPainter& p, QPointF o, Stage stage, const std::optional<QImage>& wallpaper,
                         const Backdrop& backdrop, Scheme scheme) {
    const QRectF frame(o, size);
    const QPainterPath shape = roundedPath(frame, 6);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // drawFilling() and the checkerboard both paint past the frame, so the rounded clip has to be
    // set before them.
    p.setClipPath(shape);
    p.setPen(Qt::NoPen);
    switch (stage) {
        case Stage::desktop:
        case Stage::tidy:
            if (wallpaper) {
                drawFilling(p, *wallpaper, frame);
            } else {
                // The wallpaper loads in the background and may not exist at all; a pale blue
                // fills the frame until there is one.
                p.fillRect(frame, withOpacity(QColor(0, 122, 255), 0.35));
            }
            break;
        case Stage::backdrop:
            if (const auto* picture = std::get_if<QImage>(&backdrop)) {
                drawFilling(p, *picture, frame);
            } else {
                p.fillRect(frame, std::get<QColor>(backdrop));
            }
            break;
        case Stage::alpha: {
            p.fillRect(frame, Chrome::inkAt(scheme, 0.06));
            const QColor cell = withOpacity(Qt::white, 0.22);
            // The `<=` adds a cell for the remainder: 44 / 6 gives 7, so rows 0 to 7 are drawn and
            // the last one, from 42 to 48, is cut by the clip at 44.
            for (int i = 0; i <= static_cast<int>(size.height() / 6); ++i) {
                for (int j = 0; j <= static_cast<int>(size.width() / 6); ++j) {
                    // Cells with an even sum of row and column are lightened, which gives the
                    // chequered pattern that stands for transparency.
                    if ((i + j) % 2 == 0) p.fillRect(QRectF(o.x() + 6 * j, o.y() + 6 * i, 6, 6), cell);
                }
            }
            break;
        }
    }
    // The three small squares at the left, 9 apart, stand for desktop icons. They are the sole
    // difference between the desktop and the tidy drawing.
    if (stage == Stage::desktop) {
        p.setBrush(withOpacity(Qt::white, 0.85));
        for (int k = 0; k < 3; ++k) p.drawPath(roundedPath(QRectF(o.x() + 4, o.y() + 4 + 9 * k, 6, 6), 1.5));
    }
    // The small window is drawn for each stage, since the stages differ in what lies behind the
    // windows.
    const QRectF window(o.x() + 30, o.y() + 12, 26, 17);
    p.setBrush(withOpacity(Qt::white, 0.92));
    p.drawPath(roundedPath(window, 2));
    p.setBrush(withOpacity(Qt::black, 0.15));
    p.drawPath(roundedPath(window.adjusted(3, 3, -3, -3), 2));
    // The clip's edge would cut into the outline, so it goes first. Half a point of inset, with
    // the radius down from 6 to 5.5, keeps the 1-point line inside the frame and parallel to its
    // edge.
    p.setClipping(false);
    p.setPen(QPen(Chrome::inkAt(scheme, 0.12), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(roundedPath(frame.adjusted(0.5, 0.5, -0.5, -0.5), 5.5));
    p.restore();
}

// The screen and its sources are looked up on the calling thread; reading the picture and
// shrinking it happen in the background. `done` gets an empty result when there is no screen or no
// picture.
void StageIcon::loadWallpaper(std::function<void(std::optional<QImage>)> done) {
    const std::optional<ScreenInfo> screen = AppScreen::current();
    Wallpaper::Sources sources =
        screen ? Wallpaper::Sources::forScreen(*screen) : Wallpaper::Sources::system();
    inBackground<std::optional<QImage>>(
        [screen, sources = std::move(sources)]() -> std::optional<QImage> {
            if (!screen) return std::nullopt;
            const std::optional<QImage> picture = Wallpaper::image(*screen, sources);
            if (!picture) return std::nullopt;
            return RecordFormat::thumbnail(*picture);
        },
        std::move(done));
}

// A colour background wins outright. Otherwise the desktop wallpaper is shown, or grey while none
// has been loaded.
StageDrawing::Backdrop StageIcon::backdrop(const RecordSettings& s, const std::optional<QImage>& wallpaper) {
    if (s.background == RecordSettings::Background::color) return Recorder::color(s.backdrop);
    if (wallpaper) return *wallpaper;
    return QColor(Qt::gray);
}

std::optional<QUuid> ownWallpaperID(const std::optional<std::string>& imagePath,
                                    const std::filesystem::path& folder) {
    if (!imagePath) return std::nullopt;
    const std::string prefix = folder.string();
    // Searching backwards from position 0 can match just at the start, so this tests for a prefix.
    // An empty folder is turned away because it would be a prefix of each path.
    if (prefix.empty() || imagePath->rfind(prefix, 0) != 0) return std::nullopt;
    // Own pictures are named by their id, so the file name without its extension is parsed as one.
    // Text that is not a UUID gives a null id, and such a file does not count as an own picture.
    const QUuid id(QString::fromStdString(std::filesystem::path(*imagePath).stem().string()));
    if (id.isNull()) return std::nullopt;
    return id;
}

QString stageHint(Stage stage, DeskStyle::ID style) {
    // A style without a genitive form cannot be put into the sentences below and gets the stage's
    // general hint.
    const std::optional<std::string> genitive = DeskStyle::named(style).genitive();
    if (!genitive) return uiText(hint(stage).c_str());
    const QString g = modelText(*genitive);
    switch (stage) {
        case Stage::desktop:
            return uiText("Стол «%1» целиком: обои, значки, панель задач", {g});
        case Stage::tidy:
            return uiText("Обои и панель задач «%1», без значков на столе", {g});
        case Stage::backdrop:
            return uiText("Твой цвет или картинка вместо обоев «%1» — только окна", {g});
        case Stage::alpha:
            return uiText("Только окна в обличье «%1», фон прозрачный — слой для монтажа", {g});
    }
    return {};
}

StageCardView stageCardView(const RecordSettings& s, DeskStyle::ID style, const LightSettings& light,
                            const std::vector<QUuid>& ownItems, const std::filesystem::path& ownFolder) {
    StageCardView v;
    const DeskStyle& desk = DeskStyle::named(style);
    // A style with a skin of its own also changes the wording of the stage titles.
    const bool era = desk.skin.has_value();
    for (Stage stage : kStageChoices) {
        v.tiles.push_back(
            {stage, uiText(title(stage, era).c_str()), stageHint(stage, style), stage == s.stage});
    }
    v.backdropRow = s.stage == Stage::backdrop;
    // The light's own colour at full brightness, the default light's while it is off.
    LightSettings lit = light.on ? light : LightSettings{};
    (lit.colour ? lit.colourLevel : lit.whiteLevel) = 1;
    const bool colourBackground = s.background == RecordSettings::Background::color;
    // A dot is chosen when the background is a colour and the stored hex matches as text. With a
    // picture as background no colour dot is ringed, although the last colour stays in the
    // settings.
    auto dot = [&](const std::string& hex, const QString& title) {
        v.colours.push_back({modelText(hex), title, colourBackground && s.backdrop == hex});
    };
    // The light's dot always comes first, ahead of the fixed colours; it is the one whose hex can
    // change while the card lives.
    dot(lit.hex(), uiText("Как свет — цвет света экрана"));
    for (const auto& [hex, title] : RecordSettings::colors()) dot(hex, uiText(title.c_str()));
    // The own picture is looked up just while a picture is the background. Otherwise `chosen`
    // stays empty and equals none of the ids below.
    const std::optional<QUuid> chosen = s.background == RecordSettings::Background::image
                                            ? ownWallpaperID(s.imagePath, ownFolder)
                                            : std::nullopt;
    const std::size_t count = std::min<std::size_t>(3, ownItems.size());
    for (std::size_t k = 0; k < count; ++k) {
        // Takes up to three from the end of the list, last one first: of five items, those at 4, 3
        // and 2.
        const QUuid& id = ownItems[ownItems.size() - 1 - k];
        v.own.push_back({id, chosen == id});
    }
    v.styleLine = uiText("Стиль — %1 · сменить", {modelText(desk.shortName)});
    return v;
}

StageTile::StageTile(Stage stage, std::function<void()> choose, QWidget* parent)
    : PlateButton(PlateShape{12, false}, 0, parent),
      stage_(stage),
      choose_(std::move(choose)),
      backdrop_(QColor()) {
    setFixedSize(kTileWidth, 79);
}

void StageTile::present(const QString& title, const QString& hint, bool on,
                        const std::optional<QImage>& wallpaper, const StageDrawing::Backdrop& backdrop) {
    // The accessible name is set again just when the title changes, so the comparison has to come
    // before title_ is overwritten.
    if (title != title_) setAccessible(*this, title, QAccessible::RadioButton);
    title_ = title;
    setToolTip(hint);
    setAccessibleChecked(*this, on);
    wallpaper_ = wallpaper;
    backdrop_ = backdrop;
    setOn(on);
    update();
}

void StageTile::paintLabel(QPainter& p, const QRectF& r, const QColor& colour) {
    // The drawing, 84 × 44 scaled to 70 × 37, 6 from the top.
    const QRectF place(r.left() + (r.width() - 70) / 2, r.top() + 6, 70, 37);
    p.save();
    p.translate(place.center());
    p.scale(70.0 / 84.0, 70.0 / 84.0);
    // The origin now lies in the middle of `place`, so the 84 × 44 drawing starts at minus half
    // its size. Scaled by 70 / 84 it is about 36.7 high and fits the 37 set aside.
    StageDrawing::paint(p, QPointF(-42, -22), stage_, wallpaper_, backdrop_, scheme());
    p.restore();
    p.save();
    p.setFont(kitFont(11, isOn() ? KitWeight::semibold : KitWeight::medium));
    p.setPen(colour);
    // The text begins 6 + 37 + 6 = 49 below the top of `r` and has 28 points for wrapped lines,
    // down to 77 in a tile 79 high.
    const QRectF text(r.left() + 4, place.bottom() + 6, r.width() - 8, 28);
    p.drawText(text, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, title_);
    p.restore();
}

void StageTile::activate() {
    if (choose_) choose_();
}

OwnPictureDot::OwnPictureDot(QUuid id, std::filesystem::path folder, bool chosen,
                             std::function<void()> choose, QWidget* parent)
    : KitControl(parent), id_(id), chosen_(chosen), choose_(std::move(choose)) {
    setFixedSize(24, 24);
    setToolTip(uiText("Свои обои"));
    setAccessible(*this, uiText("Свои обои"), QAccessible::Button);
    // rebuildOwnDots() may delete the dot while its picture is still loading. The guarded pointer
    // turns null then, and the late result is dropped.
    QPointer<OwnPictureDot> self(this);
    inBackground<std::optional<QImage>>(
        [id, folder = std::move(folder)] { return OwnWallpapers::image(id, QSizeF(20, 20), 2, folder); },
        [self](std::optional<QImage> image) {
            if (!self) return;
            self->image_ = std::move(image);
            self->update();
        });
}

void OwnPictureDot::setChosen(bool chosen) {
    chosen_ = chosen;
    update();
}

void OwnPictureDot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const Scheme s = scheme();
    const QRectF inner(2, 2, 20, 20);
    const QPainterPath shape = roundedPath(inner, 5);
    p.save();
    p.setClipPath(shape);
    // The faint plate shows through until the picture arrives and stays if there is none.
    p.fillPath(shape, Chrome::inkAt(s, 0.07));
    if (image_) drawFilling(p, *image_, inner);
    p.restore();
    const double line = chosen_ ? 2 : 1;
    p.setPen(QPen(Chrome::inkAt(s, chosen_ ? 1 : 0.15), line));
    // The ring follows the widget's edge, 2 points outside the picture, and is inset by half its
    // width so that the thicker line of a chosen dot is not cut off.
    p.drawPath(roundedPath(QRectF(rect()).adjusted(line / 2, line / 2, -line / 2, -line / 2), 7));
}

void OwnPictureDot::activate() {
    if (choose_) choose_();
}

StyleLine::StyleLine(const QString& text, std::function<void()> action, QWidget* parent)
    : KitControl(parent), action_(std::move(action)) {
    setToolTip(uiText("Стиль меняется на главной панели"));
    setText(text);
}

void StyleLine::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    setAccessible(*this, text_, QAccessible::Button);
    // sizeHint() depends on the text, so the layout has to be told to ask for it again; update()
    // alone would repaint at the old width.
    updateGeometry();
    update();
}

QSize StyleLine::sizeHint() const {
    const QFont f = kitFont(11, KitWeight::medium);
    // Both measures round up, and the width gets one point more, so fractions of a point cannot
    // cut the last letter.
    return {static_cast<int>(std::ceil(textWidth(f, text_))) + 1, static_cast<int>(std::ceil(lineHeight(f)))};
}

void StyleLine::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(kitFont(11, KitWeight::medium));
    p.setPen(hovered() ? Chrome::ink(scheme()) : Chrome::sub(scheme()));
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text_);
}

void StyleLine::activate() {
    if (action_) action_();
}

StageCard::StageCard(AppModel& model, std::function<void()> changeStyle, OwnWallpapers* own, QWidget* parent)
    : QWidget(parent),
      model_(model),
      changeStyle_(std::move(changeStyle)),
      own_(own ? *own : OwnWallpapers::shared()) {
    setAttribute(Qt::WA_TranslucentBackground);
    // Assistive tools find the card by its heading, as the style card by its noun.
    setAccessible(*this, uiText("В файле"), QAccessible::Grouping);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);
    column->addWidget(new CardHeader(uiText("В файле")));
    // This first view gives the colour dots their number and titles and the row its starting
    // state. Later refreshes change values but add no colour dots.
    const StageCardView first = view();

    // Four tiles of 80, 6 apart: the card is as wide as they need inside its margins of 14.
    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(kTileGap);
    for (Stage stage : kStageChoices) {
        auto* tile =
            new StageTile(stage, [this, stage] { edit([stage](RecordSettings& s) { s.stage = stage; }); });
        tiles->addWidget(tile, 0, Qt::AlignVCenter);
        tiles_.push_back(tile);
    }
    tiles->addStretch(1);
    column->addLayout(tiles);

    backdropDivider_ = new CardDivider;
    column->addWidget(backdropDivider_);
    backdropRow_ = new QWidget;
    auto* row = new QHBoxLayout(backdropRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // The dots paint and act by index into colours_, so it is filled before the first of them is
    // made.
    colours_ = first.colours;
    for (std::size_t k = 0; k < first.colours.size(); ++k) {
        // The first dot follows the light's colour, so each dot reads its colour when used.
        auto* dotWidget = new PlainButton(
            first.colours[k].title, QSize(24, 24),
            [this, k](QPainter& p, const QRectF& r, Scheme scheme) {
                const auto& d = colours_[k];
                paintColourDot(p, r, Recorder::color(d.hex.toStdString()), d.chosen, scheme);
            },
            [this, k] {
                const std::string hex = colours_[k].hex.toStdString();
                // The colour is written before the switch to a colour background. The other order
                // would leave the model on the old colour between the two edits.
                edit([&](RecordSettings& s) { s.backdrop = hex; });
                edit([](RecordSettings& s) { s.background = RecordSettings::Background::color; });
            });
        dotWidget->setToolTip(first.colours[k].title);
        row->addWidget(dotWidget);
        colourDots_.push_back(dotWidget);
    }
    ownGroup_ = new QWidget;
    auto* ownRow = new QHBoxLayout(ownGroup_);
    ownRow->setContentsMargins(4, 0, 0, 0);
    ownRow->setSpacing(8);
    row->addWidget(ownGroup_);
    row->addStretch(1);
    column->addWidget(backdropRow_);

    backdropTicker_ = new MotionTicker(this, [this](double now) { return stepBackdropFade(now); });
    // Starts at the end state, so a card that opens on the backdrop stage shows its row without a
    // fade.
    backdropShown_.reset(first.backdropRow ? 1 : 0);

    column->addWidget(new CardDivider);
    styleLine_ = new StyleLine(first.styleLine, [this] {
        if (changeStyle_) changeStyle_();
    });
    column->addWidget(styleLine_, 0, Qt::AlignLeft);

    setFixedWidth(kCardWidth);
    chromeScheme(*this);
    // Settings, style, light and own pictures each feed the view, so a change in one of them
    // recomputes it whole.
    connect(&model_, &AppModel::recordSettingsChanged, this, &StageCard::refresh);
    connect(&model_, &AppModel::styleChanged, this, &StageCard::refresh);
    connect(&model_, &AppModel::lightChanged, this, &StageCard::refresh);
    connect(&own_, &OwnWallpapers::itemsChanged, this, &StageCard::refresh);
    refresh();
}

std::vector<QUuid> StageCard::ownIDs() const {
    std::vector<QUuid> ids;
    for (const auto& item : own_.items()) ids.push_back(item.id);
    return ids;
}

StageCardView StageCard::view() const {
    return stageCardView(model_.recordSettings(), model_.style(), model_.light(), ownIDs(), own_.folder());
}

void StageCard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The wallpaper is loaded anew on each show, and the previous one stays in the tiles until the
    // result comes. The card may be gone by then, which the guarded pointer detects.
    QPointer<StageCard> self(this);
    StageIcon::loadWallpaper([self](std::optional<QImage> picture) {
        if (!self) return;
        self->wallpaper_ = std::move(picture);
        self->refresh();
    });
}

// Works on a copy and hands it back whole. The controls are not touched here; they follow the
// model's signal.
void StageCard::edit(const std::function<void(RecordSettings&)>& change) {
    RecordSettings s = model_.recordSettings();
    change(s);
    model_.setRecordSettings(std::move(s));
}

void StageCard::rebuildOwnDots(const StageCardView& v) {
    std::vector<QUuid> ids;
    for (const auto& d : v.own) ids.push_back(d.id);
    auto* layout = static_cast<QHBoxLayout*>(ownGroup_->layout());
    // New dots are made just when the ids or their order change. A mere change of choice keeps the
    // widgets and the pictures they have loaded, and moves the ring in the loop below.
    if (ids != ownShown_) {
        // A dot may be the one being clicked: it goes once its event is over.
        while (QLayoutItem* item = layout->takeAt(0)) {
            if (QWidget* w = item->widget()) {
                w->hide();
                w->deleteLater();
            }
            delete item;
        }
        const std::filesystem::path folder = own_.folder();
        for (const auto& d : v.own) {
            const QUuid id = d.id;
            layout->addWidget(new OwnPictureDot(id, folder, d.chosen, [this, id, folder] {
                // The file name is the id in capitals, without braces, plus the extension.
                // ownWallpaperID() reads the id back from that name, which is how the dot is later
                // recognised as chosen.
                const std::string path =
                    (folder / (id.toString(QUuid::WithoutBraces).toUpper().toStdString() + ".heic")).string();
                // The path goes in before the background turns to a picture, so the model never
                // asks for a picture while still holding the previous path.
                edit([&](RecordSettings& s) { s.imagePath = path; });
                edit([](RecordSettings& s) { s.background = RecordSettings::Background::image; });
            }));
        }
        ownShown_ = ids;
    }
    for (int k = 0; k < layout->count() && k < static_cast<int>(v.own.size()); ++k) {
        if (auto* dot = qobject_cast<OwnPictureDot*>(layout->itemAt(k)->widget()))
            dot->setChosen(v.own[k].chosen);
    }
    // An empty group is hidden, since its margin and the row's spacing would still take up room.
    ownGroup_->setVisible(!v.own.empty());
}

void StageCard::showBackdropRow(bool shown) {
    const double target = shown ? 1 : 0;
    if (!isVisible()) {
        // Not on screen: the end state at once.
        backdropShown_.reset(target);
    } else if (backdropShown_.target() != target) {
        // refresh() comes through here on each model change. Setting the spring just for a new
        // target keeps a running fade from starting over.
        backdropShown_.set(target, motionNow(), Chrome::spring);
        backdropTicker_->kick();
    }
    // One step right away puts visibility and opacity in line with the new target, also when the
    // card is hidden and the ticker was not started.
    stepBackdropFade(motionNow());
}

// Applies the fade at time `now` and tells whether it is still moving; the ticker and
// showBackdropRow() both call it.
bool StageCard::stepBackdropFade(double now) {
    const bool moving = backdropShown_.moving(now);
    // The fade's effect lives only while it runs: a resting row draws as itself.
    if (moving && backdropFades_.empty()) {
        for (QWidget* w : {backdropDivider_, backdropRow_}) {
            auto* fade = new QGraphicsOpacityEffect(w);
            w->setGraphicsEffect(fade);
            backdropFades_.push_back(fade);
        }
    } else if (!moving && !backdropFades_.empty()) {
        // Setting no effect deletes the old one, so the pointers in backdropFades_ dangle from
        // here on and are cleared at once.
        backdropDivider_->setGraphicsEffect(nullptr);
        backdropRow_->setGraphicsEffect(nullptr);
        backdropFades_.clear();
    }
    // A spring may swing past its target, while an opacity has to stay between 0 and 1.
    for (auto* fade : backdropFades_) fade->setOpacity(std::clamp(backdropShown_.value(now), 0.0, 1.0));
    // The row takes its room at once when it enters and gives it back once it has faded out.
    const bool present = backdropShown_.target() > 0 || moving;
    // With target 0 the pair stays visible while the fade moves and is hidden by the step that
    // finds it at rest.
    backdropDivider_->setVisible(present);
    backdropRow_->setVisible(present);
    return moving;
}

void StageCard::refresh() {
    const StageCardView v = view();
    // The backdrop is worked out once and shared by the four tiles, though just the backdrop tile
    // draws it.
    const auto backdrop = StageIcon::backdrop(model_.recordSettings(), wallpaper_);
    for (std::size_t k = 0; k < tiles_.size(); ++k) {
        tiles_[k]->present(v.tiles[k].title, v.tiles[k].hint, v.tiles[k].on, wallpaper_, backdrop);
    }
    showBackdropRow(v.backdropRow);
    // The new colours must be in place before the dots repaint, because their painters read
    // colours_ by index.
    colours_ = v.colours;
    for (QWidget* dot : colourDots_) dot->update();
    rebuildOwnDots(v);
    styleLine_->setText(v.styleLine);
}

}  // namespace orvane
