#pragma once

#include <QColor>
#include <QImage>
#include <QUuid>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "app/model/desk_style.h"
#include "app/model/light_settings.h"
#include "app/model/record_settings.h"
#include "app/ui/kit/plate_button.h"

class QGraphicsOpacityEffect;

namespace orvane {

class AppModel;
class CardHeader;
class OwnWallpapers;

// The small picture of a stage: what stands behind a window in the file.
struct StageDrawing {
    // A picture or a colour behind the windows of a backdrop stage.
    using Backdrop = std::variant<QImage, QColor>;

    static constexpr QSizeF size{84, 44};
    // Paints the drawing into the 84 × 44 rectangle at `topLeft`.
    static void paint(QPainter& painter, QPointF topLeft, RecordSettings::Stage stage,
                      const std::optional<QImage>& wallpaper, const Backdrop& backdrop, Scheme scheme);
};

struct StageIcon {
    // Reads the stage screen's wallpaper away from the main thread, reduced to 240 pixels wide,
    // and hands it (or nothing) to `done` on the main thread, once.
    static void loadWallpaper(std::function<void(std::optional<QImage>)> done);
    // The colour of a colour backdrop, else the screen's wallpaper, else grey.
    static StageDrawing::Backdrop backdrop(const RecordSettings& settings,
                                           const std::optional<QImage>& wallpaper);
};

// The own wallpaper a backdrop picture path names: a file of `folder` named by an id.
std::optional<QUuid> ownWallpaperID(const std::optional<std::string>& imagePath,
                                    const std::filesystem::path& folder);

// What the stage card shows for the model's values.
struct StageCardView {
    struct Tile {
        RecordSettings::Stage stage;
        QString title;
        QString hint;
        bool on = false;
    };
    struct Dot {
        QString hex;
        QString title;
        bool chosen = false;
    };
    struct OwnDot {
        QUuid id;
        bool chosen = false;
    };
    std::vector<Tile> tiles;
    // The backdrop row: shown only for the backdrop stage.
    bool backdropRow = false;
    std::vector<Dot> colours;
    std::vector<OwnDot> own;
    QString styleLine;
};

// `ownItems` in the store's order, oldest first.
StageCardView stageCardView(const RecordSettings& settings, DeskStyle::ID style, const LightSettings& light,
                            const std::vector<QUuid>& ownItems, const std::filesystem::path& ownFolder);

// The tool tip of a stage tile under a style.
QString stageHint(RecordSettings::Stage stage, DeskStyle::ID style);

// The card that decides what stands behind the windows in the file.
class StageCard : public QWidget {
    Q_OBJECT

public:
    // `own` defaults to the application's store of own wallpapers.
    StageCard(AppModel& model, std::function<void()> changeStyle = {}, OwnWallpapers* own = nullptr,
              QWidget* parent = nullptr);
    StageCardView view() const;
    const std::optional<QImage>& wallpaper() const { return wallpaper_; }

protected:
    void showEvent(QShowEvent*) override;

private:
    void refresh();
    void showBackdropRow(bool shown);
    bool stepBackdropFade(double now);
    void rebuildOwnDots(const StageCardView& v);
    void edit(const std::function<void(RecordSettings&)>& change);
    std::vector<QUuid> ownIDs() const;

    AppModel& model_;
    std::function<void()> changeStyle_;
    OwnWallpapers& own_;
    std::optional<QImage> wallpaper_;
    std::vector<class StageTile*> tiles_;
    QWidget* backdropDivider_;
    QWidget* backdropRow_;
    // The divider and row fade in and out together.
    AnimatedValue backdropShown_;
    MotionTicker* backdropTicker_;
    std::vector<QGraphicsOpacityEffect*> backdropFades_;
    std::vector<QWidget*> colourDots_;
    std::vector<StageCardView::Dot> colours_;
    QWidget* ownGroup_;
    std::vector<QUuid> ownShown_;
    class StyleLine* styleLine_;
};

// A stage tile: the drawing and its title on a plate raised while chosen.
class StageTile : public PlateButton {
    Q_OBJECT

public:
    StageTile(RecordSettings::Stage stage, std::function<void()> choose, QWidget* parent = nullptr);
    void present(const QString& title, const QString& hint, bool on, const std::optional<QImage>& wallpaper,
                 const StageDrawing::Backdrop& backdrop);
    QSize sizeHint() const override { return {80, 79}; }

protected:
    void paintLabel(QPainter& painter, const QRectF& rect, const QColor& colour) override;
    void activate() override;

private:
    RecordSettings::Stage stage_;
    std::function<void()> choose_;
    QString title_;
    std::optional<QImage> wallpaper_;
    StageDrawing::Backdrop backdrop_;
};

// The square thumbnail of an own wallpaper, loaded away from the main thread.
class OwnPictureDot : public KitControl {
    Q_OBJECT

public:
    OwnPictureDot(QUuid id, std::filesystem::path folder, bool chosen, std::function<void()> choose,
                  QWidget* parent = nullptr);
    void setChosen(bool chosen);
    QSize sizeHint() const override { return {24, 24}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void activate() override;

private:
    QUuid id_;
    bool chosen_;
    std::function<void()> choose_;
    std::optional<QImage> image_;
};

// The style line at the foot of the stage card: a text that darkens under the pointer.
class StyleLine : public KitControl {
    Q_OBJECT

public:
    StyleLine(const QString& text, std::function<void()> action, QWidget* parent = nullptr);
    void setText(const QString& text);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void stateChanged() override { update(); }
    void activate() override;

private:
    QString text_;
    std::function<void()> action_;
};

}  // namespace orvane
