#pragma once

#include <QImage>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QUuid>
#include <QWidget>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/desktop/wallpaper_choice.h"
#include "app/model/desk_style.h"
#include "app/ui/kit/motion.h"
#include "app/ui/kit/plate_button.h"

class QMenu;
class QPainter;
class QTimer;

namespace orvane {

// The miniature desktop of one style on an era tile: a faint placeholder at once, pulsing while
// the picture is on its way (the first drawing of an era's wallpaper can take seconds), then the
// drawn picture fading in. Painted by its tile, so the tile's press scale applies to it.
class StylePicture {
public:
    StylePicture(QWidget& owner, DeskStyle style, std::optional<WallpaperChoice> wallpaper, QSizeF size,
                 int tick);
    ~StylePicture();

    // "office98-98-teal-0"; the middle part is empty without a wallpaper.
    static std::string key(DeskStyle::ID style, const std::optional<WallpaperChoice>& wallpaper, int tick);
    std::string key() const { return key(style_.id, wallpaper_, tick_); }

    // Asks for the picture after a frame's wait, so a card shows before its pictures are drawn.
    // A changed key asks again; the old picture stays until the new one replaces it.
    void update(DeskStyle style, std::optional<WallpaperChoice> wallpaper, int tick);
    // Draws the picture now.
    void load();
    const QImage& image() const { return image_; }
    // Whether a picture is asked for and none is shown yet: the placeholder pulses.
    bool waiting() const { return image_.isNull() && pending_; }
    bool moving(double now) const { return shown_.moving(now) || waiting(); }

    void paint(QPainter& painter, const QRectF& rect, Scheme scheme, double now) const;

private:
    void schedule();
    void draw();
    void show(const QImage& drawn);

    std::shared_ptr<char> alive_ = std::make_shared<char>();
    QWidget& owner_;
    DeskStyle style_;
    std::optional<WallpaperChoice> wallpaper_;
    QSizeF size_;
    int tick_ = 0;
    QImage image_;
    AnimatedValue shown_;
    std::unique_ptr<QTimer> wait_;
    bool pending_ = false;
    double askedAt_ = 0;
    MotionTicker* ticker_;
};

// The small picture of one wallpaper, decoded off the main thread at twice 56 × 32 points.
// `folder` is the own wallpapers' folder.
class WallpaperSwatch {
public:
    WallpaperSwatch(QWidget& owner, WallpaperChoice wallpaper, std::filesystem::path folder);
    const QImage& image() const { return image_; }
    const WallpaperChoice& wallpaper() const { return wallpaper_; }
    // Draws into a 56 × 32 box: placeholder, then the picture filling it.
    void paint(QPainter& painter, const QRectF& box, Scheme scheme) const;

    // The decoded picture for a choice; any thread.
    static std::optional<QImage> picture(const WallpaperChoice& wallpaper,
                                         const std::filesystem::path& folder);

private:
    WallpaperChoice wallpaper_;
    QImage image_;
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};

// A built-in wallpaper of the current era in the wallpaper row.
class WallpaperSwatchButton : public PlateButton {
    Q_OBJECT

public:
    WallpaperSwatchButton(WallpaperChoice choice, const QString& label, bool on, std::filesystem::path folder,
                          std::function<void()> choose, QWidget* parent = nullptr);
    const WallpaperSwatch& swatch() const { return swatch_; }
    void setChosen(bool on);

protected:
    void paintLabel(QPainter& painter, const QRectF& rect, const QColor& colour) override;
    void activate() override;

private:
    WallpaperSwatch swatch_;
    std::function<void()> choose_;
};

// One of the user's own wallpapers: chosen by a click, removed by the corner button that shows
// under the pointer, by the context menu, by Delete and by the accessibility action.
class OwnWallpaperTile : public PlateButton {
    Q_OBJECT

public:
    OwnWallpaperTile(QUuid id, bool on, const QString& label, std::filesystem::path folder,
                     std::function<void()> choose, std::function<void()> remove, QWidget* parent = nullptr);
    ~OwnWallpaperTile() override;
    QWidget* removeButton() const { return remove_; }
    const WallpaperSwatch& swatch() const { return swatch_; }
    QUuid id() const { return id_; }
    void present(bool on, const QString& label);
    // Leaves the row: hidden with its corner button now, deleted once the event that removed it
    // (perhaps a click on the tile or its corner button) is over.
    void leave();
    // The context menu: "Убрать" in the bar's dark menu look.
    std::unique_ptr<QMenu> menu();
    // Comes in fading and growing from 0.9 (fading only with `reduce`) on the row's spring.
    void appear(bool reduce);
    // How far the tile has come in, and how far its corner button shows, at `now`.
    double presence(double now) const { return std::clamp(presence_.value(now), 0.0, 1.0); }
    double removeOpacity(double now) const { return std::clamp(removeShown_.value(now), 0.0, 1.0); }

