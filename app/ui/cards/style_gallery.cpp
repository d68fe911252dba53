#include <QWidget>

#include "app/ui/cards/galleries.h"

namespace orvane {

// Stand-in until the cards are built.
std::unique_ptr<QWidget> makeStyleCardSamples() {
    auto view = std::make_unique<QWidget>();
    view->setFixedSize(320, 200);
    return view;
}

}  // namespace orvane
