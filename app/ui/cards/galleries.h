#pragma once

#include <memory>

class QWidget;

namespace orvane {

class AppModel;

// The views the picture exports render, each built when its export starts and laid out at
// its fitting size at one pixel per point. Main thread only.

// The take setup cards, bound to `model`.
std::unique_ptr<QWidget> makeSetupCards(AppModel& model);
// The sample light cards in a row, one for each state the card can be in.
std::unique_ptr<QWidget> makeLightCardSamples();
// Five sample sound cards in a row.
std::unique_ptr<QWidget> makeSoundCardSamples();
// Ten sample style cards in five rows of two.
std::unique_ptr<QWidget> makeStyleCardSamples();
// The take-music design sample with its first values.
std::unique_ptr<QWidget> makeLanguageSample();

}  // namespace orvane
