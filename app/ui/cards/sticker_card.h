#pragma once

#include <QImage>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "app/ui/kit/motion.h"
#include "app/ui/kit/plate_button.h"

class QMenu;

namespace orvane {

// What one set's card of the sticker picker shows.
struct StickerCardRow {
    std::string id;
    QString title;
    QString count;  // "22 стикера"
    int animated = 0;
    bool on = true;
    bool removable = false;
    bool operator==(const StickerCardRow&) const = default;

    QString tooltip() const;
    // The context menu's first item.
    QString toggleTitle() const;
    // The play label's tooltip, "Анимированных: 3"; empty without animated stickers.
    QString animatedTooltip() const;
};

// Where picture `k` of a pile of `m` lies: its slot, horizontal shift (points) and rotation
// (degrees), fanned out while the card is hovered.
struct StickerPileSpot {
    int slot = 0;
    double shift = 0;
    double angle = 0;
    bool operator==(const StickerPileSpot&) const = default;
};
StickerPileSpot stickerPileSpot(int k, int m, double fan);

class StickerPill;

// One picture set in the picker's grid: a fanned pile of previews, the title and count, the
// on/off frame and check mark. A click switches the set; on hover "Только этот" and, for a
// removable set, a bin appear over the pile. It only calls back. Main thread.
class StickerCard : public KitControl {
    Q_OBJECT

public:
    struct Actions {
        std::function<void()> toggle;
        std::function<void()> only;
        std::function<void()> remove;  // unset for sets that cannot be removed
        std::function<void()> reveal;
    };

    static constexpr double kHeight = 150;

    StickerCard(StickerCardRow row, Actions actions, QWidget* parent = nullptr);

    void setRow(StickerCardRow row, Actions actions);
    void setPile(std::vector<QImage> pile);
    const StickerCardRow& row() const { return row_; }
    const std::vector<QImage>& pile() const { return pile_; }
    // The pills over the pile, made on the first hover; the bin shows only for removable sets.
    StickerPill* onlyPill() const { return only_; }
    StickerPill* binPill() const { return bin_; }
    // The context menu as it opens, for tests.
    std::unique_ptr<QMenu> menu();
    // The loading ring's turn at `now`, in degrees, and the pills' opacity as the hover fades them.
    static double spinnerAngle(double now);
    double pillOpacity(double now) const;
    // Where the play label stands in the card; empty without animated pictures.
    QRectF playLabelRect() const;
    // Whether the loading ring is turning (on screen, no pile yet).
    bool spinning() const { return pile_.empty() && isVisible(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void contextMenuEvent(QContextMenuEvent*) override;
    void showEvent(QShowEvent*) override;
    bool event(QEvent*) override;
    void stateChanged() override;
    void activate() override;

private:
    struct TextBoxes {
        QRectF title;
        QRectF count;
        QRectF play;
    };
    TextBoxes textBoxes() const;
    void placePills();
    void showPills();
    void applyRow();

    StickerCardRow row_;
    Actions actions_;
    std::vector<QImage> pile_;
    std::vector<QImage> greys_;
    std::vector<QImage> shadows_;
    AnimatedValue fan_;
    StickerPill* only_ = nullptr;
    StickerPill* bin_ = nullptr;
    MotionTicker* spinner_ = nullptr;
};

// A small capsule button over a card's pile: a text or a symbol.
class StickerPill : public KitControl {
    Q_OBJECT

public:
    StickerPill(const QString& text, const QString& symbol, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    // The opacity it is drawn at; fully opaque when unset.
    std::function<double()> opacity;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString text_;
    QString symbol_;
};

}  // namespace orvane