    // The row's motion for own tiles coming and going.
    static constexpr Spring kRowSpring{0.34, 0.84};

    Q_INVOKABLE void removeAction();

protected:
    void paintLabel(QPainter& painter, const QRectF& rect, const QColor& colour) override;
    void activate() override;
    void stateChanged() override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void preparePaint(QPainter& painter, const QRectF& rect) override;

private:
    void place();
    void setHover(bool hover);

    QUuid id_;
    WallpaperSwatch swatch_;
    std::function<void()> choose_;
    std::function<void()> remove_action_;
    QPointer<QWidget> remove_;
    bool hover_ = false;
    bool scales_ = true;
    AnimatedValue shown_;
    AnimatedValue presence_{1};
    AnimatedValue removeShown_{0};
};

// The pulsing place of an import under way.
class WaitingTile : public QWidget {
    Q_OBJECT

public:
    explicit WaitingTile(QWidget* parent = nullptr);
    // The fill's ink opacity `t` seconds after the tile came on screen: 0.11 to 0.06 and back
    // every 1.4 s.
    static double opacity(double t);

protected:
    void showEvent(QShowEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    double since_ = -1;
    MotionTicker* ticker_;
};

// The add button at the end of the wallpaper row.
class AddWallpaperTile : public PlateButton {
    Q_OBJECT

public:
    AddWallpaperTile(bool dropLook, std::function<void()> add, QWidget* parent = nullptr);
    // The drop look turns the tile on and replaces its "plus" with the down arrow.
    void setDropLook(bool dropLook);
    QString symbol() const;
    // The symbol being replaced at `now`, none when no swap runs.
    std::optional<QString> swappingFrom(double now) const;

protected:
    void paintLabel(QPainter& painter, const QRectF& rect, const QColor& colour) override;
    void activate() override;

private:
    bool dropLook_;
    std::function<void()> add_;
    QString previous_;
    AnimatedValue swap_{1};
};

// The caption under "Обои": one line that fades in when a text comes, out when it goes, and
// from one text to the next; hidden while it has none, so "Обои" stands alone in the middle.
class WallpaperCaptionLabel : public QWidget {
    Q_OBJECT

public:
    static constexpr double kFade = 0.15;
    explicit WallpaperCaptionLabel(QWidget* parent = nullptr);
    void present(const QString& text, bool warns);
    const QString& text() const { return text_; }
    bool warns() const { return warns_; }
    // How far the latest change has come at `now`: 0 just changed, 1 done.
    double progress(double now) const { return std::clamp(shown_.value(now), 0.0, 1.0); }
    // The text on its way out, empty once the change is done.
    QString leaving(double now) const { return progress(now) < 1 ? old_ : QString(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool step(double now);

    QString text_;
    bool warns_ = false;
    QString old_;
    bool oldWarns_ = false;
    bool first_ = true;
    AnimatedValue shown_{1};
    MotionTicker* ticker_;
};

}  // namespace orvane
