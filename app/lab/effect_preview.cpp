#include "app/lab/effect_preview.h"

#include <QCloseEvent>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <utility>

#include "app/model/app_screen.h"
#include "app/stage/window_level.h"
#include "core/base/numeric.h"
#include "core/window/cover_mapping.h"

namespace orvane {

class EffectPreviewWindow final : public QWidget {
public:
    explicit EffectPreviewWindow(EffectPreview& owner) : owner_(owner) {
        setWindowTitle(QString::fromUtf8(EffectPreview::kTitle));
        setAttribute(Qt::WA_OpaquePaintEvent);
        QPalette black = palette();
        black.setColor(QPalette::Window, Qt::black);
        setPalette(black);
        setAutoFillBackground(false);
    }

    Frame picture;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        if (!picture) return;
        const Size size{static_cast<double>(picture.width()), static_cast<double>(picture.height())};
        const Rect drawn = CoverMapping(Rect(0, 0, width(), height()), size, CoverMapping::Fit::whole)
                               .screenRect(Rect(0, 0, 1, 1));
        // The picture is centred, so its place reads the same from the top as from the bottom.
        const QRectF target(drawn.minX(), drawn.minY(), drawn.width(), drawn.height());
        // Shrinking without smoothing breaks fine patterns (dither, glyphs) into moiré; enlarging
        // keeps the effect's own pixels sharp.
        p.setRenderHint(QPainter::SmoothPixmapTransform,
                        target.width() * devicePixelRatioF() < picture.width());
        const PixelBuffer& pixels = *picture.pixelBuffer;
        p.drawImage(target, pixels.view());
    }

    // Only the user's close ends the preview; minimising leaves the program running, and the
    // picture comes back when the window is restored.
    void closeEvent(QCloseEvent* event) override {
        event->accept();
        picture = Frame();
        if (owner_.onClose) owner_.onClose();
    }

private:
    EffectPreview& owner_;
};

EffectPreview::EffectPreview(const ScreenInfo& screen)
    : window_(std::make_unique<EffectPreviewWindow>(*this)) {
    setScreen(screen);
}

EffectPreview::~EffectPreview() { WindowStacking::forget(window_.get()); }

Rect EffectPreview::frameOn(const ScreenInfo& screen) {
    const Rect& visible = screen.visibleFrame;
    return visible.insetBy(visible.width() * kInset, visible.height() * kInset);
}

void EffectPreview::setScreen(const ScreenInfo& screen) {
    const Rect q = AppScreen::toQt(frameOn(screen));
    window_->setGeometry(saturatingRound<int>(q.minX()), saturatingRound<int>(q.minY()),
                         std::max(1, saturatingRound<int>(q.width())),
                         std::max(1, saturatingRound<int>(q.height())));
}

void EffectPreview::show() {
    // A resume brings back a window the user had minimised too.
    if (window_->isMinimized()) window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    // Above the stage and an era's desk, as the settings window is.
    window_->winId();
    WindowStacking::showAtLevel(window_.get(), windowLevel(kLevel));
    window_->activateWindow();
}

void EffectPreview::hide() { WindowStacking::hideWindow(window_.get()); }

bool EffectPreview::isVisible() const { return window_->isVisible(); }

void EffectPreview::setPicture(Frame frame) {
    if (frame == window_->picture) return;
    window_->picture = std::move(frame);
    window_->update();
}

const Frame& EffectPreview::picture() const { return window_->picture; }

QWidget* EffectPreview::window() const { return window_.get(); }

}  // namespace orvane
