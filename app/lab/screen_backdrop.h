#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

#include "core/base/geometry.h"

namespace orvane {

// A borderless, click-through panel over a whole screen, under the stage's windows, showing one
// colour and optionally a picture over it (scaled to fill, centred, cropped). The developer
// runs put it behind what they measure or photograph.
class ScreenBackdrop final : public QWidget {
public:
    explicit ScreenBackdrop(const Rect& screenFrame);
    ~ScreenBackdrop() override;

    void set(QColor colour, QImage image = {});

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor colour_ = Qt::black;
    QImage image_;
};

}  // namespace orvane
