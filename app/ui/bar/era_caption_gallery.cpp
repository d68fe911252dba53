#include "app/ui/bar/era_caption_gallery.h"

#include <QHBoxLayout>
#include <QWidget>

#include "app/ui/bar/era_caption.h"
#include "app/ui/kit/offscreen_renderer.h"

namespace orvane {

std::unique_ptr<QWidget> makeEraCaptionPicture(AppModel& model) {
    auto view = std::make_unique<QWidget>();
    view->setAttribute(Qt::WA_TranslucentBackground);
    // The caption stands over the desktop, not on a popover: only its capsule shows.
    snapshotOverClear(*view);
    auto* layout = new QHBoxLayout(view.get());
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(new EraCaption(model));
    return view;
}

}  // namespace orvane
