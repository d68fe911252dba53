#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>

#include "app/ui/tour/onboarding_state.h"

namespace orvane {

class MosaicView;

// The tour's whole window content: the mosaic band with its caption, the camera notch and switch,
// the current page and the footer. It reads the state, changes the tour only through the actions,
// and writes nothing but the drag hover. It hosts the window's one mosaic while it lives and
// hands it back when it goes. Return presses the page's main button, Ctrl+[ goes back, Escape
// ends the tour. Main thread only.
class OnboardingView : public QWidget {
    Q_OBJECT
public:
    OnboardingView(OnboardingState& state, MosaicView& mosaic, OnboardingActions actions,
                   QWidget* parent = nullptr);
    ~OnboardingView() override;

    // The drop zone's shake: how many shakes were asked, and its sideways offset at `now`.
    double shakes() const;
    double shakeAt(double now) const;

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void dragEnterEvent(QDragEnterEvent*) override;
    void dragMoveEvent(QDragMoveEvent*) override;
    void dragLeaveEvent(QDragLeaveEvent*) override;
    void dropEvent(QDropEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    void placeCameraSwitch();
    void hover(bool over);
    void refresh(bool stepChanged);
    // Places the page between the picture band and the footer.
    void placePage(int pageHeight);
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvane
