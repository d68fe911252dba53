#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>
#include <optional>
#include <vector>

#include "app/light/keyframes.h"
#include "app/model/light_settings.h"
#include "core/base/geometry.h"
#include "platform/clock/clock.h"

class QTimer;

namespace orvane {

// Marks the recorded part of the stage screen during a take: around the region only, a dimmed
// surround (or the screen light itself, so it keeps shining), a thin frame line with a dark
// separator outside it, a white band that pulses on every countdown beat, a red flash at the
// go and, for a vertical frame, two dashed zone lines across the region. Nothing is drawn
// inside the region. Coordinates have their origin at the top left, y down. Main thread only.
class FrameGuide : public QWidget {
public:
    struct Look {
        Size size;
        Rect region;
        double scale = 1;
        bool vertical = false;
        // Given only while the screen light is on.
        std::optional<LightSettings> light;
        // The screen's largest colour value beyond white; this window system shows none.
        double headroom = 1;
        bool reduceMotion = false;
    };

    FrameGuide(const Clock& clock, Look look);
    ~FrameGuide() override;

    // The line and separator at rest; the on-air look (red line, full surround); one countdown
    // pulse; the go: the on-air look and a red flash.
    void restLine();
    void onAir();
    void beat(bool last);
    void go();
    // Drops every running animation (the guide is being taken off the screen).
    void stopAnimations();

    // The system red as it shows on a dark desktop.
    static QColor red();

    const Look& look() const { return look_; }
    bool lit() const { return lit_; }
    bool sharp() const { return look_.scale >= 2; }
    // The plain surround's rectangles, each only when it has width and height.
    std::vector<Rect> surround() const;
    // The opacities of the surround, the beat band and the flash at the clock's time.
    double dimOpacity() const;
    double beatOpacity() const;
    double flashOpacity() const;
    bool zonesShown() const { return zones_; }
    QColor lineColour() const { return lineColour_; }
    double lineWidth() const { return lineWidth_; }

    bool tick();
    // The guide as it shows at the clock's time, over transparency.
    QImage picture() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintInto(QPainter& painter) const;
    // The region grown by `d` on every side.
    QRectF grown(double d) const;
    void keepTicking();

    const Clock& clock_;
    Look look_;
    bool lit_ = false;
    bool ring_ = false;
    QImage ringPicture_;
    double dimRest_ = 1;
    std::optional<Keyframes> dimBeat_;
    std::optional<Keyframes> groupBeat_;
    std::optional<Keyframes> flash_;
    bool zones_ = false;
    QColor lineColour_;
    double lineGrow_ = 0.5;
    double lineWidth_ = 1;
    double separatorGrow_ = 0;
    QColor separatorColour_;
    QTimer* timer_ = nullptr;
};

}  // namespace orvane
