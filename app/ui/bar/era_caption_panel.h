#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "app/stage/window_level.h"
#include "core/base/geometry.h"

namespace orvane {

class AppModel;
class EraCaption;

// Where the bar stands: the frame of its panel and the full frame of the screen it is on,
// both in model points (y up).
struct BarStand {
    Rect panel;
    Rect screen;
};

// The origin of an era caption of `caption` size beside the bar panel `bar` on `screen`
// (model points, y up): centred on the bar and kept 8 points inside the screen's sides (the
// right side wins on a screen narrower than the caption); 8 points above the bar's top line
// when the bar sits in the lower half of the screen, 8 points below its bottom line otherwise.
// The bar's lines lie 16 points below the panel's top and 32 points above its bottom.
Point eraCaptionOrigin(Size caption, const Rect& bar, const Rect& screen);

// The window of the era caption: borderless, never active, without shadow, and clicks pass
// through it. It is exactly the caption's size; without a compositing manager it is cut to the
// capsule. Its opacity fades with time passed in. Main thread only.
class EraCaptionPanel : public QWidget {
    Q_OBJECT

public:
    explicit EraCaptionPanel(AppModel& model);

    EraCaption& caption() { return *caption_; }
    // Its size in model points.
    Size points() const;

    // Fades the window's opacity from where it is to `to` over `duration` seconds, easing out
    // (`easeIn` false) or in, then runs `then` (none: nothing).
    void fade(double to, double duration, bool easeIn, std::function<void()> then = {});
    // The opacity the fade gives at `now` (seconds of `motionNow()`).
    double alphaAt(double now) const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void tick();

    EraCaption* caption_;
    double from_ = 0;
    double to_ = 0;
    double start_ = 0;
    double duration_ = 0;
    bool easeIn_ = false;
    std::function<void()> then_;
    QTimer timer_;
};

// The bar's era caption: what `showEraCaption` and `placeCaption` of the bar do. The bar owns one
// and forwards both to it. Main thread only.
class EraCaptionHost {
public:
    struct Bar {
        // Where the bar panel stands now; none while it is on no screen.
        std::function<std::optional<BarStand>()> stand;
        // The bar panel's window level now.
        std::function<WindowLevel()> level;
    };

    EraCaptionHost(AppModel& model, Bar bar);
    ~EraCaptionHost();
    EraCaptionHost(const EraCaptionHost&) = delete;
    EraCaptionHost& operator=(const EraCaptionHost&) = delete;

    // True makes a caption at the bar's level, puts it against the bar and, 0.12 s later unless
    // it was hidden or replaced meanwhile, puts it there again and fades it in over 0.25 s.
    // False lets go of the caption and fades it out over 0.1 s, then closes it; nothing when
    // there is none.
    void showEraCaption(bool show);
    // Puts the caption against the bar; nothing without a caption or while the bar is on no
    // screen.
    void placeCaption();

    // The caption shown now; none after a hide has begun.
    EraCaptionPanel* caption() const { return caption_; }

private:
    AppModel& model_;
    Bar bar_;
    QPointer<EraCaptionPanel> caption_;
    // Every panel still open, fading ones included, closed with the host.
    std::vector<QPointer<EraCaptionPanel>> panels_;
};

}  // namespace orvane
