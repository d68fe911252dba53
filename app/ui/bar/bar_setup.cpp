// The bar's temporary states: floating above the take setup and the era browser, the era caption
// beside it, fading away as a take starts; and the two pictures the UI export takes of it.
#include <QLayout>
#include <QPainter>
#include <QVariantAnimation>
#include <algorithm>

#include "app/stage/window_level.h"
#include "app/ui/bar/bar_menus.h"
#include "app/ui/bar/bar_panel.h"
#include "app/ui/bar/era_caption_panel.h"
#include "platform/clock/clock.h"

namespace orvane {

namespace {

// The take's fade keeps its length under reduced motion: the take waits for it either way.
constexpr double kConcealSeconds = 0.18;
constexpr double kEnterFadeSeconds = 0.2;
constexpr double kLeaveFadeSeconds = 0.16;

// Compares the full frame and the output but not visibleFrame, so a change in the usable area
// alone still counts as the same screen.
bool sameScreen(const ScreenInfo& a, const ScreenInfo& b) {
    return a.frame == b.frame && a.output == b.output;
}

}  // namespace

// The level is stored even without a panel, because the caption host and the check at the end of
// the leave fade read level_ later.
void ControlBar::setLevel(int level) {
    level_ = level;
    if (panel()) WindowStacking::setLevel(panel(), windowLevel(level));
}

// Raises the bar to the setup level and records in hiddenBeforeSetup_ and returnFrame_ what
// endSetup() has to restore. Without a given screen the bar's current one is the target.
void ControlBar::beginSetup(std::optional<ScreenInfo> on) {
    if (!panel()) return;
    if (menus_) menus_->closeCards();
    const std::optional<ScreenInfo> target = on ? on : screen();
    hiddenBeforeSetup_ = !isVisible();
    returnFrame_.reset();
    setLevel(kSetupLevel);
    state_.setupAt = mediaTime();
    if (hiddenBeforeSetup_) {
        fit(false);
        if (target) placeAt(barHome(target->visibleFrame, panelWidth()));
        // Zero opacity goes on before the window is shown, so the entry fade starts from nothing
        // instead of a flash at full strength.
        panel()->setWindowOpacity(0);
        WindowStacking::showAtLevel(panel(), windowLevel(kSetupLevel));
        refreshShape();
        fade(1, kEnterFadeSeconds);
        return;
    }
    if (target) {
        if (const auto now = screen(); now && sameScreen(*now, *target)) {
            // Already on the target screen: returnFrame_ stays empty, so endSetup() leaves the bar
            // where it is.
            panel()->setWindowOpacity(1);
            return;
        }
        returnFrame_ = panelFrame();
        move(barHome(target->visibleFrame, panelWidth()));
        return;
    }
    panel()->setWindowOpacity(1);
}

// Only the first move stores the frame to return to. Going from screen A to B and then C keeps the
// place on A, and choosing A again restores that exact origin instead of the default home.
void ControlBar::moveSetup(const ScreenInfo& to) {
    if (!panel()) return;
    if (!returnFrame_) returnFrame_ = panelFrame();
    const Rect back = *returnFrame_;
    const auto screens = Screens::shared().list();
    // A remembered frame that straddles two screens belongs to whichever comes first in the list.
    const auto first = std::find_if(screens.begin(), screens.end(),
                                    [&](const ScreenInfo& s) { return s.frame.intersects(back); });
    if (first != screens.end() && sameScreen(*first, to)) {
        returnFrame_.reset();
        move(back.origin);
        return;
    }
    move(barHome(to.visibleFrame, panelWidth()));
}

// The level drops before the fade starts; the fade's callback relies on this, since finding
// kSetupLevel there means a new setup has begun.
void ControlBar::endSetup() {
    if (!panel()) return;
    setLevel(kLevel);
    if (hiddenBeforeSetup_) {
        returnFrame_.reset();
        fade(0, kLeaveFadeSeconds, [bar = QPointer<ControlBar>(this)] {
            // A setup begun again during the fade keeps the bar.
            if (!bar || !bar->panel() || bar->level_ == kSetupLevel) return;
            WindowStacking::hideWindow(bar->panel());
            // Shown again later at full strength.
            bar->panel()->setWindowOpacity(1);
        });
        return;
    }
    if (returnFrame_) {
        // The origin is copied out first because reset() destroys the stored frame.
        const Point back = returnFrame_->origin;
        returnFrame_.reset();
        move(back);
    }
}

// The host is created on the first show, so hiding before that does nothing. Its callbacks read
// the bar's frame, screen and level at each call and thus follow later moves.
void ControlBar::showEraCaption(bool show) {
    if (!caption_) {
        if (!show) return;
        EraCaptionHost::Bar bar;
        bar.stand = [this]() -> std::optional<BarStand> {
            const auto on = screen();
            if (!on) return std::nullopt;
            return BarStand{panelFrame(), on->frame};
        };
        bar.level = [this] { return windowLevel(level_); };
        caption_ = std::make_unique<EraCaptionHost>(*model_, std::move(bar));
    }
    caption_->showEraCaption(show);
}

// Fades from the current opacity over 180 ms, then calls `then`; without a panel it calls it at
// once. Animation and connections belong to the bar, so destroying the bar during the fade drops
// the callback.
void ControlBar::concealForTake(std::function<void()> then) {
    if (!panel()) {
        if (then) then();
        return;
    }
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(panel()->windowOpacity());
    animation->setEndValue(0.0);
    animation->setDuration(static_cast<int>(kConcealSeconds * 1000));
    animation->setEasingCurve(QEasingCurve::InCubic);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        if (panel()) panel()->setWindowOpacity(v.toDouble());
    });
    connect(animation, &QVariantAnimation::finished, this, [this, then = std::move(then)] {
        if (panel()) panel()->setWindowOpacity(0);
        // Without a compositing manager the window ignores its opacity.
        if (panel() && !WindowStacking::compositing()) {
            concealed_ = true;
            refreshShape();
        }
        if (then) then();
        // The bar returns to its earlier place only after fading out, and the cleared frame keeps
        // a later endSetup() from moving it again.
        if (returnFrame_ && panel()) placeAt(returnFrame_->origin);
        returnFrame_.reset();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Undoes concealForTake(). The shape needs refreshing only if concealed_ was set, which happens
// without compositing.
void ControlBar::unconceal() {
    if (!panel()) return;
    panel()->setWindowOpacity(1);
    if (!concealed_) return;
    concealed_ = false;
    refreshShape();
}

bool ControlBar::openCard(std::string_view name) { return orvane::openCard(name, menus_.get(), &state_); }

QImage ControlBar::snapshot() {
    if (!panel() || !canvas_) return {};
    panel()->ensurePolished();
    // Applies any pending layout before the canvas size is read.
    if (QLayout* layout = panel()->layout()) layout->activate();
    const QSize size = canvas_->size();
    if (size.isEmpty()) return {};
    const double scale = std::max(1.0, panel()->devicePixelRatioF());
    // The image is in device pixels: a 300 by 48 canvas at scale 2 gives 600 by 96, while the
    // ratio set next keeps painting in logical units.
    QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    // The plate draws its own backing; the window's background stays clear around it.
    canvas_->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Puts the pointer 60% of the way across the gap and 10 below the first control's centre: edges at
// 100 and 110 give x = 106. Does nothing unless both controls have reported frames.
void ControlBar::lightGap(ControlBarState::Control first, ControlBarState::Control second) {
    const auto a = state_.frames.find(first);
    const auto b = state_.frames.find(second);
    if (a == state_.frames.end() || b == state_.frames.end()) return;
    const QRectF& A = a->second;
    const QRectF& B = b->second;
    state_.setHovered(first);
    state_.pointer(QPointF(A.right() + 0.6 * (B.left() - A.right()), A.center().y() + 10));
}

}  // namespace orvane
