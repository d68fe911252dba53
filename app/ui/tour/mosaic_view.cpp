#include "app/ui/tour/mosaic_view.h"

namespace orvane {

// Placeholder until the mosaic is painted.
struct MosaicView::Impl {
    bool frozen = false;
    bool off = false;
};

MosaicView::MosaicView(QWidget* parent) : QWidget(parent), impl_(std::make_unique<Impl>()) {}
MosaicView::~MosaicView() = default;
void MosaicView::show(Frame) {}
void MosaicView::showOff(bool off) { impl_->off = off; }
void MosaicView::spread(bool) {}
void MosaicView::regather() {}
void MosaicView::scatter() {}
bool MosaicView::frozen() const { return impl_->frozen; }
void MosaicView::setFrozen(bool frozen) { impl_->frozen = frozen; }
bool MosaicView::isOff() const { return impl_->off; }

}  // namespace orvane
