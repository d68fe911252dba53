#pragma once

#include <QRectF>
#include <QSizeF>
#include <QWidget>
#include <memory>
#include <vector>

#include "app/sources/frame.h"

namespace orvane {

// The live mosaic behind every page of the tour: 42 small window-like tiles, each showing the
// part of the newest picture that lies under it, dying and being reborn at random places. One
// exists for the life of the process (the tour window keeps it). Main thread only.
class MosaicView : public QWidget {
    Q_OBJECT
public:
    explicit MosaicView(QWidget* parent = nullptr);
    ~MosaicView() override;

    // The newest picture; every tile is repainted from it. An empty frame paints the tiles in
    // muted colours. Nothing happens while frozen or off.
    void show(Frame frame);
    // The camera is off: no tiles at all; back on, a fresh set.
    void showOff(bool off);
    // Pushes every tile outward from the centre, or back.
    void spread(bool apart);
    // Replaces every tile by a new one, appearing one after another.
    void regather();
    // Stops the renewal and flies every tile outward while it fades.
    void scatter();

    // The pause lesson holds the picture and the tiles as they are.
    bool frozen() const;
    void setFrozen(bool frozen);
    bool isOff() const;

    // What the tiles are now, in slot order: frames in view coordinates, where the spread sends
    // each, and, with a picture, the pixels of the picture each one shows. For tests and the
    // benchmark.
    struct TileShown {
        QRectF frame;
        QPointF moved;
        QRectF source;
    };
    std::vector<TileShown> tilesShown() const;
    bool hasPicture() const;
    QSizeF imageSize() const;
    // One step of the renewal at `now` (seconds of the interface's clock): every tile older than
    // its life is replaced in its slot. The timer calls it every 0.12 s.
    void renewAt(double now);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvane
