#pragma once

#include <QWidget>
#include <string>

#include "app/stage/stage_window.h"

namespace orvane {

// A real stage window: a top-level X11 window that never takes focus, lets clicks through, is
// kept above ordinary windows on every desktop, and shows one rectangle of a picture buffer.
// With a title bar it is decorated by the window manager (no manager, no decoration);
// without one it is borderless. The picture is painted straight from the shared buffer, never
// copied. Main thread only.
class FragmentWindow final : public QWidget, public StageWindow {
public:
    using Chrome = WindowChrome;
    using Framing = WindowFraming;

    // Borderless and titled window margins, as the window manager draws them.
    struct Margins {
        double left = 0;
        double top = 0;
        double right = 0;
        double bottom = 0;
        bool operator==(const Margins&) const = default;
    };

    // A hidden window of content size 200 × 150 at the floating level, titled, with shadow,
    // not clear, following the current window theme.
    FragmentWindow();
    ~FragmentWindow() override;
    FragmentWindow(const FragmentWindow&) = delete;
    FragmentWindow& operator=(const FragmentWindow&) = delete;

    // The gradient of a framing over a picture rectangle (shared with the layer-drawn window).
    static FramingLayout layOut(const Framing& framing, const Rect& rect) {
        return layOutFraming(framing, rect);
    }

    // The margins a title bar adds, as last reported by the window manager for a titled
    // window; zero until one was shown, and always zero without a manager.
    static Margins titledMargins();

    std::string title() const override;
    void setTitle(std::string title) override;
    Rect frame() const override;
    WindowLevel level() const override { return level_; }
    void setLevel(WindowLevel level) override;
    double opacity() const override { return alpha_; }
    void setOpacity(double alpha) override;
    bool hasShadow() const override { return hasShadow_; }
    void setHasShadow(bool on) override { hasShadow_ = on; }
    bool isVisible() const override { return QWidget::isVisible(); }

    PixelBufferRef imageContents() const override { return contents_; }
    void setImageContents(PixelBufferRef contents) override;
    Rect imageContentsRect() const override { return contentsRect_; }
    void setImageContentsRect(const Rect& rect) override;

    WindowChrome chrome() const override { return chrome_; }
    void apply(const WindowChrome& chrome) override;
    void applyFraming(const WindowFraming& framing) override;
    void setFrame(const Rect& frame, bool display) override;
    Rect frameRect(const Rect& contentRect) const override;
    Rect contentRect(const Rect& frameRect) const override;
    void showImageRect(const Rect& imageRect) override;
    void showOnTop() override;
    void hideWindow() override;
    FlightLook flightLook() const override;

    WindowFraming framing() const { return framing_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    Margins margins() const;
    Qt::WindowFlags flagsFor(const WindowChrome& chrome) const;
    void learnMargins();

    PixelBufferRef contents_;
    Rect contentsRect_{0, 0, 1, 1};
    WindowFraming framing_;
    WindowChrome chrome_;
    WindowLevel level_ = WindowLevel::floating;
    double alpha_ = 1.0;
    bool hasShadow_ = true;
};

}  // namespace orvane
