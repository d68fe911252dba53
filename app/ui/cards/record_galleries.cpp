#include <QWidget>

#include "app/ui/cards/galleries.h"

namespace orvane {

// Stand-ins until the cards are built.
std::unique_ptr<QWidget> makeSetupCards(AppModel&) {
    auto view = std::make_unique<QWidget>();
    view->setFixedSize(320, 200);
    return view;
}

std::unique_ptr<QWidget> makeSoundCardSamples() {
    auto view = std::make_unique<QWidget>();
    view->setFixedSize(320, 200);
    return view;
}

std::unique_ptr<QWidget> makeLanguageSample() {
    auto view = std::make_unique<QWidget>();
    view->setFixedSize(320, 200);
    return view;
}

}  // namespace orvane
