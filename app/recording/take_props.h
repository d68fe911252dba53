#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/recording/countdown.h"
#include "core/base/geometry.h"
#include "platform/clock/clock.h"
#include "platform/layers/layer_tree.h"
#include "platform/screens/screens.h"

namespace orvane {

class FrameGuide;

// A plain picture window over a whole screen: a colour with an optional picture laid on it.
class PropPanel : public QWidget {
public:
    PropPanel();
    void fill(QColor colour, QImage image, ContentsGravity gravity);
    const QColor& colour() const { return colour_; }
    const QImage& image() const { return image_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor colour_ = Qt::black;
    QImage image_;
    ContentsGravity gravity_ = ContentsGravity::resizeAspectFill;
};

// The windows a take lays on the stage screen besides the stage: the backdrop behind the stage
// windows, the tidy cover over the desktop icons, the countdown disc and the on-air guide's
// panel (made by the take flow and handed over). Each is made once and reused, moved to the
// screen of each call. Main thread only.
class RecordProps {
public:
    // The desktop's picture of a screen and how it is laid out; none without one.
    struct DesktopPicture {
        QImage image;
        ContentsGravity gravity = ContentsGravity::resizeAspectFill;
        QColor fill = Qt::black;
    };
    struct Hooks {
        // Shows a window at the top of a level and hides it; plain show and hide when unset.
        std::function<void(QWidget*, int level)> show;
        std::function<void(QWidget*)> hide;
        std::function<bool()> reduceMotion;
        std::function<std::optional<DesktopPicture>(const ScreenInfo&)> desktopPicture;
    };

    static constexpr int kBackdropLevel = 2;
    static constexpr int kCountdownLevel = 8;
    // One above the desktop icons, which sit on the desktop window here.
    static constexpr int kTidyCoverLevel = -1;

    explicit RecordProps(const Clock& clock = systemClock(), Hooks hooks = {});
    ~RecordProps();
    RecordProps(const RecordProps&) = delete;
    RecordProps& operator=(const RecordProps&) = delete;

    // The props' windows that exist: backdrop, tidy cover, guide, countdown.
    std::vector<QWidget*> stage() const;

    // Covers the screen's desktop with its own picture; false, changing nothing, without one.
    bool showTidyCover(const ScreenInfo& screen);
    void showBackdrop(QColor colour, const QImage& image, ContentsGravity gravity, const ScreenInfo& screen);
    // Shows the disc with `n`, centred on `region` (screen points from its top left; none is the
    // whole screen).
    void showCountdown(int n, const ScreenInfo& screen, const std::optional<Rect>& region);
    void beat(bool last);
    void go();
    void hideCountdown();
    void hideGuide();

    // The guide's panel, made by the take flow; the props only read it.
    void setGuide(std::unique_ptr<FrameGuide> guide);
    FrameGuide* guide() const { return guide_.get(); }
    PropPanel* backdrop() const { return backdrop_.get(); }
    PropPanel* tidyCover() const { return tidyCover_.get(); }
    CountdownDisc* countdown() const { return countdown_.get(); }
    const QImage& backdropImage() const { return backdropImage_; }
    void clearBackdropImage() { backdropImage_ = QImage(); }

    // The disc's place for a screen and region, in model points.
    static Rect discFrame(const ScreenInfo& screen, const std::optional<Rect>& region);

private:
    bool reduceMotion() const { return hooks_.reduceMotion && hooks_.reduceMotion(); }
    void show(QWidget* window, int level);
    void hide(QWidget* window);
    void place(QWidget* window, const Rect& modelFrame);

    const Clock& clock_;
    Hooks hooks_;
    std::unique_ptr<PropPanel> backdrop_;
    std::unique_ptr<PropPanel> tidyCover_;
    std::unique_ptr<CountdownDisc> countdown_;
    std::unique_ptr<FrameGuide> guide_;
    QImage backdropImage_;
};

}  // namespace orvane
